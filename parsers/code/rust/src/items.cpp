// The items walker: the item declarations of the file and of every inline `mod` body become
// nodes, edges and CodeNav entries; every fn and method body goes to the body readers. Also
// the type-name rules that turn a type node into a bare type name.
#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "rust.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/decl_cells.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::rust {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;
using TypeTable = std::unordered_map<std::string, NodeId>;

std::string item_qname(std::string_view container, std::string_view name) {
  std::string q(container);
  q += "::";
  q += name;
  return q;
}

std::string_view up_to_angle(std::string_view s) {
  size_t lt = s.find('<');
  return lt == std::string_view::npos ? s : s.substr(0, lt);
}

void read_fn_body(TSNode fn, NodeId id, std::string_view qname,
                  std::optional<std::string_view> self_type, std::string_view src,
                  std::string_view path, RepoId repo, RustParseState& st) {
  TSNode body = rs_field(fn, RsField::body);
  if (ts_node_is_null(body)) return;
  record_fn_locals(fn, body, src, id, self_type, st);
  walk_body_calls(body, src, id, qname, repo, path, st);
}

void add_type_item(TSNode item, const RustScope& scope, std::string_view src,
                   std::string_view path, RepoId repo, TypeTable& types, RustParseState& st) {
  TSNode name_node = rs_field(item, RsField::name);
  if (ts_node_is_null(name_node)) return;
  std::string_view k = kind(item);
  NodeKind nk = k == "struct_item" ? NodeKind::STRUCT
                : k == "enum_item" ? NodeKind::ENUM
                                   : NodeKind::INTERFACE;
  std::string_view name = rs_text(name_node, src);
  std::string qname = item_qname(scope.qname, name);
  NodeId id = add_node(st.out, repo, nk, name, qname, scope.id,
                       decl_cells(item, src, st.text, path));
  types[std::string(name)] = id;
  add_edge(st.out, scope.id, id, EdgeCategory::DEFINES);
  TSNode body = rs_field(item, RsField::body);
  if (ts_node_is_null(body)) return;
  if (nk == NodeKind::STRUCT) {
    if (!is_kind(body, "field_declaration_list")) return;
    for (TSNode f : named_children(body)) {
      if (!is_kind(f, "field_declaration")) continue;
      TSNode fname = rs_field(f, RsField::name), ftype = rs_field(f, RsField::type);
      if (ts_node_is_null(fname) || ts_node_is_null(ftype)) continue;
      auto t = type_name_of(ftype, src, std::nullopt);
      if (!t) continue;
      // The first type written for a field name stays.
      std::string field(rs_text(fname, src));
      auto& members = st.out.nav.member_types[id];
      if (!field.empty() && !members.contains(field)) members.emplace(std::move(field), *t);
    }
  } else if (nk == NodeKind::INTERFACE) {
    // A default method (one with a body) is code of the trait's own: a METHOD under it, its
    // body read as an impl method's is. Signatures alone make nothing.
    for (TSNode m : named_children_through_errors(body)) {
      if (!is_kind(m, "function_item")) continue;
      TSNode mname = rs_field(m, RsField::name);
      if (ts_node_is_null(mname) || ts_node_is_null(rs_field(m, RsField::body))) continue;
      std::string_view mn = rs_text(mname, src);
      std::string mq = item_qname(qname, mn);
      NodeId mid = add_node(st.out, repo, NodeKind::METHOD, mn, mq, id,
                            decl_cells(m, src, st.text, path));
      add_edge(st.out, id, mid, EdgeCategory::DEFINES);
      read_fn_body(m, mid, mq, name, src, path, repo, st);
    }
  } else if (nk == NodeKind::ENUM) {
    for (TSNode v : named_children(body)) {
      if (!is_kind(v, "enum_variant")) continue;
      TSNode vname = rs_field(v, RsField::name);
      if (ts_node_is_null(vname)) continue;
      std::string_view vn = rs_text(vname, src);
      NodeId vid = add_node(st.out, repo, NodeKind::ATTRIBUTE, vn, item_qname(qname, vn), id,
                            decl_cells(v, src, st.text, path));
      add_edge(st.out, id, vid, EdgeCategory::HAS_ATTRIBUTE);
    }
  }
}

