// The Elixir parser over small sources: modules, protocols, structs and imports, documentation
// attributes, functions and call sites, Phoenix routes, HTTP clients, bad and deep input.
#include <gtest/gtest.h>

#include "../../tests/fileparse_queries.hpp"
#include "state.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/parsers/code/elixir/parse_file.hpp"

namespace extest {
namespace parse_test {

using namespace fpq;
using graph::CellType;
using graph::Confidence;
using graph::EdgeCategory;
using V = std::vector<std::string>;

// Runs the Elixir parser on in-memory source and unwraps the result. On an error the EXPECT
// records a failure without stopping the test, and the caller gets an empty FileParse. The default
// path and module explain why most expected names start with "lib::a" and report lines end in
// "lib/a.ex"; tests about routers or clients pass their own.
FileParse parse(std::string_view src, std::string_view path = "lib/a.ex",
                std::string_view module = "lib::a") {
  auto r = parsers::code::elixir::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  // Dereferencing the named result gives an lvalue, so without the move the whole FileParse would
  // be copied.
  return std::move(*r);
}

// Flattens each import to "module path @line" so that a whole list compares in one EXPECT. The
// line is 0-based as stored: an alias on the second source line reads "@1". std::get throws if a
// target holds anything but an ImportModule, so an import of another form fails the test loudly.
V import_paths(const FileParse& fp) {
  V out;
  for (const graph::ImportStmt& i : fp.imports) {
    out.push_back(i.from_module + " " + std::get<graph::ImportModule>(i.target).path + " @" +
                  std::to_string(i.line));
  }
  return out;
}

// One source covers the declaration forms together, because node order, edge kinds and import
// lines depend on how they nest. The line numbers expected below count the string pieces from 0,
// so adding a piece shifts the ones after it.
TEST(ElixirModules, DeclarationsAndImports) {
  FileParse fp = parse(
      "defmodule A.B do\n"
      "  alias MyApp.{Repo, User}\n"
      "  defmodule C do\n"
      "    import Ecto.Query, only: [from: 2]\n"
      "    def f, do: 1\n"
      "  end\n"
      "  defstruct [:name, :age]\n"
      "  require Logger\n"
      "  defimpl String.Chars, for: User do\n"
      "    def to_string(u), do: u.name\n"
      "  end\n"
      "end\n"
      "defprotocol Size do\n"
      "  def size(data)\n"
      "end\n"
      "use Phoenix.Controller\n");
  // Nodes come in source order with a parent before its children. The defimpl block makes no node,
  // nor does its to_string, and the protocol is an INTERFACE whose size head is not listed as a
  // FUNCTION.
  EXPECT_EQ(node_lines(fp),
            (V{"MODULE lib::a", "PACKAGE lib::a::A.B", "PACKAGE lib::a::A.B::C",
               "FUNCTION lib::a::A.B::C::f", "STRUCT lib::a::A.B::__struct__",
               "INTERFACE lib::a::Size"}));
  // CONTAINS links the file to its modules and modules to nested ones; functions, structs and
  // protocols hang on DEFINES edges instead. A declaration that moved from one category to the
  // other would fail both checks.
  EXPECT_EQ(edges(fp, EdgeCategory::CONTAINS),
            (V{"lib::a -> lib::a::A.B", "lib::a::A.B -> lib::a::A.B::C"}));
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"lib::a::A.B::C -> lib::a::A.B::C::f", "lib::a::A.B -> lib::a::A.B::__struct__",
               "lib::a -> lib::a::Size"}));
  // The qualified name keeps the dotted module name whole (A.B), while the short name is its last
  // segment.
  EXPECT_EQ(*graph::name_of(fp.nav, id_of(NodeKind::PACKAGE, "lib::a::A.B")), "B");
  EXPECT_EQ(*graph::name_of(fp.nav, id_of(NodeKind::STRUCT, "lib::a::A.B::__struct__")),
            "__struct__");
  // The braces of a grouped alias stay one import instead of being split into Repo and User. The
  // import inside C is still attributed to the file's module, not to C, and the require line adds
  // no entry.
  EXPECT_EQ(import_paths(fp), (V{"lib::a MyApp.{Repo, User} @1", "lib::a Ecto.Query @3",
                                 "lib::a Phoenix.Controller @15"}));
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(n.confidence, Confidence::Strong);
  EXPECT_TRUE(fp.report.lines.empty());
}

