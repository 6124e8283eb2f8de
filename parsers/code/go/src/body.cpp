// The Go body walk: call sites, local variable type facts, HTTP client endpoints, GORM
// accesses and dependency-injection providers of function bodies, function literals and
// package-level initialisers; and the package-level values themselves.
#include <algorithm>

#include "go.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/injection_counters.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

extern "C" const TSLanguage* tree_sitter_go(void);

namespace vesk::parsers::code::go {

// st.place holds the sibling position of one declaration. It is used only when it belongs to this
// very node; a stale place would attach another declaration's comment, so any other node takes the
// general search.
std::optional<std::string> decl_doc(TSNode n, const GoParseState& st) {
  const SiblingPlace& p = st.place;
  if (ts_node_is_null(p.node) || !ts_node_eq(p.node, n)) return doc_comment(n, st.src);
  return doc_comment_known(n, p.before, p.parent, p.parent_before, st.src);
}

// The cells come in a fixed order of code, position and doc, and the doc cell is left out when
// there is no comment.
std::vector<graph::Cell> decl_cells(TSNode n, const GoParseState& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(n, st.src));
  cells.push_back(position_cell(n, st.path));
  if (auto doc = decl_doc(n, st)) cells.push_back(doc_cell(std::move(*doc)));
  return cells;
}

// Translates the grammar's node kinds into K once, on first use, so that the walk can switch on a
// small value instead of comparing names. A kind without a row becomes K::other, so a new case in
// is_site_kind or list_site has no effect until its name is added here.
const std::vector<K>& go_kinds() {
  struct Row {
    std::string_view name;
    K kind;
  };
  static constexpr Row kRows[] = {
      {"call_expression", K::call_expression},
      {"composite_literal", K::composite_literal},
      {"assignment_statement", K::assignment_statement},
      {"short_var_declaration", K::short_var_declaration},
      {"var_spec", K::var_spec},
      {"range_clause", K::range_clause},
      {"receive_statement", K::receive_statement},
      {"type_switch_statement", K::type_switch_statement},
      {"func_literal", K::func_literal},
      {"identifier", K::identifier},
      {"selector_expression", K::selector_expression},
      {"parenthesized_expression", K::parenthesized_expression},
      {"expression_list", K::expression_list},
      {"interpreted_string_literal", K::interpreted_string_literal},
      {"raw_string_literal", K::raw_string_literal},
      {"comment", K::comment},
      {"unary_expression", K::unary_expression},
      {"type_assertion_expression", K::type_assertion_expression},
      {"qualified_type", K::qualified_type},
  };
  static const std::vector<K> table = symbol_kind_table(tree_sitter_go(), kRows, K::other);
  return table;
}

namespace {

// The kinds a body step reads; every other node is only passed through.
bool is_site_kind(K k) {
  switch (k) {
    case K::call_expression:
    case K::composite_literal:
    case K::assignment_statement:
    case K::short_var_declaration:
    case K::var_spec:
    case K::range_clause:
    case K::receive_statement:
    case K::type_switch_statement:
    case K::func_literal:
      return true;
    default:
      return false;
  }
}

// Which children of a node the walk enters.
enum class Enter : uint8_t { None, First, All };

// Lists `n` when a step reads it, and says which of its children may hold a site: none for a
// function literal (its body is read on its own), a leaf, a string literal or a qualified type
// (their pieces are names and text); only the operand of a selector (its field is a name).
// A node with a syntax error inside is entered whole.
Enter list_site(TSNode n, TSNode parent, SiteList& out) {
  const K k = kind_of(n);
  if (!is_site_kind(k)) {
    switch (k) {
      case K::interpreted_string_literal:
      case K::raw_string_literal:
      case K::qualified_type:
        return ts_node_has_error(n) ? Enter::All : Enter::None;
      case K::selector_expression:
        return ts_node_has_error(n) ? Enter::All : Enter::First;
      default:
        return ts_node_child_count(n) != 0 ? Enter::All : Enter::None;
    }
  }
  // The last member is an index into out.calls and is set only for call expressions. For other
  // kinds it stays 0 and means nothing, so test the kind before using it, as site_steps does.
  Site s{n, parent, k, 0};
  if (k == K::call_expression) {
    // The parts of a call are looked up once here because up to four steps read them later. The
    // operand and field are filled only for a selector callee, which the steps check before they
    // use them.
    const Fields& F = fields();
    CallParts c;
    c.fn = fld(n, F.function);
    c.args = fld(n, F.arguments);
    if (is(c.fn, K::selector_expression)) {
      c.op = fld(c.fn, F.operand);
      c.field = fld(c.fn, F.field);
    }
    // An index is stored rather than a pointer because out.calls may move its elements as it
    // grows.
    s.call = static_cast<uint32_t>(out.calls.size());
    out.calls.push_back(c);
  }
  out.sites.push_back(s);
  return k == K::func_literal ? Enter::None : Enter::All;
}

// Nodes with at most this many named children have them read by index: each read steps over
// the children before it, which for so few costs less than stepping a cursor through them (a
// cursor step re-derives the parent's alias table and climbs hidden nodes). Wider nodes take
// the cursor, so no node costs the square of its width.
constexpr uint32_t kIndexedChildren = 8;

// Pushes the named children of `n` onto the walk's stack, last first, so that they pop in
// source order.
void push_named_children(TSNode n, WalkScratch& w) {
  const uint32_t count = ts_node_named_child_count(n);
  if (count == 0) return;
  if (count <= kIndexedChildren) {
    // With three children the indexes run 2, 1, 0, so child 0 ends on top of the stack and is
    // visited first. The test comes before the decrement, which lets the unsigned counter stop at
    // zero without wrapping.
    for (uint32_t i = count; i-- > 0;) w.stack.push_back({ts_node_named_child(n, i), n});
    return;
  }
  // The cursor delivers children in source order, so just the part pushed here is turned round.
  // Its start is kept as an index because the pushes may reallocate the stack; the entries below
  // it belong to nodes still waiting.
  const size_t base = w.stack.size();
  each_named_child(w.cursor, n, [&](TSNode c) { w.stack.push_back({c, n}); });
  std::reverse(w.stack.begin() + static_cast<std::ptrdiff_t>(base), w.stack.end());
}

}  // namespace