// An impl's trait as written, blanks left out (`From < A >` gives From<A>).
std::string trait_text(TSNode trait, std::string_view src) {
  std::string out;
  for (char ch : rs_text(trait, src))
    if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r') out += ch;
  return out;
}

// The names an item's own generic parameters take (`impl<T: Buf> Buf for Take<T>` gives T).
bool is_generic_param(TSNode item, std::string_view name, std::string_view src) {
  TSNode params = rs_field(item, RsField::type_parameters);
  if (ts_node_is_null(params)) return false;
  for (TSNode p : named_children(params)) {
    TSNode n = rs_field(p, RsField::name);
    if (!ts_node_is_null(n) && rs_text(n, src) == name) return true;
  }
  return false;
}

// The type a trait impl is for, by its bare name (`impl Buf for crate::Bytes` gives Bytes, `for
// &'a Chunk` gives Chunk); none for a generic parameter, a slice or any other unnamed form.
std::optional<std::string> impl_self_name(TSNode impl, TSNode type, std::string_view src) {
  while (is_kind(type, "reference_type")) type = rs_field(type, RsField::type);
  std::string_view k = kind(type);
  std::string name;
  if (k == "type_identifier") {
    name = rs_text(type, src);
  } else if (k == "scoped_type_identifier") {
    name = rs_text(rs_field(type, RsField::name), src);
  } else if (k == "generic_type") {
    name = last_path_segment(rs_text(rs_field(type, RsField::type), src));
  } else {
    return std::nullopt;
  }
  if (name == "Self" || is_generic_param(impl, name, src)) return std::nullopt;
  return keep_type_name(name, std::nullopt);
}

// A trait impl, kept for the graph pass, which resolves the trait's path across files: a call on
// the type reaches the trait's default methods the impl does not define. The reference is from
// the impl's owner and reads as {base: the type's name, name: the trait's path as written}; the
// pass consumes every such reference, so none reaches the reference binders.
void record_trait_impl(TSNode impl, TSNode type, TSNode trait, NodeId owner, std::string_view src,
                       RustParseState& st) {
  if (!st.module) return;
  auto self_name = impl_self_name(impl, type, src);
  if (!self_name) return;
  std::string trait_path = trait_text(trait, src);
  if (trait_path.empty()) return;
  st.out.unresolved.push_back(graph::UnresolvedRef{
      owner, *st.module, graph::QAttribute{std::move(*self_name), std::move(trait_path)},
      EdgeCategory::IMPLEMENTS, rs_row(impl)});
}

TSNode peel_references(TSNode type) {
  while (is_kind(type, "reference_type")) type = rs_field(type, RsField::type);
  return type;
}

// The generic parameter a blanket impl is for (`impl<R: Rng> Ext for R`, `for &G`), if it is one.
std::optional<std::string_view> blanket_parameter(TSNode impl, TSNode type, std::string_view src) {
  type = peel_references(type);
  if (!is_kind(type, "type_identifier")) return std::nullopt;
  std::string_view name = rs_text(type, src);
  if (!is_generic_param(impl, name, src)) return std::nullopt;
  return name;
}

// A blanket impl gives its methods, and its trait's defaults, to every type its parameter's
// bound admits. Kept for the graph pass as references reading {receiver: the bound's path, then
// "+" and each bound beside it that does not count, and "+&" for an impl for a reference, name:
// the trait's path}: one from the impl's container, one from each of its methods, all at the
// impl's row, which ties them together. A parameter bounded by no single trait admits types the
// build cannot name: nothing is kept, and false says so.
bool record_blanket_impl(TSNode impl, std::string_view param, TSNode trait,
                         const RustScope& scope, std::string_view src, RustParseState& st,
                         std::span<const NodeId> methods) {
  if (!st.module) return false;
  GenericBounds bounds = item_generic_bounds(impl, src);
  auto b = bounds.find(std::string(param));
  if (b == bounds.end() || b->second.traits.size() != 1) return false;
  std::string trait_path = trait_text(trait, src);
  if (trait_path.empty()) return false;
  std::string bound = b->second.traits.front();
  for (const std::string& other : b->second.beside) bound += "+" + other;
  // For a reference (`for &G`), the reference is what implements the trait.
  if (TSNode type = rs_field(impl, RsField::type); !ts_node_eq(type, peel_references(type))) bound += "+&";
  // Then "|Assoc:Trait" for each bound on its associated types, which the graph pass checks
  // against the associated types of each type the bound admits.
  for (const std::string& p : b->second.projections) bound += "|" + p;
  auto keep = [&](NodeId from) {
    st.out.unresolved.push_back(graph::UnresolvedRef{from, *st.module, graph::QComplexReceiver{bound, trait_path},
                                                     EdgeCategory::IMPLEMENTS, rs_row(impl)});
  };
  keep(scope.id);
  for (NodeId m : methods) keep(m);
  return true;
}