// Three inputs with little or nothing to find: each must still succeed, since parse() checks the
// result, and the first two must leave just the MODULE node.
TEST(ElixirModules, EmptyAndBrokenFiles) {
  FileParse empty = parse("");
  EXPECT_EQ(node_lines(empty), (V{"MODULE lib::a"}));
  // The CODE and POSITION cells exist even for empty source, with start and end both on row 0.
  EXPECT_EQ(cell_text(empty.nodes[0], CellType::CODE), "");
  EXPECT_EQ(cell_text(empty.nodes[0], CellType::POSITION),
            R"({"file":"lib/a.ex","start_line":0,"end_line":0})");
  EXPECT_TRUE(empty.edges.empty() && empty.imports.empty() && empty.report.lines.empty());
  // Text that is not UTF-8 reads as empty: an unreadable module name makes nothing.
  FileParse bad = parse("defmodule \xff\xfe do\n def f, do: 1\nend\n");
  EXPECT_EQ(node_lines(bad), (V{"MODULE lib::a"}));
  // A syntax error is no failure: the statements around it still count.
  FileParse broken = parse("defmodule M do\n def a, do: 1\nend\n)))\ndefmodule N do\nend\n");
  // The stray parentheses sit between two modules. Just the package before them is pinned; what
  // becomes of N is left open.
  EXPECT_EQ(qnames(broken, NodeKind::PACKAGE).front(), "lib::a::M");
}

// Checks where documentation text ends up and, apart from that, what the report counts. The two
// can differ: text taken from a plain comment fills a DOC cell but is not counted as an attribute.
TEST(ElixirDocs, AttributesCommentsAndCounts) {
  struct Case {
    const char* name;
    const char* body;  // inside defmodule M do ... end
    V docs;            // "qname=doc" of every PACKAGE and FUNCTION, <none> without one
    // Holds the three counters alone; the loop adds the fixed prefix and the path. An empty string
    // means that the report must be empty altogether, not that it shows zeros.
    const char* line;  // the [doc] line, "" when none
  };
  const Case kCases[] = {
      {"heredoc moduledoc is one line",
       "  @moduledoc \"\"\"\n  First   paragraph.\n\n    Second.\n  \"\"\"\n  def f, do: 1\n",
       {"lib::a::M=First paragraph. Second.", "lib::a::M::f=<none>"},
       "attached=0 moduledoc=1 hidden=0"},
      {"doc false hides the comment too",
       "  # A helper.\n  @doc false\n  def f, do: 1\n",
       {"lib::a::M=<none>", "lib::a::M::f=<none>"},
       "attached=0 moduledoc=0 hidden=1"},
      {"a later clause is the same node",
       "  @doc \"Adds.\"\n  def add(0, b), do: b\n  def add(a, b), do: a + b\n",
       {"lib::a::M=<none>", "lib::a::M::add=Adds."},
       "attached=1 moduledoc=0 hidden=0"},
      {"a later clause apart is continued",
       "  @doc \"Adds.\"\n  def add(0, b), do: b\n  def other, do: 1\n  def add(a, b), do: a + b\n",
       {"lib::a::M=<none>", "lib::a::M::add=Adds.", "lib::a::M::other=<none>", "lib::a::M::add=<none>"},
       "attached=1 moduledoc=0 hidden=0"},
      {"spec and since keep the pending doc",
       "  @doc \"Text.\"\n  @doc since: \"1.2\"\n  @spec f() :: :ok\n  def f, do: :ok\n",
       {"lib::a::M=<none>", "lib::a::M::f=Text."},
       "attached=1 moduledoc=0 hidden=0"},
      {"an alias clears it: the comment stands in",
       "  @doc \"Lost.\"\n  alias MyApp.Repo\n  # Kept.\n  def f, do: 1\n",
       {"lib::a::M=<none>", "lib::a::M::f=Kept."},
       ""},
      {"moduledoc false then text: the text wins",
       "  @moduledoc false\n  @moduledoc \"Real.\"\n",
       {"lib::a::M=Real."},
       "attached=0 moduledoc=1 hidden=0"},
      {"sigils, escapes and interpolations",
       "  @doc ~S\"\"\"\n  A \\\"quoted\\\" word.\n  \"\"\"\n  def a, do: 1\n"
       "  @doc \"Tab\\there #{x} \\x41\"\n  def b, do: 1\n",
       {"lib::a::M=<none>", "lib::a::M::a=A \"quoted\" word.",
        "lib::a::M::b=Tab here #{x} \\x41"},
       "attached=2 moduledoc=0 hidden=0"},
      {"an empty doc text makes no cell and no count",
       "  @doc \"\"\n  def f, do: 1\n",
       {"lib::a::M=<none>", "lib::a::M::f=<none>"},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("defmodule M do\n") + c.body + "end\n");
    V docs;
    // Node order is part of the expectation, so the module's own entry comes first and the
    // functions follow as written.
    for (const graph::Node& n : fp.nodes) {
      auto k = graph::kind_of(fp.nav, n.id);
      if (k == NodeKind::PACKAGE || k == NodeKind::FUNCTION)
        docs.push_back(qname_of(fp, n.id) + "=" + cell_text(n, CellType::DOC));
    }
    EXPECT_EQ(docs, c.docs);
    // The first character decides: for "" it is the terminator, which is zero, so the wanted
    // report is empty.
    std::string want = *c.line ? std::string("[doc] elixir attrs ") + c.line + " path=lib/a.ex\n" : "";
    EXPECT_EQ(report_text(fp), want);
  }
}

