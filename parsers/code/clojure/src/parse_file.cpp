// Entry of the Clojure parser: the parse, the MODULE node, the walk over the top-level forms
// (ns and require forms, the def family, types, protocols), call sites, the route scan and
// the count lines.
#include "vesk/parsers/code/clojure/parse_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "state.hpp"
#include "vesk/parsers/code/clojure/language.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::clojure {
namespace {

// Turns one Clojure source into graph nodes, edges, imports and call sites, all gathered in a
// ClojureParse that the helpers share. parse_file builds the tree and adds the module node first,
// because ns_form expects it at the front of the node list and definitions hang below it.
// walk_forms then picks a handler for each top-level form by its head symbol. Forms are read in
// source order, and ns and require forms fill the alias map, so a call resolves only aliases seen
// before its own definition. The route scan and the report come last, the report reading counters
// that the walk raised.
struct ClojureKindRow {
  std::string_view name;
  Kind kind;
};

// Both metadata node types map to Kind::Meta, so code that looks for metadata needs one test for
// the two.
constexpr ClojureKindRow kClojureKinds[] = {
    {"list_lit", Kind::List},      {"sym_lit", Kind::Symbol},    {"kwd_lit", Kind::Keyword},
    {"str_lit", Kind::String},     {"num_lit", Kind::Number},    {"vec_lit", Kind::Vector},
    {"map_lit", Kind::Map},        {"quoting_lit", Kind::Quoting}, {"anon_fn_lit", Kind::AnonFn},
    {"meta_lit", Kind::Meta},      {"old_meta_lit", Kind::Meta},
};

// Looks up the grammar's node and field names once, so the walk can work with kinds and field ids
// instead of comparing strings at every node.
Grammar make_clojure_grammar() {
  const TSLanguage* lang = tree_sitter_clojure_orchard();
  Grammar g;
  g.kinds = symbol_kind_table(lang, kClojureKinds, Kind::Other);
  g.f.value = field_id(lang, "value");
  g.f.name = field_id(lang, "name");
  g.f.ns = field_id(lang, "namespace");
  return g;
}

// Heads that record no call site (their children are still walked).
constexpr std::array<std::string_view, 17> kSkippedHeads = {
    "if",   "do",   "fn",   "ns",    "def",     "let",      "defn",    "when",        "loop",
    "cond", "case", "defn-", "require", "deftype", "defmacro", "defrecord", "defprotocol"};

// Nested function bodies the call-site walk does not enter.
bool is_nested_fn(std::string_view head) {
  // record_calls tests only children with this, never the form it was started on, so the body of a
  // top-level defn is still walked.
  return head == "fn" || head == "defn" || head == "defn-" || head == "defmacro";
}

// Also builds method names: protocol_form passes the protocol's own qualified name as the scope,
// giving src::shop::api::Store::fetch for fetch in Store.
std::string clojure_qualify(std::string_view scope, std::string_view name) {
  std::string out;
  out.reserve(scope.size() + 2 + name.size());
  out.append(scope).append("::").append(name);
  return out;
}

// CODE, POSITION and DOC: the docstring when there is one, else the comment before the form.
std::vector<graph::Cell> form_cells(TSNode form, std::span<const TSNode> before, TSNode parent,
                                    std::span<const TSNode> parent_before,
                                    const std::optional<std::string>& doc, const ClojureParse& st) {
  std::vector<graph::Cell> cells;
  // Three is the most a form can get: code, position and at most one doc.
  cells.reserve(3);
  cells.push_back(code_cell(form, st.source, st.source_text));
  cells.push_back(
      graph::json_cell(graph::CellType::POSITION,
                       position_json_after(st.position_head, start_row(form), end_row(form))));
  if (doc) {
    cells.push_back(doc_cell(*doc));
  } else if (auto c = doc_comment_known(form, before, parent, parent_before, st.source)) {
    cells.push_back(doc_cell(*c));
  }
  return cells;
}

// A required namespace is bound under its full name: calls name it so (app.util/helper), and
// through an :as alias rewritten to it (u/helper).
void add_import(std::string_view ns, TSNode at, ClojureParse& st) {
  st.out.imports.push_back(graph::ImportStmt{
      st.module, graph::ImportModule{std::string(ns), std::string(ns)}, start_row(at)});
}

// ":as" aliases of one libspec vector: [clj-http.client :as http] maps http to the namespace;
// its ":refer [a b]" names are imported one by one.
void record_aliases(TSNode vec, ClojureParse& st) {
  std::vector<TSNode> v = value_children(vec, st);
  if (v.empty() || !st.is(v[0], Kind::Symbol)) return;
  std::string ns(symbol_text(v[0], st));
  // Moves one element at a time and tests each keyword with its right neighbour, so :as and :refer
  // may come in either order.
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    if (!st.is(v[i], Kind::Keyword)) continue;
    if (st.text(v[i]) == ":as" && st.is(v[i + 1], Kind::Symbol))
      st.aliases[std::string(symbol_text(v[i + 1], st))] = ns;
    // Only a vector names symbols to import; for :refer :all this branch adds nothing.
    if (st.text(v[i]) == ":refer" && st.is(v[i + 1], Kind::Vector))
      for (TSNode r : value_children(v[i + 1], st))
        if (st.is(r, Kind::Symbol))
          st.out.imports.push_back(graph::ImportStmt{
              st.module, graph::ImportSymbol{ns, std::string(symbol_text(r, st)), std::nullopt, 0}, start_row(r)});
  }
}