// Appends the sites below root to out and returns the range that it added, so one list can hold
// the sites of several bodies. With with_root false the root is entered but not listed, which
// suits a block; an initialiser value passes true because it may itself be a call or a function
// literal. A null root gives an empty range.
SiteSpan collect_sites(TSNode root, bool with_root, TSNode root_parent, SiteList& out,
                       WalkScratch& w) {
  SiteSpan span{&out, out.sites.size(), 0};
  // Pre-order over an explicit stack: no recursion (generated code nests deeper than a
  // thread's stack allows) and nothing allocated per node.
  auto enter = [&](TSNode n, Enter e) {
    if (e == Enter::All) push_named_children(n, w);
    else if (e == Enter::First && ts_node_named_child_count(n) != 0)
      w.stack.push_back({ts_node_named_child(n, 0), n});
  };
  if (!ts_node_is_null(root)) {
    // The stack belongs to the shared scratch and is emptied here, so a walk must not start
    // another one on the same scratch before it ends.
    w.stack.clear();
    enter(root, with_root ? list_site(root, root_parent, out) : Enter::All);
    while (!w.stack.empty()) {
      // The entry is copied, not referenced, since the pop and the pushes that follow would leave
      // a reference dangling.
      const auto [n, parent] = w.stack.back();
      w.stack.pop_back();
      enter(n, list_site(n, parent, out));
    }
  }
  span.end = out.sites.size();
  return span;
}

// Sites that were already collected for this body are found by its start byte. Otherwise the body
// is walked into body_scratch, which is cleared first, so a range returned this way holds only
// until the next call that misses the lookup.
SiteSpan body_site_span(TSNode body, GoParseState& st) {
  if (auto it = st.body_sites.find(ts_node_start_byte(body)); it != st.body_sites.end())
    return it->second;
  st.body_scratch.clear();
  return collect_sites(body, false, TSNode{}, st.body_scratch, st.walk);
}