// Pins the limits of normalize_doc directly, as the cases above are too short to reach the cut.
TEST(ElixirDocs, NormalisationCutsAtCharacterBoundaries) {
  using parsers::code::elixir::normalize_doc;
  // Runs of white space shrink to one blank and the ends are trimmed. The bytes C2 A0 are a
  // no-break space in UTF-8 and count as white space too.
  EXPECT_EQ(normalize_doc(" a \n\t b\xC2\xA0 c "), "a b c");
  // A text of 600 bytes is cut to 500.
  EXPECT_EQ(normalize_doc(std::string(600, 'x')).size(), 500u);
  // The limit is in bytes, not characters. The two-byte character takes bytes 500 and 501, so
  // keeping it would pass the limit and cutting at 500 would split it; the result falls back to
  // the 499 bytes before it. Counting characters would have kept it as the 500th.
  std::string two_byte = std::string(499, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(normalize_doc(two_byte), std::string(499, 'x'));
}

// Puts a dotted module name, a hidden moduledoc, a doc with metadata and a pipeline into one
// source, to show that they don't disturb each other.
TEST(ElixirFunctions, ItemsFileNamesDocsCallsAndCounts) {
  FileParse fp = parse(
      "defmodule Shop.Items do\n"
      "  @moduledoc false\n"
      "  @doc \"Lists all.\"\n"
      "  @doc since: \"1.2\"\n"
      "  def all(q) do Repo.all(q) |> Enum.map(&format/1) end\n"
      "end\n",
      "lib/shop/items.ex", "lib::shop::items");
  const graph::Node* all = find_node(fp, NodeKind::FUNCTION, "lib::shop::items::Shop.Items::all");
  // ASSERT, not EXPECT, because the pointer is dereferenced next.
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(cell_text(*all, CellType::DOC), "Lists all.");
  // The right side of the pipe comes first, then the left. The capture &format/1 refers to a
  // function without calling it and gives no call site.
  EXPECT_EQ(calls(fp), (V{"attr:Enum.map", "attr:Repo.all"}));
  // hidden=1 comes from "@moduledoc false", since no moduledoc text follows to replace it;
  // attached=1 is the doc of all, and "since:" adds to neither.
  EXPECT_EQ(report_text(fp),
            "[doc] elixir attrs attached=1 moduledoc=0 hidden=1 path=lib/shop/items.ex\n");
}

TEST(ElixirFunctions, CallSites) {
  struct Case {
    const char* name;
    const char* def;
    V calls;
  };
  // Calls are listed in walk order: a call before what is inside it, and the last child before
  // earlier ones. In the "unless" case the second statement is visited first, giving unless and
  // then keep from its body, and save from the if comes last. "attr:" marks a call on a module and
  // "bare:" a plain name. Calls in a guard, such as is_integer, must not show up.
  const Case kCases[] = {
      {"last child first", "def a do b(); C.d() end", {"attr:C.d", "bare:b"}},
      {"pipes are walked", "def a do conn |> put_status(404) |> json(data) end",
       {"bare:json", "bare:put_status"}},
      {"anonymous functions are not entered", "def a do Enum.map(l, fn x -> format(x) end) end",
       {"attr:Enum.map"}},
      {"if is syntax, unless a call", "def a do\n if ok, do: save(x)\n unless ok, do: keep(x)\nend",
       {"bare:unless", "bare:keep", "bare:save"}},
      {"dotted bases and erlang modules", "def a do MyApp.Accounts.get_user!(1); :crypto.hash(x) end",
       {"attr::crypto.hash", "attr:MyApp.Accounts.get_user!"}},
      {"a keyword body is the body", "def f, do: g()", {"bare:g"}},
      {"a one-liner with arguments", "def g(x), do: B.h(x)", {"attr:B.h"}},
      {"a guard is no body", "def k(x) when is_integer(x), do: z(x)", {"bare:z"}},
      {"a guarded do block", "def k(x) when is_integer(x) do C.z(x) end", {"attr:C.z"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("defmodule M do\n") + c.def + "\nend\n");
    EXPECT_EQ(calls(fp), c.calls);
    // A call belongs to the function around it, never to the module or the file.
    for (const graph::CallSite& s : fp.calls)
      EXPECT_EQ(parsetest::kind_name(fp, s.from), "FUNCTION");
  }
}

// Covers heads that are easy to misread: a guard wrapped around the name, a literal argument, a
// name without parentheses, and a def outside any module, which hangs directly on the file.
TEST(ElixirFunctions, HeadsClausesAndTopLevel) {
  FileParse fp = parse(
      "def top(x), do: x\n"
      "defmodule M do\n"
      "  def f(x) when is_integer(x), do: x\n"
      "  def g(0), do: 0\n"
      "  defp g(n), do: n\n"
      "  def version, do: 1\n"
      "end\n");
  // def g and defp g are neighbouring clauses of one name, so they share a node although one is
  // private.
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION),
            (V{"lib::a::top", "lib::a::M::f", "lib::a::M::g", "lib::a::M::version"}));
  // Four functions give four edges: the second clause of g must not add another. M itself is
  // linked by CONTAINS and so is not in this count.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES).size(), 4u);
}

