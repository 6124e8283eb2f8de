// The Clojure parser over small sources: definitions and names, imports and aliases, call
// sites, docstrings, HTTP clients, the route scan, bad and deep input.
#include <gtest/gtest.h>

#include "../../tests/fileparse_queries.hpp"
#include "state.hpp"
#include "vesk/parsers/code/clojure/parse_file.hpp"

namespace cljtest {
namespace parse_test {

using namespace fpq;
using graph::CellType;
using graph::Confidence;
using graph::EdgeCategory;
using V = std::vector<std::string>;

// Stands for a part of a URL known only at run time. The middle is the UTF-8 form of the
// horizontal ellipsis, written as byte escapes so that the expected text doesn't depend on the
// encoding of this source file.
constexpr const char* kPh = "${\xE2\x80\xA6}";

// Parses one source under a default path and module name. A failed parse is recorded as a test
// failure and gives an empty record.
FileParse parse(std::string_view src, std::string_view path = "src/app/core.clj",
                std::string_view module = "app::core") {
  auto r = parsers::code::clojure::parse_file(src, path, module, kRepo);
  EXPECT_TRUE(r.has_value());
  // EXPECT_TRUE reports but doesn't leave the function, so without this return the next line would
  // dereference a result that holds no value.
  if (!r) return {};
  return std::move(*r);
}

// Pins which top-level forms become nodes. `def`, `defn` and `defmacro` all give FUNCTION, and
// protocol signatures give METHOD below their INTERFACE. The `defn` inside `do` and the `defmulti`
// must leave no node, which is why neither appears in the expected list.
TEST(ClojureForms, DefinitionsAndNames) {
  FileParse fp = parse(
      "(defn ^:private slugify [s] (lower-case s))\n"
      "(def x 1)\n"
      "(defmacro m [& body] `(do ~@body))\n"
      "(do (defn hidden [] 1))\n"
      "(defrecord Point [x y])\n"
      "(deftype Box [v])\n"
      "(defprotocol Shape \"Shapes.\" (area [s]) (perimeter [s]))\n"
      "(defmulti area-of :kind)\n");
  EXPECT_EQ(node_lines(fp),
            (V{"MODULE app::core", "FUNCTION app::core::slugify", "FUNCTION app::core::x",
               "FUNCTION app::core::m", "STRUCT app::core::Point", "STRUCT app::core::Box",
               "INTERFACE app::core::Shape", "METHOD app::core::Shape::area",
               "METHOD app::core::Shape::perimeter"}));
  // The metadata `^:private` comes before the name in the source and must not be taken for it.
  EXPECT_EQ(*graph::name_of(fp.nav, id_of(NodeKind::FUNCTION, "app::core::slugify")), "slugify");
  // Protocol methods hang off the protocol, not the module, so the last two edges start at Shape.
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"app::core -> app::core::slugify", "app::core -> app::core::x",
               "app::core -> app::core::m", "app::core -> app::core::Point",
               "app::core -> app::core::Box", "app::core -> app::core::Shape",
               "app::core::Shape -> app::core::Shape::area",
               "app::core::Shape -> app::core::Shape::perimeter"}));
  EXPECT_EQ(cell_text(*find_node(fp, NodeKind::INTERFACE, "app::core::Shape"), CellType::DOC),
            "Shapes.");
  // The body of slugify calls lower-case, yet that call must not show up in `unresolved`.
  EXPECT_TRUE(fp.unresolved.empty());
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(n.confidence, Confidence::Strong);
}