namespace {

uint32_t row_of(TSNode n) { return start_row(n); }

bool in_type_params(const GoParseState& st, std::string_view s) {
  return std::find(st.type_params.begin(), st.type_params.end(), s) != st.type_params.end();
}

// A type parameter names no type that could be looked up later, so in func F[T any](x T) the text
// for x is empty, the same as for a type that has no name.
std::string named_or_empty(TSNode type, const GoParseState& st) {
  auto t = named_type_text(type, st.src);
  if (!t || in_type_params(st, *t)) return {};
  return std::move(*t);
}

// Receiver chains longer than this are generated code; they get no receiver text.
constexpr int kReceiverDepth = 256;

// Writes a receiver chain as text without call arguments. With receiver s, the expression
// s.repo.Find(id) is read from the outside in, call, selector, selector, identifier, and comes
// back as self.repo.Find(). An index expression or another kind anywhere in the chain gives
// nullopt for the whole chain, never a partial text.
std::optional<std::string> receiver_text_at(TSNode n, std::string_view src,
                                            const std::optional<std::string>& recv, int depth) {
  if (depth > kReceiverDepth) return std::nullopt;
  const Fields& F = fields();
  std::string_view k = code::kind(n);
  if (k == "identifier") {
    std::string_view t = txt(n, src);
    if (t.empty()) return std::nullopt;
    if (recv && *recv == t) return std::string("self");
    return std::string(t);
  }
  if (k == "call_expression") {
    TSNode fn = fld(n, F.function);
    if (!has(fn)) return std::nullopt;
    auto r = receiver_text_at(fn, src, recv, depth + 1);
    if (!r) return std::nullopt;
    *r += "()";
    return r;
  }
  if (k == "selector_expression") {
    TSNode op = fld(n, F.operand), f = fld(n, F.field);
    if (!has(op) || !has(f)) return std::nullopt;
    std::string_view ft = txt(f, src);
    if (ft.empty()) return std::nullopt;
    auto r = receiver_text_at(op, src, recv, depth + 1);
    if (!r) return std::nullopt;
    *r += '.';
    *r += ft;
    return r;
  }
  // Parentheses leave no trace in the text, so (a).b reads as a.b.
  if (k == "parenthesized_expression") {
    TSNode c = first_named_non_comment(n);
    if (!has(c)) return std::nullopt;
    return receiver_text_at(c, src, recv, depth + 1);
  }
  return std::nullopt;
}

// The argument of new can arrive as an expression or as a type node, so identifiers and selectors
// are handled here and the rest goes to named_or_empty. new(pkg.T) gives pkg.T, while new(int)
// gives an empty text because int is predeclared.
std::string new_arg_type_text(TSNode arg, const GoParseState& st) {
  const Fields& F = fields();
  if (is(arg, K::selector_expression)) {
    TSNode op = fld(arg, F.operand), f = fld(arg, F.field);
    if (!is(op, K::identifier) || !has(f)) return {};
    return std::string(txt(op, st.src)) + "." + std::string(txt(f, st.src));
  }
  if (is(arg, K::identifier)) {
    std::string_view t = txt(arg, st.src);
    if (t.empty() || is_predeclared_type(t) || in_type_params(st, t)) return {};
    return std::string(t);
  }
  return named_or_empty(arg, st);
}

// Returns a type name where the syntax shows one and otherwise a chain that can be followed later:
// &Foo{} and new(Foo) give Foo, NewFoo() gives NewFoo() with its brackets, and s.store under
// receiver s gives self.store. An empty text means that nothing is known.
std::string expr_type_text(TSNode e, const std::optional<std::string>& recv,
                           const GoParseState& st) {
  const Fields& F = fields();
  // Parenthesised expressions only unwrap; a loop keeps deep nests off the stack.
  while (is(e, K::parenthesized_expression)) {
    e = first_named_non_comment(e);
    if (!has(e)) return {};
  }
  std::string_view k = code::kind(e);
  if (k == "call_expression") {
    TSNode fn = fld(e, F.function);
    if (is(fn, K::identifier)) {
      std::string_view name = txt(fn, st.src);
      // new is tested ahead of the builtin check because its argument names the result type; other
      // builtin calls give no text.
      if (name == "new") {
        TSNode arg = first_named(fld(e, F.arguments));
        return has(arg) ? new_arg_type_text(arg, st) : std::string();
      }
      if (is_builtin_function(name)) return {};
    }
    return receiver_text_at(e, st.src, recv, 0).value_or(std::string());
  }
  if (k == "unary_expression") {
    TSNode op = fld(e, F.op), operand = fld(e, F.operand);
    // Only & in front of a composite literal shows a type. For &x or -x the type would have to
    // come from x, so the text stays empty.
    if (has(op) && code::kind(op) == "&" && is(operand, K::composite_literal))
      return named_or_empty(fld(operand, F.type), st);
    return {};
  }
  if (k == "composite_literal" || k == "type_assertion_expression")
    return named_or_empty(fld(e, F.type), st);
  if (k == "selector_expression") {
    // A value read through a package or a field chain (`v1.ApiGroupApp.SystemApiGroup.BaseApi`,
    // `self.store`) keeps its chain: the receiver typing follows it to the type.
    return receiver_text_at(e, st.src, recv, 0).value_or(std::string());
  }
  return {};
}

// An empty text is passed on as well, which records the name as a local of unknown type. The blank
// identifier is left out because it can never be read.
void record_local(GoParseState& st, NodeId owner, std::string_view name, std::string_view text) {
  if (name == "_") return;
  graph::add_local_type(st.out.nav, owner, name, text);
}

// Pairs names and values by position when the counts match. In a, err := f() there are two names
// and one value, so a gets f() and err gets an empty text. Names that are not identifiers are
// skipped without shifting the index, so the others keep their own values.
void record_paired_locals(const std::vector<TSNode>& names, const std::vector<TSNode>& values,
                          NodeId owner, const std::optional<std::string>& recv,
                          GoParseState& st) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!is(names[i], K::identifier)) continue;
    std::string text;
    if (values.size() == names.size()) text = expr_type_text(values[i], recv, st);
    else if (values.size() == 1 && i == 0) text = expr_type_text(values[0], recv, st);
    record_local(st, owner, txt(names[i], st.src), text);
  }
}

// A range or receive clause declares names only with :=. With a plain = it assigns to existing
// variables, and recording those would overwrite what is known of them with an empty type.
bool has_define_token(TSNode n) {
  bool found = false;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (code::kind(c) == ":=") found = true;
    return !found;
  });
  return found;
}