// The associated types a trait impl of a type of the file fixes to a type it names (`type
// Response = Stream;`, `= ()`, `= &'static str`), kept on the type as member types named
// "{trait}::{name}" (`Service::Response`) with the type's bare name: a blanket impl bounding an
// associated type (`C::Response: AsyncRead`) is checked against them in the graph pass. One
// standing for a parameter of the impl or a projection (`= S::Response`, `= T`) names no type.
void record_associated_types(TSNode impl, TSNode trait, NodeId owner, std::string_view src,
                             RustParseState& st) {
  TSNode body = rs_field(impl, RsField::body);
  const std::string trait_name = last_path_segment(up_to_angle(rs_text(trait, src)));
  if (ts_node_is_null(body) || trait_name.empty()) return;
  for (TSNode item : named_children(body)) {
    if (!is_kind(item, "type_item")) continue;
    const std::string_view name = rs_text(rs_field(item, RsField::name), src);
    TSNode type = peel_references(rs_field(item, RsField::type));
    std::string_view k = kind(type), text;
    if (k == "unit_type" || k == "primitive_type") {
      text = rs_text(type, src);
    } else if (k == "type_identifier" || k == "generic_type" || k == "scoped_type_identifier") {
      text = up_to_angle(rs_text(type, src));
      const std::string_view head = text.substr(0, text.find("::"));
      if (head == "Self" || is_generic_param(impl, head, src)) continue;
    }
    if (name.empty() || text.empty()) continue;
    graph::add_member_type(st.out.nav, owner, trait_name + "::" + std::string(name), text);
  }
}

void add_impl(TSNode impl, const RustScope& scope, std::string_view src, std::string_view path,
              RepoId repo, const TypeTable& types, RustParseState& st) {
  TSNode type = rs_field(impl, RsField::type);
  if (ts_node_is_null(type)) return;
  std::string base(up_to_angle(rs_text(type, src)));
  auto owner_it = types.find(base);
  const NodeId owner = owner_it != types.end() ? owner_it->second : scope.id;
  std::optional<std::string> self_type = type_name_of(type, src, std::nullopt);
  TSNode trait = rs_field(impl, RsField::trait);
  std::optional<std::string_view> blanket;
  auto trait_here = types.end();
  if (!ts_node_is_null(trait)) {
    blanket = blanket_parameter(impl, type, src);
    // A blanket impl's container implements nothing: the types its bound admits do.
    trait_here = types.find(std::string(up_to_angle(rs_text(trait, src))));
    if (trait_here != types.end() && !blanket) add_edge(st.out, owner, trait_here->second, EdgeCategory::IMPLEMENTS);
    record_trait_impl(impl, type, trait, owner, src, st);
    if (!blanket && owner != scope.id) record_associated_types(impl, trait, owner, src, st);
  }
  std::vector<NodeId> methods;
  TSNode body = rs_field(impl, RsField::body);
  std::optional<std::string_view> self_view;
  if (self_type) self_view = *self_type;
  for (TSNode m : ts_node_is_null(body) ? std::vector<TSNode>{} : named_children_through_errors(body)) {
    if (!is_kind(m, "function_item")) continue;
    TSNode mname = rs_field(m, RsField::name);
    if (ts_node_is_null(mname)) continue;
    std::string_view name = rs_text(mname, src);
    std::string qname = item_qname(item_qname(scope.qname, base), name);
    // A second impl of one type giving a method of a name already given (`impl From<A> for
    // T` and `impl From<B> for T`) is another method: named with its trait after " @".
    if (!ts_node_is_null(trait) &&
        st.out.nav.qnames.contains(graph::node_id(repo, NodeKind::METHOD, qname))) {
      qname += " @" + trait_text(trait, src);
    }
    NodeId id = add_node(st.out, repo, NodeKind::METHOD, name, qname, owner,
                         decl_cells(m, src, st.text, path));
    add_edge(st.out, owner, id, EdgeCategory::DEFINES);
    read_fn_body(m, id, qname, self_view, src, path, repo, st);
    methods.push_back(id);
  }
  // A blanket impl the graph pass cannot read (no single bound) admits types the build cannot
  // name: its container answers for it, so the trait is never read as implemented by nothing.
  if (blanket && !record_blanket_impl(impl, *blanket, trait, scope, src, st, methods) && trait_here != types.end())
    add_edge(st.out, owner, trait_here->second, EdgeCategory::IMPLEMENTS);
}