// Only the `:require` clause of `ns` is expected to yield imports: the Java `:import` and the two
// top-level `require` forms are in the source but not in the list.
TEST(ClojureForms, ImportsAndAliases) {
  FileParse fp = parse(
      "(ns app.core\n"
      "  (:require [clj-http.client :as http]\n"
      "            [clojure.string :as str]\n"
      "            app.util)\n"
      "  (:import (java.util Date)))\n"
      "(require '[hato.client :as hc])\n"
      "(require 'plain.ns)\n"
      "(defn f [u] (http/get u) (str/join \",\" [u]))\n");
  V imports;
  // std::get throws if a target is of another type, so this loop also checks that each of these
  // imports names a whole module.
  for (const graph::ImportStmt& i : fp.imports)
    imports.push_back(std::get<graph::ImportModule>(i.target).path + "@" + std::to_string(i.line));
  // Import lines count from zero: clj-http.client stands on the second line of the source and
  // reads @1.
  EXPECT_EQ(imports, (V{"clj-http.client@1", "clojure.string@2", "app.util@3"}));
  // Calls through an alias name the namespace the alias stands for.
  EXPECT_EQ(calls(fp), (V{"attr:clojure.string.join", "attr:clj-http.client.get"}));
  // Each name under `:refer` gives a symbol import of its own; get_if passes over targets of other
  // types.
  FileParse refer = parse("(ns app.core (:require [app.util :refer [a b]]))\n");
  V symbols;
  for (const graph::ImportStmt& i : refer.imports)
    if (const auto* s = std::get_if<graph::ImportSymbol>(&i.target)) symbols.push_back(s->module + "/" + s->name);
  EXPECT_EQ(symbols, (V{"app.util/a", "app.util/b"}));
}

// The expected calls run from the last sibling form to the first: println is written last in its
// case and is listed first. The prefix tells the shape of the head: `bare` for a plain name,
// `self` for `.getBytes`, whose dot is dropped, and `attr` for a qualified name. `Date.` keeps its
// dot and stays bare, and a lone slash gives an `attr` with nothing on either side of its dot.
TEST(ClojureForms, CallSites) {
  struct Case {
    const char* name;
    const char* src;
    V calls;
  };
  const Case kCases[] = {
      {"let and fn are syntax; a nested fn is not entered",
       "(defn f [] (let [x (g)] (map (fn [y] (h y)) x)))", {"bare:map", "bare:g"}},
      {"qualified, interop and constructor heads",
       "(defn f [x] (clojure.string/join x) (.getBytes x) (Date. 1) (println x))",
       {"bare:println", "bare:Date.", "self:getBytes", "attr:clojure.string.join"}},
      {"a bare slash and metadata on the head",
       "(defn f [x] (/ x 2) (^:once g x))", {"bare:g", "attr:."}},
      {"the head is the first symbol", "(defn f [m] (:key m))", {"bare:m"}},
      {"type definitions record nothing", "(defrecord R [a] P (go [_] (run)))", {}},
  };
  for (const Case& c : kCases) {
    // All the cases fail on the same line of the loop, so the trace puts the name of the case into
    // the failure message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calls(parse(c.src)), c.calls);
  }
}

