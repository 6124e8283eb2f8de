// The names a fn or method binds (parameters, lets, patterns, closure parameters), each with
// the bare type the source declares or implies, kept in the function's local-type map so the
// graph pass can type method calls on locals; and the initialiser rules that guess a type
// for a `let` without an annotation.
#include <unordered_map>

#include "rust.hpp"

namespace vesk::parsers::code::rust {
namespace {

std::optional<std::string> simple_binding_name(TSNode pat, std::string_view src) {
  std::string_view k = kind(pat);
  if (k == "identifier") return std::string(rs_text(pat, src));
  if (k == "mut_pattern" || k == "ref_pattern") {
    for (TSNode c : named_children(pat)) {
      if (is_kind(c, "mutable_specifier")) continue;
      if (is_kind(c, "identifier")) return std::string(rs_text(c, src));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool pattern_child_excluded(TSNode parent, TSNode child) {
  for (RsField f : {RsField::type, RsField::name, RsField::condition}) {
    TSNode x = rs_field(parent, f);
    if (ts_node_is_null(x) || !ts_node_eq(x, child)) continue;
    if (f == RsField::name && is_kind(parent, "field_pattern") &&
        is_kind(child, "shorthand_field_identifier"))
      return false;
    return true;
  }
  return false;
}

void record_pattern_bindings(TSNode pattern, std::string_view src, NodeId fn_id,
                             RustParseState& st) {
  std::vector<TSNode> stack{pattern};
  ReusableCursor cursor;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    if (k == "identifier" || k == "shorthand_field_identifier") {
      std::string_view t = rs_text(n, src);
      if (rust_starts_lower(t)) graph::add_local_type(st.out.nav, fn_id, t, "");
      continue;
    }
    if (k == "range_pattern" || k == "macro_invocation" || k == "scoped_identifier" ||
        k == "closure_expression" || k == "scoped_type_identifier")
      continue;
    rs_push_named_first_next(n, cursor, stack,
                             [&](TSNode c) { return !pattern_child_excluded(n, c); });
  }
}

// The generic parameters in force in a fn, each read as its traits (the bounds' last segments,
// joined by "+" where there are several: `T: Visitor + Read` gives Visitor+Read, for the graph
// pass to ask each): its own, then those of the impl or trait it is in.
using GenericTraits = std::unordered_map<std::string, std::string>;

GenericTraits generics_of(TSNode fn, std::string_view src) {
  GenericBounds own = item_generic_bounds(fn, src);
  TSNode list = ts_node_parent(fn);
  TSNode owner = ts_node_is_null(list) ? list : ts_node_parent(list);
  if (!ts_node_is_null(owner) && (is_kind(owner, "impl_item") || is_kind(owner, "trait_item")))
    for (auto& [name, bound] : item_generic_bounds(owner, src)) own.try_emplace(name, std::move(bound));
  GenericTraits out;
  for (auto& [name, bounds] : own) {
    std::string traits;
    for (const std::string& b : bounds.traits) {
      if (!traits.empty()) traits += '+';
      traits += last_path_segment(b);
    }
    out.emplace(name, std::move(traits));
  }
  return out;
}

bool pointer_wrapper(std::string_view name) { return name == "Box" || name == "Rc" || name == "Arc"; }

// A type named through a path (`proto::Conn`, `crate::db::Pool`) keeps the path as written, its
// blanks dropped, so the graph pass follows it (and the re-exports on the way) to the one item
// it names rather than to any namesake; `kept` is the name the type's last segment gives. A
// path with generic arguments or a qualified self (`<T as Tr>::X`) gives the name alone.
std::string typed_path(std::string_view path, std::string_view kept) {
  std::string out;
  out.reserve(path.size() + kept.size() + 2);
  for (char c : path) {
    if (c == '<' || c == '>') return std::string(kept);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  }
  if (out.empty() || out.starts_with("::") || out.ends_with(":")) return std::string(kept);
  return out + "::" + std::string(kept);
}

// The kept name of a type written `path::Name` (a `scoped_type_identifier`, bare or inside a
// generic type) with its path, else `name`.
std::string with_written_path(TSNode t, std::string_view src, std::string name) {
  if (name.empty()) return name;
  if (is_kind(t, "generic_type")) t = rs_field(t, RsField::type);
  if (ts_node_is_null(t) || !is_kind(t, "scoped_type_identifier")) return name;
  TSNode path = rs_field(t, RsField::path), last = rs_field(t, RsField::name);
  if (ts_node_is_null(path) || ts_node_is_null(last) || rs_text(last, src) != name) return name;
  return typed_path(rs_text(path, src), name);
}

// The type a parameter or annotated let declares: the bare type name, a generic parameter read
// as its one trait bound, and `impl Trait` or `dyn Trait` (behind a reference or a Box) as the
// trait.
std::string declared_type(TSNode type, std::string_view src, std::optional<std::string_view> self_type,
                          const GenericTraits& generics) {
  TSNode t = type;
  for (;;) {
    std::string_view k = kind(t);
    if (k == "reference_type") {
      t = rs_field(t, RsField::type);
    } else if (k == "bounded_type") {
      t = ts_node_named_child(t, 0);
    } else if (k == "abstract_type" || k == "dynamic_type") {
      return type_name_of(rs_field(t, RsField::trait), src, std::nullopt).value_or("");
    } else if (k == "generic_type" && pointer_wrapper(last_path_segment(rs_text(rs_field(t, RsField::type), src)))) {
      TSNode args = rs_field(t, RsField::type_arguments);
      auto first = ts_node_is_null(args) ? std::nullopt : first_type_argument(args);
      if (!first) return "";
      t = *first;
    } else {
      break;
    }
    if (ts_node_is_null(t)) return "";
  }
  std::string name = type_name_of(t, src, self_type).value_or("");
  // Only a name written as the parameter itself is the parameter (`Self` given as the impl's
  // type, `Vec<B>`'s element, are not).
  if (is_kind(t, "type_identifier"))
    if (auto g = generics.find(name); g != generics.end()) return g->second;
  return with_written_path(t, src, std::move(name));
}

void record_parameter(TSNode param, std::string_view src, NodeId fn_id,
                      std::optional<std::string_view> self_type, const GenericTraits& generics,
                      RustParseState& st) {
  TSNode pat = rs_field(param, RsField::pattern);
  if (ts_node_is_null(pat)) return;
  if (auto name = simple_binding_name(pat, src)) {
    TSNode type = rs_field(param, RsField::type);
    std::string t;
    if (!ts_node_is_null(type)) t = declared_type(type, src, self_type, generics);
    graph::add_local_type(st.out.nav, fn_id, *name, t);
  } else {
    record_pattern_bindings(pat, src, fn_id, st);
  }
}

void record_field_pattern(TSNode n, RsField field, std::string_view src, NodeId fn_id,
                          RustParseState& st) {
  TSNode pat = rs_field(n, field);
  if (!ts_node_is_null(pat)) record_pattern_bindings(pat, src, fn_id, st);
}

std::optional<std::string> self_field_path(TSNode n, std::string_view src) {
  if (!is_kind(n, "field_expression")) return std::nullopt;
  if (!is_kind(rs_field(n, RsField::value), "self")) return std::nullopt;
  return "self." + std::string(rs_text(rs_field(n, RsField::field), src));
}

std::string filtered_segment(std::string_view text, std::optional<std::string_view> self_type) {
  return keep_type_name(last_path_segment(text), self_type).value_or("");
}

// A constant's name is SHOUTED: two letters or more and none lower case. One capital and
// digits (`V1`) names a type as well as `Plain` does.
std::string unit_value_type(std::string_view name, std::optional<std::string_view> self_type) {
  size_t letters = 0;
  bool lower = false;
  for (char c : name) {
    lower = lower || (c >= 'a' && c <= 'z');
    letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  if (letters > 1 && !lower) return "";
  return keep_type_name(name, self_type).value_or("");
}

}  // namespace

void record_fn_locals(TSNode fn, TSNode body, std::string_view src, NodeId fn_id,
                      std::optional<std::string_view> self_type, RustParseState& st) {
  const GenericTraits generics = generics_of(fn, src);
  TSNode params = rs_field(fn, RsField::parameters);
  if (!ts_node_is_null(params))
    for (TSNode p : named_children(params))
      if (is_kind(p, "parameter")) record_parameter(p, src, fn_id, self_type, generics, st);
  std::vector<TSNode> stack{body};
  ReusableCursor cursor;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    if (k == "parameter") {
      record_parameter(n, src, fn_id, self_type, generics, st);
    } else if (k == "match_arm" || k == "let_condition" || k == "for_expression") {
      record_field_pattern(n, RsField::pattern, src, fn_id, st);
    } else if (k == "let_declaration") {
      TSNode pat = rs_field(n, RsField::pattern);
      if (!ts_node_is_null(pat)) {
        if (auto name = simple_binding_name(pat, src)) {
          TSNode type = rs_field(n, RsField::type), value = rs_field(n, RsField::value);
          std::string t;
          if (!ts_node_is_null(type))
            t = declared_type(type, src, self_type, generics);
          else if (!ts_node_is_null(value))
            t = infer_expr_type(value, src, fn_id, self_type, st);
          graph::add_local_type(st.out.nav, fn_id, *name, t);
        } else {
          record_pattern_bindings(pat, src, fn_id, st);
        }
      }
    } else if (k == "closure_parameters") {
      for (TSNode c : named_children(n))
        if (!is_kind(c, "parameter")) record_pattern_bindings(c, src, fn_id, st);
    }
    rs_push_named_first_next(n, cursor, stack, [](TSNode c) {
      std::string_view ck = kind(c);
      return !(ck == "mod_item" || ck == "impl_item" || ck == "trait_item" ||
               ck == "function_item" || ck == "function_type" ||
               ck == "function_signature_item");
    });
  }
}

// A loop over the expression: references and wrapper constructors (`&Arc::new(..)`) nest as
// deep as the input.
std::string infer_expr_type(TSNode expr, std::string_view src, NodeId fn_id,
                            std::optional<std::string_view> self_type, RustParseState& st) {
  TSNode e = expr;
  while (!ts_node_is_null(e)) {
    std::string_view k = kind(e);
    if (k == "identifier") {
      std::string_view name = rs_text(e, src);
      auto fn = st.out.nav.local_types.find(fn_id);
      if (fn != st.out.nav.local_types.end())
        if (auto it = fn->second.find(std::string(name)); it != fn->second.end()) return it->second;
      // No local of that name: a type-cased name is a unit struct's value (`let v = V;`); a
      // constant's SHOUTED name is no type.
      return unit_value_type(name, self_type);
    }
    if (k == "field_expression") return self_field_path(e, src).value_or("");
    if (k == "reference_expression") {
      e = rs_field(e, RsField::value);
      continue;
    }
    if (k == "scoped_identifier") {
      auto v = enum_variant_path(e, src);
      return v ? filtered_segment(v->first, self_type) : "";
    }
    if (k == "struct_expression") {
      TSNode name = rs_field(e, RsField::name);
      if (ts_node_is_null(name)) return "";
      if (auto v = enum_variant_path(name, src)) return filtered_segment(v->first, self_type);
      return with_written_path(name, src, filtered_segment(rs_text(name, src), self_type));
    }
    if (k != "call_expression") return "";
    TSNode f = rs_field(e, RsField::function);
    if (ts_node_is_null(f)) return "";
    if (is_kind(f, "generic_function")) {
      TSNode inner = rs_field(f, RsField::function);
      if (!ts_node_is_null(inner)) f = inner;
    }
    if (is_kind(f, "field_expression")) {
      if (rs_text(rs_field(f, RsField::field), src) != "clone") return "";
      return self_field_path(rs_field(f, RsField::value), src).value_or("");
    }
    if (!is_kind(f, "scoped_identifier")) return "";
    if (auto v = enum_variant_path(f, src)) return filtered_segment(v->first, self_type);
    TSNode path = rs_field(f, RsField::path), name = rs_field(f, RsField::name);
    if (ts_node_is_null(path) || ts_node_is_null(name)) return "";
    std::string_view nt = rs_text(name, src);
    if (nt != "new" && nt != "from" && nt != "default") return "";
    std::string seg = last_path_segment(rs_text(path, src));
    if (seg == "Rc" || seg == "Arc" || seg == "Box" || seg == "Cow") {
      TSNode args = rs_field(e, RsField::arguments);
      if (ts_node_is_null(args) || ts_node_named_child_count(args) == 0) return "";
      e = ts_node_named_child(args, 0);
      continue;
    }
    std::string kept = keep_type_name(seg, self_type).value_or("");
    // `proto::Conn::new(io)`: the type its path names.
    if (kept.empty() || seg == "Self" || !is_kind(path, "scoped_identifier")) return kept;
    TSNode head = rs_field(path, RsField::path);
    return ts_node_is_null(head) ? kept : typed_path(rs_text(head, src), kept);
  }
  return "";
}

}  // namespace vesk::parsers::code::rust