// Records the names that a site declares, with the type its syntax shows. Names from range,
// receive and type-switch clauses get an empty type, since theirs depends on another expression
// or, in a type switch, changes from case to case.
void local_type_step(TSNode n, K k, NodeId owner, const std::optional<std::string>& recv,
                     GoParseState& st) {
  const Fields& F = fields();
  if (k == K::var_spec) {
    TSNode t = fld(n, F.type);
    if (has(t)) {
      // In var a, b T one written type holds for all the names, so it is read once; it also takes
      // precedence over any initial values.
      std::string text = named_or_empty(t, st);
      for (TSNode nm : all_of_field(n, F.name)) record_local(st, owner, txt(nm, st.src), text);
    } else {
      record_paired_locals(all_of_field(n, F.name), list_of_field(n, F.value), owner, recv, st);
    }
  } else if (k == K::short_var_declaration) {
    record_paired_locals(list_of_field(n, F.left), list_of_field(n, F.right), owner, recv, st);
  } else if (k == K::range_clause || k == K::receive_statement) {
    if (has_define_token(n))
      for (TSNode l : list_of_field(n, F.left))
        if (is(l, K::identifier)) record_local(st, owner, txt(l, st.src), "");
  } else if (k == K::type_switch_statement) {
    for (TSNode l : list_of_field(n, F.alias))
      if (is(l, K::identifier)) record_local(st, owner, txt(l, st.src), "");
  }
}

// Sorts the callee into one of four forms. With receiver s, f() is bare, s.f() is a self method,
// pkg.f() is an attribute, and s.db.f() has a complex receiver with the text self.db. Other
// callees, such as a function literal called on the spot, name nothing and give no call site.
void call_site_step(TSNode call, const CallParts& c, NodeId scope,
                    const std::optional<std::string>& recv, GoParseState& st) {
  TSNode fn = c.fn;
  if (!has(fn)) return;
  graph::CallQualifier q;
  const K fk = kind_of(fn);
  if (fk == K::identifier) {
    q = graph::QBare{std::string(txt(fn, st.src))};
  } else if (fk == K::selector_expression) {
    TSNode op = c.op, f = c.field;
    if (!has(op) || !has(f)) return;
    std::string name(txt(f, st.src));
    if (is(op, K::identifier)) {
      std::string base(txt(op, st.src));
      if (recv && *recv == base) q = graph::QSelfMethod{std::move(name)};
      else q = graph::QAttribute{std::move(base), std::move(name)};
    } else {
      // When the chain cannot be written, as for xs[0].Close(), the operand's source text stands
      // in for it, so the call is still recorded.
      auto r = receiver_text_at(op, st.src, recv, 0);
      q = graph::QComplexReceiver{r ? std::move(*r) : std::string(txt(op, st.src)),
                                  std::move(name)};
    }
  } else {
    return;
  }
  st.out.calls.push_back(graph::CallSite{scope, std::move(q), row_of(call)});
}

// ---- HTTP clients ----

std::optional<std::string_view> http_verb(std::string_view s) {
  // Method names match only in these two spellings, so Get and GET are verbs but get is not. The
  // verb argument of NewRequest is upper-cased before it comes here and may be written in any
  // case.
  static constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
      {"Get", "GET"},     {"GET", "GET"},       {"Post", "POST"},   {"POST", "POST"},
      {"Put", "PUT"},     {"PUT", "PUT"},       {"Delete", "DELETE"}, {"DELETE", "DELETE"},
      {"Patch", "PATCH"}, {"PATCH", "PATCH"},   {"Head", "HEAD"},   {"HEAD", "HEAD"},
      {"Options", "OPTIONS"}, {"OPTIONS", "OPTIONS"}};
  for (const auto& [k, v] : kVerbs)
    if (k == s) return v;
  return std::nullopt;
}