// Fixes the order in which doc sources win: an attribute map beats the docstring, which beats
// metadata on the name. A string or map counts only when something follows it; as the last element
// of a `def` or `defn` it is the value or the body.
TEST(ClojureDocs, PlacesAndPrecedence) {
  struct Case {
    const char* name;
    const char* src;
    const char* doc;  // "<none>" without
  };
  const Case kCases[] = {
      {"escaped line feed and spaces", "(defn f \"One.\\n  Two.\" [x] x)", "One. Two."},
      {"a lone string is the body", "(defn f \"body\")", "<none>"},
      {"def needs a value after the string", "(def x \"s\")", "<none>"},
      {"def with a string and a value", "(def x \"Doc.\" 1)", "Doc."},
      {"name metadata", "(defn ^{:doc \"Meta.\"} f [x] x)", "Meta."},
      {"the docstring beats metadata", "(defn ^{:doc \"Meta.\"} f \"Str.\" [x] x)", "Str."},
      {"an attribute map beats the docstring", "(defn f \"Str.\" {:doc \"Map.\"} [x] x)", "Map."},
      {"a last-element map of a defn is no doc", "(defn f {:doc \"Map.\"})", "<none>"},
      {"unicode escapes", "(defn f \"caf\\u00e9\" [] 1)", "caf\xC3\xA9"},
      {"a short unicode escape stays", "(defn f \"x \\u12\" [] 1)", "x \\u12"},
      {"only white space", "(defn f \"  \\n \\t \" [] 1)", "<none>"},
      {"a comment stands in", ";; Adds one.\n(defn inc1 [x] (+ x 1))", "Adds one."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    // Node 0 is the module and node 1 the definition. The fatal form of the check stops the test
    // before nodes[1] could be read out of range.
    ASSERT_GE(fp.nodes.size(), 2u);
    EXPECT_EQ(cell_text(fp.nodes[1], CellType::DOC), c.doc);
  }
}

// With two `ns` forms the first doc is kept and the second is neither stored nor counted. The
// report counts the function's doc under `attached` and the namespace's under `ns`, so each reads
// 1.
TEST(ClojureDocs, NamespaceDocAndCounts) {
  FileParse fp = parse(
      "(ns app.core \"First.\")\n(ns app.other {:doc \"Second.\"})\n"
      "(defn f \"Doc.\" [] 1)\n");
  EXPECT_EQ(cell_text(fp.nodes[0], CellType::DOC), "First.");
  EXPECT_EQ(report_text(fp), "[doc] clojure docstrings attached=1 ns=1 path=src/app/core.clj\n");
  // For `ns` a map in last place is a doc, unlike the last-element map of a `defn`.
  FileParse map_ns = parse("(ns app.core {:doc \"Map doc.\"})\n");
  EXPECT_EQ(cell_text(map_ns.nodes[0], CellType::DOC), "Map doc.");
  using parsers::code::clojure::clean_docstring;
  EXPECT_EQ(clean_docstring(std::string(600, 'a'))->size(), 500u);
  // 499 letters and a two-byte character make 501 bytes. A cut at 500 would split that character,
  // so it is dropped whole and 499 bytes remain.
  EXPECT_EQ(*clean_docstring(std::string(499, 'a') + "\xC3\xA9"), std::string(499, 'a'));
}

// Takes one realistic file through alias, docstring, URL formatting, endpoint and report. The lite
// client's namespace must be counted as clj-http.
TEST(ClojureHttpClients, ApiFileOfTheIssue) {
  FileParse fp = parse(
      "(ns shop.api (:require [clj-http.lite.client :as client]))\n"
      "(defn- ^:private load-item \"Loads an item.\" [id] (client/get (format \"http://items/%s\" id)))\n",
      "src/shop/api.clj", "src::shop::api");
  const graph::Node* f = find_node(fp, NodeKind::FUNCTION, "src::shop::api::load-item");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cell_text(*f, CellType::DOC), "Loads an item.");
  const graph::Node* ep = find_node(fp, NodeKind::ENDPOINT, std::string("endpoint:GET:/") + kPh);
  ASSERT_NE(ep, nullptr);
  // A URL with a dynamic part lowers the confidence to medium; the literal URLs of the next test
  // stay strong.
  EXPECT_EQ(ep->confidence, Confidence::Medium);
  // Line and column here count from one: the opening parenthesis of the client call has 49
  // characters before it on the second line, hence column 50.
  EXPECT_EQ(cell_text(*ep, CellType::ENDPOINT_HIT),
            std::string(R"({"method":"GET","path":"/)") + kPh +
                R"(","file":"src/shop/api.clj","line":2,"col":50,"confidence":"medium","host":"items"})");
  EXPECT_EQ(edges(fp, EdgeCategory::CALLS),
            (V{std::string("src::shop::api::load-item -> endpoint:GET:/") + kPh}));
  EXPECT_EQ(report_text(fp),
            "[clj-http] endpoints=1 (clj-http=1 hato=0) path=src/shop/api.clj\n"
            "[doc] clojure docstrings attached=1 ns=0 path=src/shop/api.clj\n");
}