// The imports and aliases of a :require or :use clause, or of a whole require form.
void read_libspecs(TSNode node, ClojureParse& st) {
  // The children are copied out first because the helpers called in the loop move the same
  // st.cursor.
  std::vector<TSNode> kids;
  append_named_children(st.cursor, node, kids);
  for (TSNode c : kids) {
    switch (st.kind(c)) {
      // A require form outside ns quotes its libspecs, as in (require '[app.util :as u]), so the
      // vector sits one level below the quote.
      case Kind::Quoting:
        for (TSNode v : value_children(c, st)) {
          if (st.is(v, Kind::Vector)) {
            record_aliases(v, st);
            break;
          }
        }
        break;
      case Kind::Vector: {
        record_aliases(c, st);
        std::vector<TSNode> inner;
        append_named_children(st.cursor, c, inner);
        // Only the first symbol names the namespace. The break keeps the u in [app.util :as u]
        // from being imported as a namespace too.
        for (TSNode s : inner) {
          if (st.is(s, Kind::Symbol)) {
            add_import(symbol_text(s, st), c, st);
            break;
          }
        }
        break;
      }
      case Kind::Symbol: {
        std::string_view t = symbol_text(c, st);
        // In a whole require form the head symbol is one of the children and must not become an
        // import. In a :require clause the head is a keyword, which the default case passes over.
        if (t != "require") add_import(t, c, st);
        break;
      }
      default:
        break;
    }
  }
}

void ns_form(TSNode form, ClojureParse& st) {
  std::vector<TSNode> kids;
  append_named_children(st.cursor, form, kids);
  for (TSNode clause : kids) {
    if (!st.is(clause, Kind::List)) continue;
    std::vector<TSNode> parts;
    append_named_children(st.cursor, clause, parts);
    // The first keyword decides the clause: :require and :use are read, while others such as
    // :import are passed over.
    auto kw = std::find_if(parts.begin(), parts.end(),
                           [&](TSNode p) { return st.is(p, Kind::Keyword); });
    if (kw == parts.end()) continue;
    std::string_view k = st.text(*kw);
    if (k == ":require" || k == ":use") read_libspecs(clause, st);
  }
  std::optional<std::string> doc = docstring(form, Family::Ns, st);
  if (!doc) return;
  // The first ns docstring of the file documents the module; later ones are dropped.
  graph::Node& module = st.out.nodes.front();
  // A DOC cell already on the module is kept, so the ns docstring is added only when there is
  // none. The reference into the node list stays valid because no node is added in this function.
  bool has_doc = std::any_of(module.cells.begin(), module.cells.end(),
                             [](const graph::Cell& c) { return c.kind == graph::CellType::DOC; });
  if (module.id != st.module_id || has_doc) return;
  module.cells.push_back(doc_cell(*doc));
  ++st.ns_docstrings;
}