// The handler of an attribute route is the function the attribute stands on: the next
// function item, past further attributes and comments; without one, the container.
NodeId attribute_route_handler(TSNode attr, const RustScope& scope, std::string_view src,
                               RepoId repo) {
  for (TSNode n = ts_node_next_named_sibling(attr); !ts_node_is_null(n);
       n = ts_node_next_named_sibling(n)) {
    std::string_view k = kind(n);
    if (k == "attribute_item" || k == "line_comment" || k == "block_comment") continue;
    if (k != "function_item") break;
    TSNode name = rs_field(n, RsField::name);
    if (ts_node_is_null(name)) break;
    return graph::node_id(repo, NodeKind::FUNCTION, item_qname(scope.qname, rs_text(name, src)));
  }
  return scope.id;
}

void add_attribute_route(TSNode attr, const RustScope& scope, std::string_view src, RepoId repo,
                         RustParseState& st) {
  constexpr std::array<std::string_view, 7> kVerbs = {"get",   "post", "put",    "delete",
                                                      "patch", "head", "options"};
  std::string_view text = rs_text(attr, src);
  for (std::string_view verb : kVerbs) {
    std::string prefix = "#[" + std::string(verb) + "(\"";
    if (!text.starts_with(prefix)) continue;
    size_t quote = text.find('"', prefix.size());
    if (quote == std::string_view::npos) continue;
    std::string upper(verb);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    std::string label =
        code_domain::route_label(upper, text.substr(prefix.size(), quote - prefix.size()));
    NodeId route = add_node(st.out, repo, NodeKind::ROUTE, label, label, std::nullopt,
                            {graph::text_cell(graph::CellType::ROUTE_METHOD, upper)});
    add_edge(st.out, route, attribute_route_handler(attr, scope, src, repo),
             EdgeCategory::HANDLED_BY);
  }
}

bool plain_literal_value(TSNode item) {
  TSNode v = rs_field(item, RsField::value);
  if (ts_node_is_null(v)) return false;
  std::string_view k = kind(v);
  return k == "integer_literal" || k == "boolean_literal" || k == "string_literal" ||
         k == "float_literal";
}

// One container's walk, kept on an explicit stack so inline modules nest as deep as the input
// does without growing the thread's stack.
struct ItemsFrame {
  TSNode container;
  RustScope scope;
  TypeTable types;
  std::vector<TSNode> items;
  size_t next = 0;
};

// Macros whose body is item syntax, by the last segment of their path: pin-project's
// `pin_project! { #[pin] … }` declares the struct or enum its `impl`s stand beside.
constexpr std::string_view kItemMacros[] = {"pin_project"};

// Item macros inside item macros (`cfg_proto! { cfg_feature! { … } }`) are read this deep.
constexpr int kMaxItemMacroNesting = 8;