void add_client_endpoint(std::string_view verb, std::string_view url, TSNode call, NodeId scope,
                         GoParseState& st) {
  code_domain::UrlParts parts = code_domain::parse_url(url);
  // Without a path there is nothing to name the endpoint by, so such a URL is dropped without a
  // record.
  if (!parts.path) return;
  // Tree-sitter counts rows and columns from zero, and the record below counts both from one.
  TSPoint p = ts_node_start_point(call);
  code_domain::HttpEndpointCall rec{std::string(verb), *parts.path, std::string(st.path),
                                    uint64_t(p.row) + 1, uint64_t(p.column) + 1,
                                    graph::Confidence::Strong};
  code_domain::HttpEndpointExtras extras{std::nullopt, parts.host};
  code_domain::add_http_endpoint(st.repo, rec, extras, scope, st.out.nodes, st.out.edges,
                                 st.out.nav, st.endpoint_ids);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void http_client_step(TSNode call, const CallParts& c, NodeId scope, GoParseState& st) {
  TSNode args = c.args;
  if (!is(c.fn, K::selector_expression) || !has(args)) return;
  TSNode op = c.op, f = c.field;
  if (!is(op, K::identifier) || !has(f)) return;
  std::string_view pkg = txt(op, st.src), name = txt(f, st.src);
  if (pkg == "http" && (name == "NewRequestWithContext" || name == "NewRequest")) {
    // Keeps just the string literals, in order. A leading context argument falls out by itself,
    // which lets both functions share this code: ("GET", "/a", nil) gives GET and /a. With
    // http.MethodGet as the verb only the URL is left, fewer than two values, and nothing is
    // recorded.
    std::vector<std::string_view> values;
    for (TSNode a : named(args))
      if (auto v = string_value(a, st.src)) values.push_back(*v);
    if (values.size() < 2) return;
    auto verb = http_verb(ascii_upper(values[0]));
    if (!verb) return;
    add_client_endpoint(*verb, values[1], call, scope, st);
    return;
  }
  auto verb = http_verb(name);
  if (!verb) return;
  // Any other receiver has to look like a client by its name, c or something ending in client in
  // any case. So apiClient.Get("/a") counts and cache.Get("k") does not.
  if (pkg != "http") {
    std::string low = ascii_lower(pkg);
    if (!(low == "c" || low.ends_with("client"))) return;
    // A name the file assigns a router or group is that router, whatever it is called.
    if (names_router(pkg, st)) return;
  }
  TSNode first = first_named(args);
  if (auto v = string_value(first, st.src)) add_client_endpoint(*verb, *v, call, scope, st);
}

// ---- GORM ----

std::optional<std::string> gorm_type_name(TSNode t, std::string_view src) {
  const Fields& F = fields();
  // Peels slices and pointers until a named type is left: []*models.User goes through slice,
  // pointer and qualified type and ends as User, without its package. A map or another unnamed
  // type gives nullopt.
  while (true) {
    std::string_view k = code::kind(t);
    if (k == "slice_type") t = fld(t, F.element);
    else if (k == "pointer_type") t = first_named(t);
    else break;
    if (!has(t)) return std::nullopt;
  }
  std::string_view name;
  if (is(t, "qualified_type")) name = txt(fld(t, F.name), src);
  else if (is(t, "type_identifier")) name = txt(t, src);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Reads the model from forms that spell out its type: new(User), User{}, &User{} and &[]User{} all
// give User. A variable such as &user gives nullopt, because its type cannot be seen in the
// argument.
std::optional<std::string> gorm_model_name(TSNode arg, std::string_view src) {
  const Fields& F = fields();
  if (is(arg, K::call_expression)) {
    TSNode fn = fld(arg, F.function);
    if (!is(fn, K::identifier) || txt(fn, src) != "new") return std::nullopt;
    TSNode a = first_named(fld(arg, F.arguments));
    if (!has(a)) return std::nullopt;
    if (is(a, K::identifier)) {
      std::string_view t = txt(a, src);
      if (t.empty()) return std::nullopt;
      return std::string(t);
    }
    if (is(a, K::selector_expression)) {
      std::string_view t = txt(fld(a, F.field), src);
      if (t.empty()) return std::nullopt;
      return std::string(t);
    }
    return gorm_type_name(a, src);
  }
  if (is(arg, K::unary_expression)) {
    TSNode op = fld(arg, F.op);
    if (!has(op) || txt(op, src) != "&") return std::nullopt;
    arg = fld(arg, F.operand);
    if (!has(arg)) return std::nullopt;
  }
  if (!is(arg, K::composite_literal)) return std::nullopt;
  TSNode t = fld(arg, F.type);
  if (!has(t)) return std::nullopt;
  return gorm_type_name(t, src);
}

// Takes the first word and then the part after its last dot, so "public.users AS u" becomes
// public.users and then users. A part with other characters, as in "(?) AS x", is refused, as are
// a few SQL words and a first word of more than 128 bytes.
std::optional<std::string> gorm_table_name(std::string_view text) {
  auto words = split_ws(text);
  std::string_view piece;
  for (auto w : words)
    if (!w.empty()) {
      piece = w;
      break;
    }
  if (piece.empty() || piece.size() > 128) return std::nullopt;
  size_t dot = piece.rfind('.');
  std::string_view part = dot == std::string_view::npos ? piece : piece.substr(dot + 1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return std::nullopt;
  }
  static constexpr std::string_view kSqlWords[] = {"OR",    "IF",    "AND",    "NULL",  "TRUE",
                                                   "WHERE", "FALSE", "SELECT", "EXISTS"};
  std::string up = ascii_upper(part);
  if (std::find(std::begin(kSqlWords), std::end(kSqlWords), up) != std::end(kSqlWords))
    return std::nullopt;
  return std::string(part);
}

void gorm_access(const std::string& name, NodeId scope, GoParseState& st) {
  std::string qname = data_entity_qname("sql", name);
  NodeId eid = graph::node_id(st.repo, graph::NodeKind::DATA_ENTITY, qname);
  // The insert reports whether this scope already reaches the entity, which keeps one edge per
  // pair. Another scope using the same entity pushes its own node with the same id.
  if (!st.gorm_access_pairs.insert({scope, eid}).second) return;
  st.out.nodes.push_back(graph::Node{eid, st.repo, graph::Confidence::Medium, {}});
  graph::define(st.out.nav, eid, name, qname, graph::NodeKind::DATA_ENTITY, std::nullopt);
  add_edge(st.out, scope, eid, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium);
}

// Goes by the method name and the form of the argument, not by the type of the receiver.
// db.First(&User{}, 1) therefore gives User, and db.Find(&users) gives nothing. Table names and
// model names go into separate sets, but both become entities through gorm_access.
void gorm_step(const CallParts& c, NodeId scope, GoParseState& st) {
  TSNode args = c.args;
  if (!is(c.fn, K::selector_expression) || !has(args)) return;
  TSNode f = c.field;
  if (!has(f)) return;
  std::string_view method = txt(f, st.src);
  static constexpr std::string_view kFirstArg[] = {
      "Model", "First", "Save", "Last", "Take", "Find", "Create", "Delete", "Updates",
      "FirstOrInit", "FirstOrCreate"};
  std::vector<std::string> models;
  if (method == "Table") {
    TSNode a = first_named_non_comment(args);
    if (auto v = string_value(a, st.src))
      if (auto t = gorm_table_name(*v)) {
        gorm_access(*t, scope, st);
        st.gorm_tables.insert(*t);
      }
    return;
  }
  if (method == "AutoMigrate") {
    // AutoMigrate takes a list of models, so every argument is read; for the methods in kFirstArg
    // only the first one is, as the rest are conditions or values.
    for (TSNode a : named(args))
      if (!is(a, K::comment))
        if (auto m = gorm_model_name(a, st.src)) models.push_back(std::move(*m));
  } else if (std::find(std::begin(kFirstArg), std::end(kFirstArg), method) != std::end(kFirstArg)) {
    if (auto m = gorm_model_name(first_named_non_comment(args), st.src))
      models.push_back(std::move(*m));
  } else {
    return;
  }
  for (const auto& m : models) {
    gorm_access(m, scope, st);
    st.gorm_models.insert(m);
  }
}

// ---- dependency injection ----

std::optional<graph::CallQualifier> provider_qualifier(TSNode a, const GoParseState& st) {
  // Names the function behind a provider argument. NewRepo is taken as it stands;
  // fx.Annotate(NewRepo, opts) is unwrapped in the first round, and its first argument is read as
  // a name in the second. Other calls and function literals give nullopt.
  const Fields& F = fields();
  // Annotate wraps a provider once; a wrapper of a wrapper is not followed.
  for (int hop = 0; hop < 2; ++hop) {
    if (is(a, K::identifier)) return graph::QBare{std::string(txt(a, st.src))};
    if (is(a, K::selector_expression)) {
      TSNode op = fld(a, F.operand), f = fld(a, F.field);
      if (!is(op, K::identifier) || !has(f)) return std::nullopt;
      return graph::QAttribute{std::string(txt(op, st.src)), std::string(txt(f, st.src))};
    }
    if (!is(a, K::call_expression) || hop > 0) return std::nullopt;
    TSNode fn = fld(a, F.function);
    if (!is(fn, K::selector_expression)) return std::nullopt;
    TSNode op = fld(fn, F.operand), f = fld(fn, F.field);
    if (!has(op) || !has(f)) return std::nullopt;
    // The lookup uses the name under which the package is known in this file, so an import alias
    // works. An operand that is no plain name simply finds no entry.
    auto it = st.di_packages.find(std::string(txt(op, st.src)));
    if (it == st.di_packages.end() || it->second != DiFramework::Fx || txt(f, st.src) != "Annotate")
      return std::nullopt;
    TSNode args = fld(a, F.arguments);
    if (!has(args)) return std::nullopt;
    TSNode first = first_named(args);
    if (!has(first) || is(first, K::call_expression)) return std::nullopt;
    a = first;
  }
  return std::nullopt;
}

// Makes a qualifier usable as a set key. The leading digit is the variant's index, which keeps a
// bare Run apart from a self method Run, and the separator keeps base ab with name c apart from
// base a with name bc.
std::string qualifier_key(const graph::CallQualifier& q) {
  std::string key(1, static_cast<char>('0' + q.index()));
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (requires { v.base; }) key += v.base, key += '\x1f';
        if constexpr (requires { v.receiver; }) key += v.receiver, key += '\x1f';
        (void)sizeof(T);
        key += v.name;
      },
      q);
  return key;
}