// Each body is placed inside a function `f` whose namespace has both client aliases, so a call
// that is recognised gives an edge from `f`.
TEST(ClojureHttpClients, CallShapes) {
  struct Case {
    const char* name;
    const char* body;
    V endpoints;  // "qname confidence host", in node order
    // Counts CALLS edges, which can outnumber the endpoints: two calls of one URL share a node but
    // keep an edge each.
    size_t calls;
  };
  const std::string ph = kPh;
  // No endpoint is expected when the path or the verb can't be told: a URL that starts with a
  // symbol may have any prefix, and `:request-method :any` replaces the earlier `:get` with
  // something that is no verb. `%%` is a literal percent sign, so that URL stays strong, while
  // `%05d` becomes one placeholder.
  const Case kCases[] = {
      {"str call with a symbol", "(http/get (str \"/users/\" id))", {"endpoint:GET:/users/" + ph + " medium -"}, 1},
      {"str call starting with a symbol has no path", "(http/get (str base \"/users/\" id))", {}, 0},
      {"absolute str call keeps its host", "(http/get (str \"http://api:8080\" \"/users/\" id))",
       {"endpoint:GET:/users/" + ph + " medium api:8080"}, 1},
      {"literal post", "(http/post \"/orders\" {:body b})", {"endpoint:POST:/orders strong -"}, 1},
      {"hato request map", "(hc/request {:url \"/a\" :method :delete})", {"endpoint:DELETE:/a strong -"}, 1},
      {"request without a method", "(http/request {:url \"/a\"})", {}, 0},
      {"the last method key wins", "(http/request {:url \"/a\" :method :get :request-method :any})", {}, 0},
      {"no alias needed", "(clj-http.client/get \"/x\")", {"endpoint:GET:/x strong -"}, 1},
      {"a symbol URL", "(http/get url)", {}, 0},
      {"format directives", "(http/get (format \"/users/%05d/items/%s\" a b))",
       {"endpoint:GET:/users/" + ph + "/items/" + ph + " medium -"}, 1},
      {"format percent", "(http/get (format \"/pct/100%%\"))", {"endpoint:GET:/pct/100% strong -"}, 1},
      {"comment forms and quoted forms", "(comment (http/get \"/a\"))\n'(http/get \"/b\")", {}, 0},
      {"nested fn is walked; two calls one node", "(map (fn [x] (http/get \"/c\")) xs)\n(http/get \"/c\")",
       {"endpoint:GET:/c strong -"}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(std::string("(ns a (:require [clj-http.client :as http] [hato.client :as hc]))\n"
                                     "(defn f [id] ") +
                         c.body + ")\n");
    V got;
    for (const graph::Node& n : fp.nodes) {
      if (graph::kind_of(fp.nav, n.id) != NodeKind::ENDPOINT) continue;
      std::string hit = cell_text(n, CellType::ENDPOINT_HIT);
      size_t h = hit.find("\"host\":\"");
      // The key with its quotes and colon is 8 characters long, so the host starts at h + 8 and
      // runs to the next quote. A hit without a host reads "-".
      std::string host = h == std::string::npos ? "-" : hit.substr(h + 8, hit.find('"', h + 8) - h - 8);
      got.push_back(qname_of(fp, n.id) + " " + std::string(graph::confidence_name(n.confidence)) + " " + host);
    }
    EXPECT_EQ(got, c.endpoints);
    EXPECT_EQ(edges(fp, EdgeCategory::CALLS).size(), c.calls);
  }
  // An alias for another library keeps its calls unrecognised.
  FileParse other = parse("(ns a (:require [my.http :as http]))\n(defn f [] (http/get \"/a\"))\n");
  // The single edge left is the module defining `f`; with nothing recognised, no report line is
  // written either.
  EXPECT_TRUE(other.edges.size() == 1 && report_text(other).empty());
}

// Flags, width and precision belong to the directive, so `%-8.2f` becomes one placeholder and the
// `!` after it survives. A directive cut off by the end of the text, such as `%` or `%05`, is
// dropped and doesn't mark the URL as dynamic.
TEST(ClojureHttpClients, FormatRendering) {
  using parsers::code::clojure::render_format;
  using parsers::code::clojure::UrlText;
  const std::string ph = kPh;
  EXPECT_EQ(render_format("/a/%s"), (UrlText{"/a/" + ph, true}));
  EXPECT_EQ(render_format("/a/%-8.2f!"), (UrlText{"/a/" + ph + "!", true}));
  EXPECT_EQ(render_format("100%%"), (UrlText{"100%", false}));
  EXPECT_EQ(render_format("/a/%"), (UrlText{"/a/", false}));
  EXPECT_EQ(render_format("/a/%05"), (UrlText{"/a/", false}));
}

// Routes come in the order of the scan, not of the text: verb forms first, then path vectors, with
// the verbs of a map in the order of the scanner's table. In the nested-map case the searched
// stretch is `:handler {:get h`, up to the inner closing brace, which is enough to find `:get`.
// `"/api"` is followed by a bracket instead of a map, so it gives no route and no prefix. A verb
// form matches only with exactly one space before the quote.
TEST(ClojureRoutes, VerbFormsAndPathVectors) {
  struct Case {
    const char* name;
    const char* src;
    V routes;
  };
  const Case kCases[] = {
      {"verb form", "(GET \"/users/:id\" [id] (get-user id))", {"GET /users/:id"}},
      {"a leading slash is added", "(GET \"users\" [] x)", {"GET /users"}},
      {"twice is once", "(GET \"/a\" [] 1)\n(GET \"/a\" [] 2)", {"GET /a"}},
      {"ANY", "(ANY \"/*\" [] x)", {"ANY /*"}},
      {"empty, qualified, spaced and symbol paths", "(GET \"\" [] 1) (c/GET \"/q\" [] 1) (GET  \"/s\") (GET p)", {}},
      {"path vector", "[\"/users\" {:get list-users, :post add-user}]", {"GET /users", "POST /users"}},
      {"keywords must stand alone", "[\"/users\" {:get-all h}]", {}},
      {"paths start with a slash", "[\"users\" {:get h}]", {}},
      {"no prefix joining", "[\"/api\" [\"/users\" {:get h}]]", {"GET /users"}},
      {"the map runs to the first closing brace", "[\"/a\" {:handler {:get h}}]", {"GET /a"}},
      {"comments count", ";; (POST \"/old\" [] x)\n", {"POST /old"}},
      {"verb forms come first", "[\"/v\" {:put h}]\n(DELETE \"/d\" [] x)", {"DELETE /d", "PUT /v"}},
      {"the issue's route vector", "(def routes [\"/api\" [\"/users/:id\" {:get get-user :delete del-user}]])",
       {"GET /users/:id", "DELETE /users/:id"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    EXPECT_EQ(qnames(fp, NodeKind::ROUTE), c.routes);
    for (const graph::Node& n : fp.nodes) {
      if (graph::kind_of(fp.nav, n.id) != NodeKind::ROUTE) continue;
      EXPECT_EQ(n.confidence, Confidence::Medium);
      // Fatal, because the next line reads cells[0].
      ASSERT_EQ(n.cells.size(), 1u);
      EXPECT_EQ(n.cells[0].kind, CellType::ROUTE_METHOD);
    }
  }
}

// Input that is empty, malformed or extremely nested must still yield a record.
TEST(ClojureInput, EmptyBrokenAndDeep) {
  FileParse empty = parse("");
  EXPECT_EQ(node_lines(empty), (V{"MODULE app::core"}));
  EXPECT_EQ(cell_text(empty.nodes[0], CellType::CODE), "");
  EXPECT_TRUE(empty.edges.empty() && empty.imports.empty() && empty.report.lines.empty());
  FileParse broken = parse("(defn a [] 1)\n)))(((\n(defn \xff [] 2)\n");
  // Only the first function is pinned; what is recovered after the stray parentheses and the
  // invalid UTF-8 byte is left open.
  EXPECT_EQ(qnames(broken, NodeKind::FUNCTION).front(), "app::core::a");
  // A walk that recursed once per level could exhaust the call stack at this depth. The second
  // part is a path vector whose 100000 braces are never closed, so the route scan finds no closing
  // brace and skips it.
  constexpr size_t kDepth = 100000;
  std::string deep = "(defn f [] ";
  for (size_t i = 0; i < kDepth; ++i) deep += "{:a ";
  deep += "1" + std::string(kDepth, '}') + ")\n[\"/x\" " + std::string(kDepth, '{') + "\n";
  FileParse fp = parse(deep);
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"app::core::f"}));
}

}  // namespace
}  // namespace cljtest