// How an item macro's braces hold items: a macro known to take item syntax (its body is read
// as far as it parses), `cfg_if! { if #[cfg(…)] { … } else { … } }` (each branch's braces read
// whole or not at all), or any other (its body read whole or not at all).
enum class ItemMacroKind : uint8_t { Known, CfgBranches, Other };

struct ItemMacro {
  TSNode tree;
  ItemMacroKind kind = ItemMacroKind::Other;
};

bool brace_tree(TSNode t) {
  return is_kind(t, "token_tree") && ts_node_child_count(t) >= 2 && kind(ts_node_child(t, 0)) == "{";
}

// An item macro invocation in item position, if `n` is one: `pin_project! { … }` (any path to
// it), `cfg_if! { … }`, or any `name! { … }` whose braces may hold items: a cfg gate the crate
// writes with its own `macro_rules!` (`cfg_feature! { #![feature = "http1"] pub(crate) use
// self::h1::Conn; }`) declares the items it is given.
std::optional<ItemMacro> item_macro_body(TSNode n, std::string_view src) {
  if (is_kind(n, "expression_statement") && ts_node_named_child_count(n) == 1) n = ts_node_named_child(n, 0);
  if (!is_kind(n, "macro_invocation")) return std::nullopt;
  auto tree = child_of_kind(n, "token_tree");
  if (!tree || !brace_tree(*tree)) return std::nullopt;
  const std::string tail = last_path_segment(rs_text(rs_field(n, RsField::macro), src));
  if (std::find(std::begin(kItemMacros), std::end(kItemMacros), tail) != std::end(kItemMacros))
    return ItemMacro{*tree, ItemMacroKind::Known};
  return ItemMacro{*tree, tail == "cfg_if" ? ItemMacroKind::CfgBranches : ItemMacroKind::Other};
}

// The inside of a brace token tree parsed again as items, in the file's re-parse budget.
std::optional<TSNode> reparse_braces(TSNode tree, std::string_view src, RustParseState& st) {
  const uint32_t begin = ts_node_start_byte(tree) + 1, end = ts_node_end_byte(tree) - 1;
  Reparse& rp = st.reparse;
  if (end <= begin || !rp.parser || rp.failed || rp.bytes_left < end - begin) return std::nullopt;
  rp.bytes_left -= end - begin;
  return parse_range(rp, src, begin, end, ts_node_start_point(tree).row);
}

bool whole_items(const std::optional<TSNode>& root) {
  return root && !ts_node_has_error(*root) && ts_node_named_child_count(*root) > 0;
}

// A container's items, those an item macro declares in the macro's place: its body, inside
// the delimiters, parsed again as items at their own positions in the file. A known item
// macro's body is read as far as it parses (what it could not read is counted as a loss);
// another macro's body, or a branch of `cfg_if!`, is items only when it reads whole as items,
// and the macro is left as before otherwise (a `lazy_static!`, a `bitflags!` or a tuple list
// takes other syntax).
std::vector<TSNode> container_items(TSNode container, std::string_view src, RustParseState& st) {
  std::vector<TSNode> out;
  // (node, depth) in source order: a macro's items take its place, their own macros opened
  // in turn.
  std::vector<std::pair<TSNode, int>> todo;
  auto push_reversed = [&](const std::vector<TSNode>& items, int depth) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) todo.emplace_back(*it, depth);
  };
  push_reversed(named_children_through_errors(container), 0);
  while (!todo.empty()) {
    auto [c, depth] = todo.back();
    todo.pop_back();
    auto m = depth < kMaxItemMacroNesting ? item_macro_body(c, src) : std::nullopt;
    if (!m) {
      out.push_back(c);
      continue;
    }
    if (m->kind == ItemMacroKind::Known) {
      if (ts_node_end_byte(m->tree) <= ts_node_start_byte(m->tree) + 2) continue;
      auto root = reparse_braces(m->tree, src, st);
      if (!root || ts_node_has_error(*root)) ++st.unread_item_macros;
      if (root) push_reversed(named_children_through_errors(*root), depth + 1);
      continue;
    }
    std::vector<TSNode> items;
    if (m->kind == ItemMacroKind::Other) {
      if (auto root = reparse_braces(m->tree, src, st); whole_items(root)) items = named_children(*root);
    } else {
      for (TSNode branch : named_children(m->tree))
        if (brace_tree(branch))
          if (auto root = reparse_braces(branch, src, st); whole_items(root))
            for (TSNode item : named_children(*root)) items.push_back(item);
    }
    if (items.empty()) out.push_back(c);
    else push_reversed(items, depth + 1);
  }
  return out;
}