void di_step(const CallParts& c, NodeId scope, GoParseState& st) {
  if (!is(c.fn, K::selector_expression)) return;
  TSNode op = c.op, f = c.field;
  if (!is(op, K::identifier) || !has(f)) return;
  std::string pkg(txt(op, st.src));
  std::string_view method = txt(f, st.src);
  bool di_call = false;
  auto it = st.di_packages.find(pkg);
  bool provide_names = method == "Invoke" || method == "Provide" || method == "Decorate";
  // A receiver that is a known package is judged by its framework's own method names, and the
  // other branch is not tried for it.
  if (it != st.di_packages.end()) {
    if (it->second == DiFramework::Wire) di_call = method == "Build" || method == "NewSet";
    else if (it->second == DiFramework::Fx) di_call = provide_names;
  } else {
    // Dig's methods are called on a container variable, whose type is not known here. So once the
    // file uses dig, Provide, Invoke or Decorate on any plain name that is not a listed package
    // counts.
    bool any_dig = std::any_of(st.di_packages.begin(), st.di_packages.end(),
                               [](const auto& e) { return e.second == DiFramework::Dig; });
    di_call = any_dig && provide_names;
  }
  if (!di_call) return;
  TSNode args = c.args;
  if (!has(args)) return;
  for (TSNode a : named(args)) {
    auto q = provider_qualifier(a, st);
    if (!q) continue;
    // A provider counts once per scope. The check comes before the counter and the reference, so
    // both stay in step when the same name is passed twice.
    if (!st.injects_seen.insert({scope, qualifier_key(*q)}).second) continue;
    count_injection(st.out.report, InjectionShape::GO_PROVIDER);
    st.out.unresolved.push_back(graph::UnresolvedRef{scope, *st.module_id, std::move(*q),
                                                     graph::EdgeCategory::INJECTS,
                                                     row_of(a)});
  }
}

}  // namespace