// "name start-end" of every FUNCTION node, in node order (lines 0-based as stored).
V function_spans(const FileParse& fp) {
  V out;
  for (const graph::Node& n : fp.nodes) {
    if (graph::kind_of(fp.nav, n.id) != NodeKind::FUNCTION) continue;
    // The span is read back from the node's cells; a node without a usable position shows as "?"
    // and fails the comparison without a null dereference.
    auto pos = vesk::graph::position_span(n.cells);
    // Cuts the prefix by length without comparing it, so it fits just functions below lib::a::M. A
    // function of a nested module N comes out as "N::f", which the caller relies on to skip it.
    out.push_back(qname_of(fp, n.id).substr(std::string_view("lib::a::M::").size()) + " " +
                  (pos ? std::to_string(*pos->start_row) + "-" + std::to_string(*pos->end_row) : "?"));
  }
  return out;
}

// Checks that neighbouring clauses of a function merge, and that span, code and calls all follow
// the merged node.
TEST(ElixirFunctions, ClausesMakeOneNodeSpanningThem) {
  struct Case {
    const char* name;
    const char* body;  // the module's body, from line 1
    V spans;
    V calls;  // "caller call", in the order recorded
    const char* code;  // the first function's CODE cell
  };
  // Comments and attributes between clauses do not end a run; another function or a nested module
  // does, and a later clause then starts a second node of the same name. In the first case the
  // module line is row 0, so the clauses on row 1 and rows 2 to 4 give "f 1-4". Across clauses
  // calls keep source order (A.g, then A.h), unlike calls within one body.
  const Case kCases[] = {
      {"a one-liner and a do block",
       "  def f(0), do: A.g()\n  def f(n) do\n    A.h(n)\n  end\n",
       {"f 1-4"}, {"f attr:A.g", "f attr:A.h"},
       "def f(0), do: A.g()\n  def f(n) do\n    A.h(n)\n  end"},
      {"comments and attributes stay inside the run",
       "  def f(0), do: 0\n  # the rest\n  @doc false\n  defp f(n), do: B.k(n)\n",
       {"f 1-4"}, {"f attr:B.k"}, "def f(0), do: 0\n  # the rest\n  @doc false\n  defp f(n), do: B.k(n)"},
      {"another function ends the run",
       "  def f(0), do: 0\n  def g, do: 1\n  def f(n), do: C.m(n)\n",
       {"f 1-1", "g 2-2", "f 3-3"}, {"f attr:C.m"}, "def f(0), do: 0"},
      {"a nested module ends the run",
       "  def f(0), do: 0\n  defmodule N do\n    def f(1), do: 1\n  end\n  def f(n), do: n\n",
       {"f 1-1", "f 5-5"}, {}, "def f(0), do: 0"},
      {"guarded clauses",
       "  def k(x) when is_integer(x), do: x\n  def k(x) when is_binary(x) do\n    D.p(x)\n  end\n",
       {"k 1-4"}, {"k attr:D.p"},
       "def k(x) when is_integer(x), do: x\n  def k(x) when is_binary(x) do\n    D.p(x)\n  end"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("defmodule M do\n") + c.body + "end\n");
    V spans;
    // The nested module is there to break the run; its own f is left out so that the expected
    // spans show the outer module alone.
    for (const std::string& s : function_spans(fp))
      if (!s.starts_with("N::")) spans.push_back(s);
    EXPECT_EQ(spans, c.spans);
    V got;
    for (const graph::CallSite& s : fp.calls)
      got.push_back(qname_of(fp, s.from).substr(std::string_view("lib::a::M::").size()) + " " +
                    qualifier_text(s.qualifier));
    EXPECT_EQ(got, c.calls);
    // The one node's code runs over all its clauses.
    const graph::Node* first = nullptr;
    // Takes the first function and no later one: in the cases where a run is broken, its code must
    // end with its own clause. The code starts at "def" without the indentation before it, while
    // later lines keep theirs.
    for (const graph::Node& n : fp.nodes)
      if (!first && graph::kind_of(fp.nav, n.id) == NodeKind::FUNCTION) first = &n;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cell_text(*first, CellType::CODE), c.code);
  }
}