ItemsFrame open_items_frame(TSNode container, RustScope scope, std::string_view src,
                            std::string_view path, RepoId repo, RustParseState& st) {
  ItemsFrame f{container, std::move(scope), {}, container_items(container, src, st), 0};
  for (TSNode c : f.items) {
    std::string_view k = kind(c);
    if (k == "struct_item" || k == "enum_item" || k == "trait_item")
      add_type_item(c, f.scope, src, path, repo, f.types, st);
  }
  return f;
}

}  // namespace

void walk_items(TSNode container, const RustScope& scope, std::string_view src,
                std::string_view path, RepoId repo, RustParseState& st) {
  std::vector<ItemsFrame> stack;
  stack.push_back(open_items_frame(container, scope, src, path, repo, st));
  while (!stack.empty()) {
    ItemsFrame& f = stack.back();
    if (f.next >= f.items.size()) {
      stack.pop_back();
      continue;
    }
    TSNode c = f.items[f.next++];
    std::string_view k = kind(c);
    if (k == "mod_item") {
      TSNode body = rs_field(c, RsField::body), name = rs_field(c, RsField::name);
      if (ts_node_is_null(body) || ts_node_is_null(name)) continue;
      if (stack.size() > kMaxScopeNesting) {
        ++st.deep_scopes;
        continue;
      }
      std::string_view n = rs_text(name, src);
      std::string qname = item_qname(f.scope.qname, n);
      std::vector<graph::Cell> cells{position_cell(c, path)};
      if (auto doc = doc_comment(c, src)) cells.push_back(doc_cell(*doc));
      NodeId id = add_node(st.out, repo, NodeKind::PACKAGE, n, qname, f.scope.id, std::move(cells));
      add_edge(st.out, f.scope.id, id, EdgeCategory::CONTAINS);
      // `f` is not used past this point: the push may move it.
      stack.push_back(open_items_frame(body, RustScope{std::move(qname), id}, src, path, repo, st));
    } else if (k == "impl_item") {
      add_impl(c, f.scope, src, path, repo, f.types, st);
    } else if (k == "function_item") {
      TSNode name = rs_field(c, RsField::name);
      if (ts_node_is_null(name)) continue;
      std::string_view n = rs_text(name, src);
      std::string qname = item_qname(f.scope.qname, n);
      NodeId id = add_node(st.out, repo, NodeKind::FUNCTION, n, qname, f.scope.id,
                           decl_cells(c, src, st.text, path));
      add_edge(st.out, f.scope.id, id, EdgeCategory::DEFINES);
      read_fn_body(c, id, qname, std::nullopt, src, path, repo, st);
    } else if (k == "const_item" || k == "static_item") {
      TSNode name = rs_field(c, RsField::name);
      if (ts_node_is_null(name)) continue;
      bool has_doc = doc_comment(c, src).has_value();
      if (!has_doc && plain_literal_value(c)) continue;
      std::string_view n = rs_text(name, src);
      NodeId id = add_node(st.out, repo, NodeKind::STATE_VAR, n, item_qname(f.scope.qname, n),
                           f.scope.id, decl_cells(c, src, st.text, path));
      add_edge(st.out, f.scope.id, id, EdgeCategory::DEFINES);
    } else if (k == "attribute_item") {
      add_attribute_route(c, f.scope, src, repo, st);
    } else if (k == "use_declaration") {
      TSNode arg = rs_field(c, RsField::argument);
      if (!ts_node_is_null(arg)) record_use_tree(arg, src, "", f.scope.qname, st);
    }
  }
}