std::optional<std::string> receiver_text(TSNode n, std::string_view src,
                                         const std::optional<std::string>& recv) {
  return receiver_text_at(n, src, recv, 0);
}

// Runs the steps over the sites in source order. Function literals are only collected in literals,
// for walk_literal_bodies to process later. The sites are read straight from their list, so
// nothing may clear or extend that list while this loop runs.
void site_steps(const SiteSpan& sites, NodeId scope, const std::optional<std::string>& recv,
                GoParseState& st, std::vector<TSNode>& literals) {
  for (const Site& s : sites.sites()) {
    local_type_step(s.node, s.kind, scope, recv, st);
    if (s.kind == K::call_expression) {
      const CallParts& c = sites.call(s);
      call_site_step(s.node, c, scope, recv, st);
      http_client_step(s.node, c, scope, st);
      // The step recognises common method names such as Find or Save without knowing the receiver,
      // so it runs only in files that import GORM.
      if (st.gorm_imported) gorm_step(c, scope, st);
      // di_step dereferences module_id when it adds a reference, so the test for it must stay in
      // this condition.
      if (st.module_id && !st.di_packages.empty()) di_step(c, scope, st);
    } else if (s.kind == K::func_literal) {
      literals.push_back(s.node);
    }
  }
}

void record_param_locals(TSNode params, NodeId owner, GoParseState& st) {
  const Fields& F = fields();
  for (TSNode p : named(params)) {
    if (is(p, "parameter_declaration")) {
      TSNode t = fld(p, F.type);
      std::string text = has(t) ? named_or_empty(t, st) : std::string();
      for (TSNode nm : all_of_field(p, F.name)) record_local(st, owner, txt(nm, st.src), text);
    } else if (is(p, "variadic_parameter_declaration")) {
      // Inside the function a parameter xs ...T is a slice of T. Recording T would give xs the
      // methods of its elements, so it gets an empty type.
      for (TSNode nm : all_of_field(p, F.name)) record_local(st, owner, txt(nm, st.src), "");
    }
  }
}

// Walks the bodies of function literals, nested ones included, on behalf of the enclosing scope,
// which becomes the owner of their parameters, locals and calls. Returns the number of bodies
// entered and of call sites added. The list is taken by value because it serves as the work queue.
std::pair<uint64_t, uint64_t> walk_literal_bodies(std::vector<TSNode> literals, NodeId scope,
                                                  const std::optional<std::string>& recv,
                                                  GoParseState& st) {
  const Fields& F = fields();
  size_t before = st.out.calls.size();
  uint64_t bodies = 0;
  for (size_t i = 0; i < literals.size(); ++i) {  // the list grows at its back: a queue
    // The node is copied by index because site_steps may append nested literals to the same vector
    // and move its elements; a reference or an iterator would dangle.
    TSNode lit = literals[i];
    // A literal whose start byte is in literal_handlers is left out here and only counted;
    // entering it would also record its calls under this scope.
    if (st.literal_handlers.count(ts_node_start_byte(lit))) {
      ++st.literal_bodies_skipped;
      continue;
    }
    record_param_locals(fld(lit, F.parameters), scope, st);
    ++bodies;
    TSNode body = fld(lit, F.body);
    if (has(body)) {
      // Each round reuses the same scratch list, so any range that a caller still holds into
      // literal_scratch must be finished with before this function is called.
      st.literal_scratch.clear();
      site_steps(collect_sites(body, false, TSNode{}, st.literal_scratch, st.walk), scope, recv,
                 st, literals);
    }
  }
  return {bodies, st.out.calls.size() - before};
}