// "VERB path -> handler" of every route, in node order, "-" without a handler.
V route_lines(const FileParse& fp) {
  V out;
  for (const graph::Node& n : fp.nodes) {
    if (graph::kind_of(fp.nav, n.id) != NodeKind::ROUTE) continue;
    std::string line = qname_of(fp, n.id) + " -> ";
    std::string handler = "-";
    // A route's handler is not an edge here but an unresolved HANDLED_BY reference that starts at
    // the route's node, so it is looked up by that id. A route with no such reference keeps "-".
    for (const graph::UnresolvedRef& r : fp.unresolved) {
      if (r.from == n.id && r.category == EdgeCategory::HANDLED_BY) {
        handler = qualifier_text(r.qualifier) + "@" + std::to_string(r.line);
        // Node 0 is the file's MODULE node; each handler reference must name it as the module it
        // comes from.
        EXPECT_EQ(r.from_module, fp.nodes[0].id);
      }
    }
    out.push_back(line + handler);
  }
  return out;
}

TEST(ElixirRoutes, ScopesBlocksAndHandlers) {
  struct Case {
    const char* name;
    const char* src;
    V routes;
  };
  // Scopes stack up a path prefix and a module alias until their end. A nested resources block
  // also adds the parent's id, so "/posts" inside "/users" becomes "/api/users/:user_id/posts".
  // All routes of one resources line carry that line's number. Blocks of other kinds must be
  // balanced as well: if "if x, do: y" were taken to open a block, the scope's end would close
  // that instead, and "/c" would wrongly become "/a/c" with handler A.C.
  const Case kCases[] = {
      {"router of the api scope",
       "scope \"/api\", AppWeb do\n"
       "  pipe_through :api\n"
       "  resources \"/users\", UserController do\n"
       "  resources \"/posts\", PostController\n"
       "  end\n"
       "  get \"/me\", UserController, :me\n"
       "end\n",
       {"GET /api/users -> attr:AppWeb.UserController.index@2",
        "GET /api/users/:id/edit -> attr:AppWeb.UserController.edit@2",
        "GET /api/users/new -> attr:AppWeb.UserController.new@2",
        "GET /api/users/:id -> attr:AppWeb.UserController.show@2",
        "POST /api/users -> attr:AppWeb.UserController.create@2",
        "PATCH /api/users/:id -> attr:AppWeb.UserController.update@2",
        "PUT /api/users/:id -> attr:AppWeb.UserController.update@2",
        "DELETE /api/users/:id -> attr:AppWeb.UserController.delete@2",
        "GET /api/users/:user_id/posts -> attr:AppWeb.PostController.index@3",
        "GET /api/users/:user_id/posts/:id/edit -> attr:AppWeb.PostController.edit@3",
        "GET /api/users/:user_id/posts/new -> attr:AppWeb.PostController.new@3",
        "GET /api/users/:user_id/posts/:id -> attr:AppWeb.PostController.show@3",
        "POST /api/users/:user_id/posts -> attr:AppWeb.PostController.create@3",
        "PATCH /api/users/:user_id/posts/:id -> attr:AppWeb.PostController.update@3",
        "PUT /api/users/:user_id/posts/:id -> attr:AppWeb.PostController.update@3",
        "DELETE /api/users/:user_id/posts/:id -> attr:AppWeb.PostController.delete@3",
        "GET /api/me -> attr:AppWeb.UserController.me@5"}},
      {"only: and except: keep the actions they name",
       "scope \"/\", W do\n  resources \"/a\", A, only: [:index, :show]\n"
       "  resources \"/b\", B, except: [:new, :edit, :update, :delete, :show, :index]\nend\n",
       {"GET /a -> attr:W.A.index@1", "GET /a/:id -> attr:W.A.show@1", "POST /b -> attr:W.B.create@2"}},
      {"pipelines and fn blocks close themselves",
       "pipeline :browser do\n  plug :accepts\nend\n"
       "scope \"/admin\", Admin do\n"
       "  Enum.each(x, fn y -> y end)\n"
       "  get \"/\", PageController, :home, as: :root\n"
       "end\n"
       "get \"/health\", HealthController\n",
       {"GET /admin/ -> attr:Admin.PageController.home@5", "GET /health -> -"}},
      {"nested scopes and a scope without a path",
       "scope \"/api\" do\n scope \"v1\", V1 do\n  post \"/items\", ItemController, :create\n end\n"
       " scope MyAppWeb do\n  delete \"/x\", X, :drop\n end\n"
       " options \"/y\", Y, :opts\nend\n",
       {"POST /api/v1/items -> attr:V1.ItemController.create@2", "DELETE /api/x -> attr:MyAppWeb.X.drop@5",
        "OPTIONS /api/y -> attr:Y.opts@7"}},
      {"do: keywords open no block",
       "scope \"/a\", A do\n  if x, do: y\n  get \"/b\", B, :b\nend\nget \"/c\", C, :c\n",
       {"GET /a/b -> attr:A.B.b@2", "GET /c -> attr:C.c@4"}},
      {"the action is the atom after the controller, never the as: helper name",
       "scope \"/admin\", W.Admin, as: :admin do\n"
       "  post \"/feeds/:id/refresh\", FeedController, :refresh, as: :feed\n"
       "  post \"/m/refresh\", MembershipController, :refresh, as: :agents\n"
       "  get \"/v\", V, action, as: :v\n"
       "end\n",
       {"POST /admin/feeds/:id/refresh -> attr:W.Admin.FeedController.refresh@1",
        "POST /admin/m/refresh -> attr:W.Admin.MembershipController.refresh@2", "GET /admin/v -> -"}},
      {"one node per label, the first handler kept",
       "get \"/x\", A, :one\nget \"/x\", B, :two\npost \"/x\", A, :three\n",
       {"GET /x -> attr:A.one@0", "POST /x -> attr:A.three@2"}},
      {"not verb words",
       "x = :get\nTesla.get(c, \"/a\")\nconn.get \"/b\"\nget_user \"/c\"\nGET \"/d\"\n"
       "def get(conn, params) do\n  1\nend\n",
       {}},
      {"comments are read", "# get \"/old\", OldController, :show\n",
       {"GET /old -> attr:OldController.show@0"}},
      {"escaped quotes stay in the path", "get \"/a\\\"b\", A, :x\n", {"GET /a\\\"b -> attr:A.x@0"}},
      {"an unclosed path makes nothing", "get \"/never closed\n", {}},
      {"a verb word inside a string: its closing quote opens no path",
       "test \"delete works\" do\n  assert x == \"/y\"\nend\ntest \"get it\", %{a: \"/b\"} do\nend\n",
       {}},
      {"paths start with a slash; a prefix over lines adds nothing",
       "get \"users\", U, :index\nscope \"\n\", X do\n  get \"/z\", Z, :z\nend\n",
       {"GET /z -> attr:Z.z@3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The router's use line goes last, so the lines of the routes stay as written.
    FileParse fp = parse(std::string(c.src) + "\nuse AppWeb, :router\n", "lib/app_web/router.ex",
                         "lib::app_web::router");
    // The order is compared too, so the eight routes of a resources line must come out in the
    // fixed sequence shown in the first case.
    EXPECT_EQ(route_lines(fp), c.routes);
    for (const graph::Node& n : fp.nodes) {
      if (graph::kind_of(fp.nav, n.id) != NodeKind::ROUTE) continue;
      // Routes are rated Medium, in contrast to the Strong nodes of declarations.
      EXPECT_EQ(n.confidence, Confidence::Medium);
      // Must stop the test on a mismatch, because cells[0] is read right after it.
      ASSERT_EQ(n.cells.size(), 1u);
      EXPECT_EQ(n.cells[0].kind, CellType::ROUTE_METHOD);
      // A route's name starts with its verb, so the method cell has to equal that prefix: "GET"
      // for "GET /x".
      EXPECT_EQ(qname_of(fp, n.id).substr(0, n.cells[0].payload.data.view().size()),
                n.cells[0].payload.data.view());
    }
  }
}

// The same verb words count or don't count depending on the use line. "use Phoenix.Router" here
// and "use AppWeb, :router" in the cases above turn routes on; Tesla and a ConnCase do not.
TEST(ElixirRoutes, OnlyRoutersDeclareRoutes) {
  // A client's and a test's requests, and a "scope" map key, are no routes.
  for (const char* src : {"defmodule C do\n  use Tesla\n  def f(c), do: get(c, \"/crm/a\")\n"
                          "  def g(c), do: post(c, \"/\", %{\"scope\" => \"api\"})\nend\n",
                          "defmodule T do\n  use AppWeb.ConnCase\n  test \"x\" do\n"
                          "    get(conn, \"/users\")\n  end\nend\n"}) {
    SCOPED_TRACE(src);
    EXPECT_EQ(route_lines(parse(src, "lib/c.ex", "lib::c")), V{});
  }
  // The path lib/r.ex does not say "router", so it is the use line and not the file name that
  // decides.
  EXPECT_EQ(route_lines(parse("defmodule R do\n  use Phoenix.Router\n  get \"/a\", A, :a\nend\n",
                              "lib/r.ex", "lib::r")),
            V{"GET /a -> attr:A.a@2"});
}

// The input is the text after a keyword such as get. The opening quote must come before the first
// line feed, but the closing one may be on a later line. Escaped quotes do not end the text and
// are returned with their backslash. Without a closing quote there is no result.
TEST(ElixirRoutes, QuotedOnLine) {
  using parsers::code::elixir::quoted_on_line;
  EXPECT_EQ(quoted_on_line(" \"/a\", X"), "/a");
  EXPECT_EQ(quoted_on_line(" \"a\\\"b\" "), "a\\\"b");
  EXPECT_EQ(quoted_on_line(" \"spans\nlines\""), "spans\nlines");
  EXPECT_EQ(quoted_on_line(" x\n\"/a\""), std::nullopt);
  EXPECT_EQ(quoted_on_line(" \"open"), std::nullopt);
}

TEST(ElixirHttpClients, LibrariesMethodsAndUrls) {
  struct Case {
    const char* name;
    const char* body;
    V endpoints;  // "qname confidence", in node order
    // The number of CALLS edges and also the number in the report line; it can be higher than the
    // number of endpoint nodes.
    size_t calls;
  };
  // An absolute URL is reduced to its path, so scheme and host are not in the name. A literal path
  // is rated strong, and one with an interpolation gets a placeholder and is rated medium. The
  // module must be the library's exact name, which rules out MyApp.HTTPoison and the variable
  // client. In the last case two calls of "/x" share one node but give two edges, and here, unlike
  // for call sites, fn bodies are walked.
  const Case kCases[] = {
      {"HTTPoison with an absolute URL", "HTTPoison.get!(\"https://users.svc/users\")",
       {"endpoint:GET:/users strong"}, 1},
      {"Tesla with an interpolated path", "Tesla.post(client, \"/orders/#{id}\", body)",
       {"endpoint:POST:/orders/${\xE2\x80\xA6} medium"}, 1},
      {"Finch.build takes its atom; the request call does not count",
       "Finch.build(:delete, \"http://stock:4000/api/stock\") |> Finch.request(MyFinch)",
       {"endpoint:DELETE:/api/stock strong"}, 1},
      {"Req with a url keyword", "Req.get!(url: \"http://x/y\")", {"endpoint:GET:/y strong"}, 1},
      {"a variable URL, an alias and other functions make nothing",
       "HTTPoison.get(url)\nMyApp.HTTPoison.get(\"/a\")\nTesla.client([])\nclient.get(\"/b\")", {}, 0},
      {"anonymous functions are entered; two calls, one node",
       "Enum.each(ids, fn id -> Req.get(\"/x\") end)\nReq.get(\"/x\")", {"endpoint:GET:/x strong"}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("defmodule M do\n  def fetch(id) do\n") + c.body + "\n  end\nend\n",
                         "lib/m.ex", "lib::m");
    V got;
    for (const graph::Node& n : fp.nodes) {
      if (graph::kind_of(fp.nav, n.id) == NodeKind::ENDPOINT)
        got.push_back(qname_of(fp, n.id) + " " + std::string(graph::confidence_name(n.confidence)));
    }
    EXPECT_EQ(got, c.endpoints);
    // Expects the caller's name once per call: 2 gives two equal entries, 0 an empty list.
    V from(c.calls, "lib::m::M::fetch");
    V callers;
    for (const graph::Edge& e : fp.edges)
      if (e.category == EdgeCategory::CALLS) callers.push_back(qname_of(fp, e.from));
    EXPECT_EQ(callers, from);
    // With no calls found the report stays empty instead of saying zero.
    std::string line = c.calls ? "[elixir-http-client] " + std::to_string(c.calls) +
                                     " endpoints in lib/m.ex\n"
                               : "";
    EXPECT_EQ(report_text(fp), line);
  }
  // Outside any def nothing is looked at.
  EXPECT_TRUE(parse("@base Req.get(\"/x\")\nReq.get(\"/y\")\n").edges.empty());
}

TEST(ElixirHttpClients, EndpointHitCell) {
  FileParse fp = parse("defmodule M do\n def f do\n    Finch.build(:get, \"http://stock:4000/api/stock\")\n end\nend\n",
                       "lib/m.ex", "lib::m");
  const graph::Node* ep = find_node(fp, NodeKind::ENDPOINT, "endpoint:GET:/api/stock");
  ASSERT_NE(ep, nullptr);
  EXPECT_EQ(cell_text(*ep, CellType::ENDPOINT_HIT),
            R"({"method":"GET","path":"/api/stock","file":"lib/m.ex","line":3,"col":5,"confidence":"strong",)"
            R"("host":"stock:4000"})");
}

// A leading colon, a trailing "!" or "?", blanks around the name and letter case are ignored. What
// remains must be a whole verb, so "get_json" does not pass as GET.
TEST(ElixirHttpClients, VerbFromName) {
  using parsers::code::elixir::verb_from_name;
  EXPECT_EQ(verb_from_name(":get"), "GET");
  EXPECT_EQ(verb_from_name("get!"), "GET");
  EXPECT_EQ(verb_from_name(" post "), "POST");
  EXPECT_EQ(verb_from_name("Delete?"), "DELETE");
  for (const char* no : {"request", "get_json", "", "::", "any"}) EXPECT_EQ(verb_from_name(no), std::nullopt);
}

TEST(ElixirInput, DeepNestingParses) {
  // Deep enough that a walk using a stack frame per level would risk overflowing the stack. The
  // lists are closed properly, so this tests depth and not error recovery.
  constexpr size_t kDepth = 100000;
  std::string list = "defmodule M do\n def f do\n  g(" + std::string(kDepth, '[') +
                     std::string(kDepth, ']') + ")\n end\nend\n";
  FileParse fp = parse(list);
  // The function around the deep list must still be found.
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"lib::a::M::f"}));
  std::string modules;
  // The modules share one name but nest, so their qualified names differ. The count has to stay
  // well above kMaxModuleNesting, or the cap checked below would never be reached.
  for (size_t i = 0; i < 2000; ++i) modules += "defmodule M do\n";
  for (size_t i = 0; i < 2000; ++i) modules += "end\n";
  // The expected count is the cap plus one: the module at the cap still gets its node, and just
  // what lies inside it is skipped.
  FileParse nested = parse(modules);
  // Past the nesting cap a module's body is not walked.
  EXPECT_EQ(qnames(nested, NodeKind::PACKAGE).size(), parsers::code::elixir::kMaxModuleNesting + 1);
}

}  // namespace
}  // namespace extest