std::optional<std::string> keep_type_name(std::string_view name,
                                          std::optional<std::string_view> self_type) {
  if (name.empty()) return std::nullopt;
  if (name == "Self") {
    if (self_type) return std::string(*self_type);
    return std::nullopt;
  }
  int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), at, static_cast<int32_t>(name.size()), c);
  if (c < 0 || !u_isupper(c)) return std::nullopt;
  constexpr std::string_view kWrappers[] = {"Vec",    "Mutex",   "Option",  "Result",  "RwLock",
                                            "HashMap", "HashSet", "RefCell", "BTreeMap"};
  for (std::string_view w : kWrappers)
    if (name == w) return std::nullopt;
  return std::string(name);
}

std::optional<TSNode> first_type_argument(TSNode type_arguments) {
  for (TSNode c : named_children(type_arguments)) {
    std::string_view k = kind(c);
    if (k != "lifetime" && k != "type_binding") return c;
  }
  return std::nullopt;
}

namespace {

// Bounds that name no methods a call could mean.
bool marker_bound(std::string_view name) {
  return name == "Send" || name == "Sync" || name == "Sized" || name == "Unpin" || name == "Copy";
}

// Std traits most types derive or implement: beside another bound, not what its calls mean.
bool derived_std_bound(std::string_view name) {
  constexpr std::string_view kDerived[] = {"Clone", "Debug",      "Default", "PartialEq", "Eq",
                                           "PartialOrd", "Ord",  "Hash",    "Display"};
  return std::find(std::begin(kDerived), std::end(kDerived), name) != std::end(kDerived);
}

// One parameter's bounds in source order, each trait once: (path as written, last segment).
using BoundList = std::vector<std::pair<std::string, std::string>>;

// Every other bound (a closure's `Fn(..)`, `for<'a> T<'a>`, a marker) goes to `beside` by its text.
void add_bounds(BoundList& out, std::vector<std::string>& beside, TSNode bounds, std::string_view src) {
  if (ts_node_is_null(bounds)) return;
  for (TSNode b : named_children(bounds)) {
    std::string_view k = kind(b);
    if (k == "lifetime" || k == "removed_trait_bound") continue;
    if (k != "type_identifier" && k != "scoped_type_identifier" && k != "generic_type") {
      beside.emplace_back(rs_text(b, src));
      continue;
    }
    std::string path(up_to_angle(rs_text(k == "generic_type" ? rs_field(b, RsField::type) : b, src)));
    std::string tail = last_path_segment(path);
    if (tail.empty()) continue;
    // An associated type the bound fixes (`Iterator<Item = Element>`) asks more than the trait.
    if (TSNode args = rs_field(b, RsField::type_arguments); k == "generic_type" && !ts_node_is_null(args))
      for (TSNode a : named_children(args))
        if (is_kind(a, "type_binding")) beside.emplace_back(rs_text(a, src));
    if (marker_bound(tail)) {
      beside.push_back(std::move(tail));
      continue;
    }
    bool seen = false;
    for (const auto& [p, t] : out) seen = seen || t == tail;
    if (!seen) out.emplace_back(std::move(path), std::move(tail));
  }
}

// The parameter whose associated type a where-clause bounds (`C` of `C::Response`, of
// `<C as Service<T>>::Error`), if the left side is such a path.
std::optional<std::string_view> projected_param(TSNode left, std::string_view src) {
  if (!is_kind(left, "scoped_type_identifier")) return std::nullopt;
  TSNode head = rs_field(left, RsField::path);
  while (is_kind(head, "scoped_identifier") || is_kind(head, "scoped_type_identifier"))
    head = rs_field(head, RsField::path);
  if (is_kind(head, "bracketed_type")) {
    const std::vector<TSNode> kids = named_children(head);
    head = kids.size() == 1 && is_kind(kids.front(), "qualified_type") ? rs_field(kids.front(), RsField::type)
                                                                       : TSNode{};
  }
  if (!is_kind(head, "identifier") && !is_kind(head, "type_identifier")) return std::nullopt;
  return rs_text(head, src);
}

GenericBound counted_bounds(const BoundList& bounds, std::vector<std::string> beside) {
  GenericBound all, own;
  for (const auto& [path, tail] : bounds) {
    all.traits.push_back(path);
    (derived_std_bound(tail) ? own.beside : own.traits).push_back(path);
  }
  GenericBound& out = own.traits.empty() ? all : own;
  out.beside.insert(out.beside.end(), beside.begin(), beside.end());
  return std::move(out);
}

}  // namespace