// Records a call site for each list whose head is not in kSkippedHeads, all under the one caller.
// The explicit stack keeps deeply nested code from using up the call stack. Children are pushed in
// source order and popped from the end, so call sites do not come out in source order.
void record_calls(TSNode form, NodeId caller, ClojureParse& st) {
  std::vector<TSNode>& stack = st.stack;
  stack.clear();
  stack.push_back(form);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (st.is(n, Kind::List)) {
      std::optional<std::string_view> head = form_head(n, st);
      if (head && std::find(kSkippedHeads.begin(), kSkippedHeads.end(), *head) ==
                      kSkippedHeads.end()) {
        graph::CallQualifier q;
        // With http bound to clj-http.client, http/get becomes the attribute get of
        // clj-http.client. Without an alias entry the part before the slash is kept as written.
        size_t slash = head->find('/');
        if (slash != std::string_view::npos) {
          std::string_view rest = head->substr(slash + 1);
          std::string base(head->substr(0, slash));
          if (auto a = st.aliases.find(base); a != st.aliases.end()) base = a->second;
          q = graph::QAttribute{std::move(base), std::string(rest.substr(0, rest.find('/')))};
        } else if (head->starts_with('.')) {
          // Interop heads lose their dot: .close becomes a self method named close.
          q = graph::QSelfMethod{std::string(head->substr(1))};
        } else {
          q = graph::QBare{std::string(*head)};
        }
        st.out.calls.push_back(graph::CallSite{caller, std::move(q), start_row(n)});
      }
    }
    each_named_child(st.cursor, n, [&](TSNode c) {
      // A leaf (a symbol's name, a number) holds no call: not pushed.
      if (ts_node_named_child_count(c) == 0) return;
      if (!st.is(c, Kind::List)) {
        stack.push_back(c);
        return;
      }
      // first_symbol moves st.head_cursor, not the st.cursor that drives this loop, so looking
      // ahead does not disturb the iteration.
      TSNode first = first_symbol(c, st);
      if (!present(first) || !is_nested_fn(symbol_text(first, st))) stack.push_back(c);
    });
  }
}

struct TopSite {
  std::span<const TSNode> before;  // the root's named children before the form
};

// Adds the node for a top-level form and the DEFINES edge from the module. The null parent passed
// to form_cells marks a form with no enclosing form. The returned id becomes the caller for call
// sites or the parent for protocol methods.
NodeId definition(TSNode form, std::string_view name, graph::NodeKind kind,
                  const std::optional<std::string>& doc, std::span<const TSNode> before,
                  ClojureParse& st) {
  std::string qname = clojure_qualify(st.module, name);
  NodeId id = add_node(st.out, st.repo, kind, name, qname, st.module_id,
                       form_cells(form, before, TSNode{}, {}, doc, st));
  add_edge(st.out, st.module_id, id, graph::EdgeCategory::DEFINES);
  return id;
}

// Adds the protocol as an interface, then each list inside it that has a head as a method: (fetch
// [this id]) gives fetch. The protocol node must come first, because its id is the methods'
// parent.
void protocol_form(TSNode form, std::string_view name, std::span<const TSNode> before,
                   ClojureParse& st) {
  std::optional<std::string> doc = docstring(form, Family::Defprotocol, st);
  if (doc) ++st.docstrings_attached;
  NodeId id = definition(form, name, graph::NodeKind::INTERFACE, doc, before, st);
  std::string qname = clojure_qualify(st.module, name);
  std::vector<TSNode> kids;
  append_named_children(st.cursor, form, kids);
  for (size_t i = 0; i < kids.size(); ++i) {
    if (!st.is(kids[i], Kind::List)) continue;
    std::optional<std::string_view> head = form_head(kids[i], st);
    if (!head) continue;
    // No docstring is passed for a method, so its doc can come only from a comment. The siblings
    // before the signature and those before the protocol are handed over for that search.
    NodeId m = add_node(st.out, st.repo, graph::NodeKind::METHOD, *head,
                        clojure_qualify(qname, *head), id,
                        form_cells(kids[i], std::span<const TSNode>(kids).first(i), form, before,
                                   std::nullopt, st));
    add_edge(st.out, id, m, graph::EdgeCategory::DEFINES);
  }
}