void package_value_spec(TSNode spec, GoParseState& st) {
  const Fields& F = fields();
  std::vector<std::string_view> names;
  // The names are the leading identifiers of the spec. The loop stops at the type or the value
  // list, so nothing from those can be taken for a name.
  for (TSNode c : named(spec)) {
    if (!is(c, K::identifier)) break;
    names.push_back(txt(c, st.src));
  }
  if (names.empty()) return;
  NodeId module = *st.module_id;
  bool is_var = is(spec, K::var_spec);
  TSNode value = fld(spec, F.value);
  std::vector<TSNode> values = has(value) ? named(value) : std::vector<TSNode>{};
  if (is_var) {
    TSNode t = fld(spec, F.type);
    // A written type applies to every name; otherwise names and values pair up as in
    // record_paired_locals. Constants skip this step, so only variables get a type fact on the
    // module.
    for (size_t i = 0; i < names.size(); ++i) {
      std::string text;
      if (has(t)) {
        text = named_type_text(t, st.src).value_or(std::string());
      } else if (values.size() == names.size() || (values.size() == 1 && i == 0)) {
        text = expr_type_text(values.size() == names.size() ? values[i] : values[0], std::nullopt, st);
      }
      record_local(st, module, names[i], text);
    }
  }
  // A value becomes a node only if it is documented or its initialiser is more than one plain
  // literal. So const N = 3 and var x int are skipped without a comment, var db = open() is kept,
  // and a doc comment is enough to keep any of them.
  bool earns = false;
  if (decl_doc(spec, st)) {
    earns = true;
  } else if (has(value)) {
    static constexpr std::string_view kLiterals[] = {
        "nil", "true", "false", "iota", "int_literal", "float_literal", "imaginary_literal",
        "rune_literal", "raw_string_literal", "interpreted_string_literal"};
    earns = !(values.size() == 1 && std::find(std::begin(kLiterals), std::end(kLiterals),
                                              code::kind(values[0])) != std::end(kLiterals));
  }
  if (!earns) return;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string qname = std::string(st.module) + "::" + std::string(names[i]);
    NodeId id = add_node(st.out, st.repo, graph::NodeKind::STATE_VAR, names[i], qname, module,
                         decl_cells(spec, st));
    add_edge(st.out, module, id, graph::EdgeCategory::DEFINES);
    // Calls belong to the variable at the same position. In var a, b = f() the call is recorded
    // under a, and b has a node but no walk of its own.
    if (!is_var || i >= values.size()) continue;
    size_t before = st.out.calls.size();
    std::vector<TSNode> literals;
    st.literal_scratch.clear();
    // The value is listed as a root because it may itself be the call or the function literal.
    // There is no receiver at package level, hence the nullopt.
    site_steps(collect_sites(values[i], true, TSNode{}, st.literal_scratch, st.walk), id,
               std::nullopt, st, literals);
    // Taken before the literal bodies are walked, since their calls go into the same list and are
    // counted apart.
    uint64_t direct = st.out.calls.size() - before;
    auto [bodies, lit_calls] = walk_literal_bodies(std::move(literals), id, std::nullopt, st);
    st.initialiser_calls += direct;
    st.initialiser_literal_bodies += bodies;
    st.initialiser_literal_calls += lit_calls;
    if (direct + bodies != 0) ++st.initialiser_vars;
  }
}

bool has_gorm_tag(TSNode n, std::string_view src) {
  const Fields& F = fields();
  bool found = false;
  preorder({n}, TSNode{}, [&](TSNode c, TSNode) {
    if (is(c, "field_declaration")) {
      TSNode tag = fld(c, F.tag);
      // Each field overwrites the result of the one before, which works because the walk stops at
      // the first match and no later field can reset it.
      found = has(tag) && txt(tag, src).find("gorm:\"") != std::string_view::npos;
    }
    return found ? Walk::Stop : Walk::Descend;
  });
  return found;
}

// Turns func (User) TableName() string { return "users" } into an entity for User with the table
// users. Only the shape is tested here, not the method's name: no parameters, a string result, and
// one return of one literal. A body that computes the name is ignored.
void gorm_table_name_rule(TSNode method, std::string_view recv_type, GoParseState& st) {
  const Fields& F = fields();
  if (recv_type.empty() || !(st.gorm_imported || st.gorm_tagged)) return;
  TSNode params = fld(method, F.parameters), result = fld(method, F.result),
         body = fld(method, F.body);
  if (!has(params) || !has(result) || !has(body)) return;
  // The list has to have no named children at all, and the result must be written exactly as
  // string, so a named result does not pass.
  if (!named(params).empty() || txt(result, st.src) != "string") return;
  // The body must be one return of one string literal.
  TSNode list{};
  for (TSNode c : named(body))
    if (is(c, "statement_list")) {
      list = c;
      break;
    }
  if (!has(list)) return;
  // Comments between the braces do not count as statements, so a commented return still qualifies.
  std::vector<TSNode> stmts;
  for (TSNode c : named(list))
    if (!is(c, K::comment)) stmts.push_back(c);
  if (stmts.size() != 1 || !is(stmts[0], "return_statement")) return;
  TSNode el = first_named(stmts[0]);
  if (!is(el, K::expression_list)) return;
  auto vals = named(el);
  if (vals.size() != 1) return;
  auto v = string_value(vals[0], st.src);
  if (!v) return;
  std::string_view table = trim_ws(*v);
  if (table.empty()) return;
  // The id comes from the type name, just as in gorm_access, so this node and the accesses to User
  // share one id. The table name appears only in the cell, and the confidence is Strong where an
  // access gives Medium.
  std::string qname = data_entity_qname("sql", recv_type);
  NodeId id = graph::node_id(st.repo, graph::NodeKind::DATA_ENTITY, qname);
  st.out.nodes.push_back(graph::Node{id, st.repo, graph::Confidence::Strong,
                                     {table_cell_json(table, "gorm")}});
  graph::define(st.out.nav, id, recv_type, qname, graph::NodeKind::DATA_ENTITY, std::nullopt);
  st.gorm_models.insert(std::string(recv_type));
  ++st.gorm_table_cells;
}

}  // namespace vesk::parsers::code::go