GenericBounds item_generic_bounds(TSNode item, std::string_view src) {
  struct Param {
    std::string name;
    BoundList bounds;
    std::vector<std::string> beside, projections;
  };
  std::vector<Param> params;
  auto find = [&](std::string_view name) -> Param* {
    for (Param& p : params)
      if (p.name == name) return &p;
    return nullptr;
  };
  TSNode tp = rs_field(item, RsField::type_parameters);
  if (!ts_node_is_null(tp))
    for (TSNode p : named_children(tp)) {
      if (!is_kind(p, "type_parameter")) continue;
      TSNode n = rs_field(p, RsField::name);
      if (ts_node_is_null(n)) continue;
      std::string_view name = rs_text(n, src);
      Param* param = find(name);
      if (!param) param = &params.emplace_back(Param{std::string(name), {}, {}, {}});
      add_bounds(param->bounds, param->beside, rs_field(p, RsField::bounds), src);
    }
  for (TSNode c : named_children(item)) {
    if (!is_kind(c, "where_clause")) continue;
    for (TSNode w : named_children(c)) {
      TSNode left = rs_field(w, RsField::left);
      if (!is_kind(w, "where_predicate")) continue;
      if (is_kind(left, "type_identifier")) {
        if (Param* param = find(rs_text(left, src)))
          add_bounds(param->bounds, param->beside, rs_field(w, RsField::bounds), src);
      } else if (auto projected = projected_param(left, src)) {
        // A bound on one of the parameter's associated types (`C::Response: AsyncRead`) asks
        // more of the parameter than its own bounds do.
        Param* param = find(*projected);
        TSNode bounds = rs_field(w, RsField::bounds);
        if (!param || ts_node_is_null(bounds)) continue;
        const std::string_view assoc = rs_text(rs_field(left, RsField::name), src);
        for (TSNode b : named_children(bounds)) {
          const std::string_view k = kind(b);
          if (k == "lifetime" || k == "removed_trait_bound") continue;
          const std::string_view path = up_to_angle(rs_text(k == "generic_type" ? rs_field(b, RsField::type) : b, src));
          if (assoc.empty() || path.empty() || path.find_first_of("|(") != std::string_view::npos) {
            param->beside.emplace_back(rs_text(w, src));  // a bound the graph pass cannot check
            break;
          }
          param->projections.push_back(std::string(assoc) + ":" + std::string(path));
        }
      }
    }
  }
  GenericBounds out;
  for (Param& p : params) {
    GenericBound b = counted_bounds(p.bounds, std::move(p.beside));
    b.projections = std::move(p.projections);
    out.emplace(std::move(p.name), std::move(b));
  }
  return out;
}

// A loop, not recursion: references and smart-pointer wrappers nest as deep as the input.
std::optional<std::string> type_name_of(TSNode type, std::string_view src,
                                        std::optional<std::string_view> self_type) {
  TSNode t = type;
  while (!ts_node_is_null(t)) {
    std::string_view k = kind(t);
    if (k == "generic_type") {
      std::string tail = last_path_segment(rs_text(rs_field(t, RsField::type), src));
      if (tail == "Rc" || tail == "Arc" || tail == "Box" || tail == "Cow") {
        TSNode args = rs_field(t, RsField::type_arguments);
        if (ts_node_is_null(args)) return std::nullopt;
        auto first = first_type_argument(args);
        if (!first) return std::nullopt;
        t = *first;
        continue;
      }
      return keep_type_name(tail, self_type);
    }
    if (k == "reference_type") {
      t = rs_field(t, RsField::type);
      continue;
    }
    if (k == "type_identifier") return keep_type_name(rs_text(t, src), self_type);
    if (k == "scoped_type_identifier") {
      TSNode name = rs_field(t, RsField::name);
      if (ts_node_is_null(name)) return std::nullopt;
      return keep_type_name(rs_text(name, src), self_type);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vesk::parsers::code::rust