// An ERROR node the grammar opened with a parenthesis it could not close: the list form it
// would have been.
bool unclosed_list(TSNode n) {
  // Nodes without children are ruled out first, since the next step reads child 0.
  if (!ts_node_is_error(n) || ts_node_child_count(n) == 0) return false;
  TSNode first = ts_node_child(n, 0);
  return !ts_node_is_named(first) && std::string_view(ts_node_type(first)) == "(";
}

// The top-level forms: the root's named children, each ERROR node followed by its own named
// children (depth first, by an explicit stack), so the forms the grammar built inside a region
// it could not parse are still read.
void top_forms(TSNode root, ClojureParse& st, std::vector<TSNode>& out) {
  std::vector<TSNode> pending, kids;
  append_named_children(st.cursor, root, kids);
  // Reversed, so that taking from the back gives source order. With root children A, ERROR holding
  // B and C, then D, the output is A, ERROR, B, C, D.
  pending.assign(kids.rbegin(), kids.rend());
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    out.push_back(n);
    if (!ts_node_is_error(n)) continue;
    kids.clear();
    append_named_children(st.cursor, n, kids);
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
}

// An ERROR node that opens with a parenthesis is handled like a list, so a definition with no
// closing parenthesis still gets its node. Forms with other heads are ignored here.
void walk_forms(TSNode root, ClojureParse& st) {
  std::vector<TSNode> kids;
  top_forms(root, st, kids);
  for (size_t i = 0; i < kids.size(); ++i) {
    TSNode form = kids[i];
    if (!st.is(form, Kind::List) && !unclosed_list(form)) continue;
    std::optional<std::string_view> head = form_head(form, st);
    if (!head) continue;
    // The span points into kids, so kids must not change while the loop runs.
    std::span<const TSNode> before = std::span<const TSNode>(kids).first(i);
    std::string_view h = *head;
    if (h == "ns") {
      ns_form(form, st);
    } else if (h == "require") {
      read_libspecs(form, st);
    } else if (h == "def" || h == "defn" || h == "defn-" || h == "defmacro") {
      std::optional<std::string_view> name = def_name(form, st);
      if (!name) continue;
      // A map after the name is an attribute map in defn and defmacro but the value itself in def,
      // so def gets its own family and such a map is not searched for :doc.
      std::optional<std::string> doc = docstring(form, h == "def" ? Family::Def : Family::Defn, st);
      if (doc) ++st.docstrings_attached;
      NodeId id = definition(form, *name, graph::NodeKind::FUNCTION, doc, before, st);
      // Both walks need the id of the node just added, and both clear and reuse st.stack, so they
      // run in turn.
      record_calls(form, id, st);
      record_client_calls(form, id, st);
    } else if (h == "deftype" || h == "defrecord") {
      std::optional<std::string_view> name = def_name(form, st);
      if (name) definition(form, *name, graph::NodeKind::STRUCT, std::nullopt, before, st);
    } else if (h == "defprotocol") {
      std::optional<std::string_view> name = def_name(form, st);
      if (name) protocol_form(form, *name, before, st);
    }
  }
}

// Each line is written only when its counts are not all zero, so a file without client calls or
// docstrings adds no noise to the report.
void clojure_report(ClojureParse& st) {
  if (st.clj_http_calls + st.hato_calls != 0) {
    report_line(st.out, fmt::format("[clj-http] endpoints={} (clj-http={} hato={}) path={}",
                                    st.clj_http_calls + st.hato_calls, st.clj_http_calls,
                                    st.hato_calls, st.path));
  }
  if (st.docstrings_attached + st.ns_docstrings != 0) {
    report_line(st.out, fmt::format("[doc] clojure docstrings attached={} ns={} path={}",
                                    st.docstrings_attached, st.ns_docstrings, st.path));
  }
}

}  // namespace

// Built on first use. C++ makes the initialisation of a local static thread-safe, and the table is
// only read afterwards, so parallel workers can share it and the pointer kept in ClojureParse
// stays valid.
const Grammar& grammar() {
  static const Grammar g = make_clojure_grammar();
  return g;
}

// Returns a copy, so callers can index the children and look ahead while other helpers move the
// cursors.
std::vector<TSNode> value_children(TSNode n, const ClojureParse& st) {
  std::vector<TSNode> out;
  each_value_child(st, n, [&](TSNode c) { out.push_back(c); });
  return out;
}

// Takes the first symbol among the direct children, even when other kinds of node come before it.
// A null list or one without a symbol gives a null node, which callers test with present.
TSNode first_symbol(TSNode list, const ClojureParse& st) {
  if (ts_node_is_null(list)) return TSNode{};
  // Each call repositions the shared head_cursor, so no caller may rely on its position across
  // another call to this function or to def_name.
  TSTreeCursor* cur = st.head_cursor.at(list);
  if (!ts_tree_cursor_goto_first_child(cur)) return TSNode{};
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (st.is(c, Kind::Symbol)) return c;
  } while (ts_tree_cursor_goto_next_sibling(cur));
  return TSNode{};
}

// Cuts from the namespace, or the name when there is none, to the end of the name. That leaves out
// leading metadata: ^:private load-item gives load-item, while http/get stays whole.
std::string_view symbol_text(TSNode sym, const ClojureParse& st) {
  TSNode name = st.field(sym, st.g->f.name);
  if (!present(name)) return st.text(sym);
  TSNode ns = st.field(sym, st.g->f.ns);
  uint32_t from = ts_node_start_byte(present(ns) ? ns : name);
  uint32_t to = ts_node_end_byte(name);
  // Offsets outside the source and text that is not valid UTF-8 give an empty view, so a symbol
  // can be present and still have empty text.
  if (to < from || to > st.source.size()) return {};
  std::string_view t = st.source.substr(from, to - from);
  return is_valid_utf8(t) ? t : std::string_view{};
}

// No value means that the list has no symbol. A symbol with unusable text gives an empty view
// instead, which matches none of the heads in walk_forms.
std::optional<std::string_view> form_head(TSNode list, const ClojureParse& st) {
  TSNode sym = first_symbol(list, st);
  if (!present(sym)) return std::nullopt;
  return symbol_text(sym, st);
}

// The name is the second symbol among the children, the head being the first: in (defn load-item
// [id]) the count reaches 2 at load-item. The id is inside the vector and is not counted.
std::optional<std::string_view> def_name(TSNode form, const ClojureParse& st) {
  if (ts_node_is_null(form)) return std::nullopt;
  TSTreeCursor* cur = st.head_cursor.at(form);
  if (!ts_tree_cursor_goto_first_child(cur)) return std::nullopt;
  int seen = 0;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (st.is(c, Kind::Symbol) && ++seen == 2) return symbol_text(c, st);
  } while (ts_tree_cursor_goto_next_sibling(cur));
  return std::nullopt;
}

// Strips the quotes but leaves escapes as written. The length test stops a lone quote from serving
// as both ends; an empty literal gives an empty view, not a missing value.
std::optional<std::string_view> string_content(TSNode string, const ClojureParse& st) {
  std::string_view t = st.text(string);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::nullopt;
  return t.substr(1, t.size() - 2);
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo, ParseScratch* scratch) {
  auto tree = parse_in_scratch(scratch, tree_sitter_clojure_orchard(), source);
  // A failed parse returns here, before any node is added.
  if (!tree) return std::unexpected(tree.error());

  ClojureParse st;
  // The state keeps views of source and path rather than copies, so both must outlive the call.
  // The tree must also live until the walk and the route scan are done, since the nodes point into
  // it.
  st.source = source;
  st.source_text = source_buffer(source, scratch);
  st.path = path;
  st.position_head = position_json_head(path);
  st.module = std::string(module_qname);
  st.repo = repo;
  st.g = &grammar();
  TSNode root = ts_tree_root_node(tree->get());

  // Must run before the walk: definitions use this id as their parent, and ns_form looks for the
  // module at the front of the nodes.
  st.module_id = add_module_node(st.out, repo, root, source, st.source_text, path, module_qname);
  walk_forms(root, st);
  scan_routes(st);
  clojure_report(st);
  // A member of a local is not moved implicitly on return, so without std::move the whole record
  // would be copied.
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::clojure
