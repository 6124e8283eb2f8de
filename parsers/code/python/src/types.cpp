// Class names read from annotations and constructor calls, member types recorded by
// priority, and the ATTRIBUTE node of each class attribute.
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "steps.hpp"

namespace vesk::parsers::code::python {

namespace {

// Calls f(code point) for each character; false on invalid UTF-8 or when f says stop.
template <class F>
bool each_char(std::string_view s, F&& f) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c = 0;
    // U8_NEXT moves `i` on by the whole character and sets `c` negative for an ill-formed
    // sequence. Empty text never gets here and counts as accepted, so callers test for it
    // themselves.
    U8_NEXT(p, i, n, c);
    if (c < 0 || !f(c)) return false;
  }
  return true;
}

bool is_alnum_char(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // Beyond ASCII, the ICU properties decide: alphabetic characters and all number categories pass.
  // The underscore passes in neither branch, so callers allow it themselves.
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

// Declared ahead because the helpers below and type_name_at call each other while peeling layers.
std::optional<TypeName> type_name_at(const ParseContext& ctx, TSNode n, unsigned depth);

bool is_not_none(const ParseContext& ctx, TSNode n) {
  if (ctx.is(n, Kind::None)) return false;
  // None may appear as a node of its own or inside a Type node, so both shapes are tested.
  if (ctx.is(n, Kind::Type) && ctx.is(first_named_child(n), Kind::None)) return false;
  return true;
}

std::optional<TypeName> single_not_none(const ParseContext& ctx, std::span<const TSNode> nodes,
                                        unsigned depth) {
  TSNode only{};
  size_t count = 0;
  for (TSNode n : nodes) {
    if (!is_not_none(ctx, n)) continue;
    only = n;
    ++count;
  }
  // `Union[A, None]` leaves one member and gives A. `Union[A, B, None]` leaves two, and there is
  // no single class to name; a union of None alone leaves zero.
  if (count != 1) return std::nullopt;
  return type_name_at(ctx, only, depth + 1);
}

std::optional<TypeName> unwrap_optional_generic(const ParseContext& ctx, std::string_view name,
                                                std::span<const TSNode> args, unsigned depth) {
  if (name == "Union") return single_not_none(ctx, args, depth);
  if (name == "Optional" && args.size() == 1) return type_name_at(ctx, args[0], depth + 1);
  // Other generics give no type: a member annotated `List[Order]` is a list and not an Order.
  return std::nullopt;
}

std::optional<TypeName> class_like(std::string_view name, bool dotted) {
  if (!is_class_like_name(name)) return std::nullopt;
  return TypeName{std::string(name), dotted};
}

}  // namespace

// Judges by spelling alone: the first character must be uppercase, the rest letters, digits or
// underscores. `User2` passes, and so does a constant like `MAX_SIZE`; `_User` and `user` do not.
bool is_class_like_name(std::string_view name) {
  if (name.empty() || is_builtin_type_name(name)) return false;
  bool first = true;
  return each_char(name, [&](UChar32 c) {
    if (first) {
      first = false;
      if (c < 0x80) return c >= 'A' && c <= 'Z';
      return static_cast<bool>(u_isUUppercase(c));
    }
    return c == '_' || is_alnum_char(c);
  });
}

std::optional<TypeName> annotation_type_name(const ParseContext& ctx, TSNode n) {
  return type_name_at(ctx, n, 0);
}

namespace {

// Annotations nest without bound in crafted input; past this depth no class name is read,
// which keeps the recursion far from the stack limit of a worker thread.
constexpr unsigned kMaxTypeDepth = 256;

std::optional<TypeName> type_name_at(const ParseContext& ctx, TSNode n, unsigned depth) {
  if (depth > kMaxTypeDepth) return std::nullopt;
  switch (ctx.kind(n)) {
    case Kind::Type: {
      TSNode c = first_named_child(n);
      if (is_null(c)) return std::nullopt;
      return type_name_at(ctx, c, depth + 1);
    }
    case Kind::String:
      // A forward reference such as `"Order"` is a string to the grammar, so its content is read
      // as text. That reading loops instead of recursing and needs no depth.
      return type_name_from_text(unquote_string(ctx.text(n)));
    case Kind::Identifier:
      return class_like(ctx.text(n), false);
    case Kind::Attribute: {
      TSNode a = ctx.field(n, ctx.f.attribute);
      if (is_null(a)) return std::nullopt;
      // `shop.Order` gives Order marked as dotted. record_member_type relies on the mark to avoid
      // confusing it with a class of the same name in this file.
      return class_like(ctx.text(a), true);
    }
    case Kind::Subscript: {
      TSNode value = ctx.field(n, ctx.f.value);
      std::string_view name;
      if (ctx.is(value, Kind::Identifier)) {
        name = ctx.text(value);
      } else if (ctx.is(value, Kind::Attribute)) {
        // The last part of the name is enough, so `typing.Optional[X]` is read like `Optional[X]`.
        name = ctx.text(ctx.field(value, ctx.f.attribute));
      } else {
        return std::nullopt;
      }
      NodeList args = field_children(ctx, n, ctx.f.subscript);
      return unwrap_optional_generic(ctx, name, args, depth);
    }
    case Kind::GenericType: {
      NodeList kids = named_children(ctx, n);
      // The first child is the generic's name and the second holds its arguments; with fewer there
      // is nothing to unwrap.
      if (kids.size() < 2) return std::nullopt;
      NodeList args = named_children(ctx, kids[1]);
      return unwrap_optional_generic(ctx, ctx.text(kids[0]), args, depth);
    }
    case Kind::UnionType: {
      NodeList kids = named_children(ctx, n);
      return single_not_none(ctx, kids, depth);
    }
    case Kind::BinaryOperator: {
      TSNode op = ctx.field(n, ctx.f.operator_);
      if (ctx.text(op) != "|") return std::nullopt;
      // The operator groups to the left, so `A | B | None` is `(A | B) | None`. The outer pair
      // leaves `A | B`, and the next level finds two members there and gives none.
      TSNode pair[2] = {ctx.field(n, ctx.f.left), ctx.field(n, ctx.f.right)};
      NodeList sides;
      for (TSNode s : pair) {
        if (!is_null(s)) sides.push_back(s);
      }
      return single_not_none(ctx, sides, depth);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// Text counterpart of type_name_at. `Optional[shop.Order]` loses its wrapper in the first round,
// the second finds nothing to peel, and the result is Order, dotted.
std::optional<TypeName> type_name_from_text(std::string_view text) {
  // Each round peels one Optional[...] / Union[...] / A | None layer; the text shrinks
  // every round, so the loop ends.
  std::string_view t = text;
  while (true) {
    t = trim(t);
    std::vector<std::string_view> pieces;
    size_t open = t.find('[');
    // `Optional[A] | None` does not end in `]`, so it goes to the `|` branch first and its
    // `Optional[A]` is peeled in the next round.
    if (open != std::string_view::npos && open + 1 < t.size() && t.ends_with(']')) {
      std::string_view base = last_dot_segment(trim(t.substr(0, open)));
      std::string_view inner = t.substr(open + 1, t.size() - open - 2);
      if (base == "Optional") {
        t = inner;
        continue;
      }
      if (base != "Union") return std::nullopt;
      size_t start = 0;
      while (true) {
        size_t c = inner.find(',', start);
        pieces.push_back(
            inner.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
        if (c == std::string_view::npos) break;
        start = c + 1;
      }
    } else if (t.find('|') != std::string_view::npos) {
      size_t start = 0;
      while (true) {
        size_t c = t.find('|', start);
        pieces.push_back(
            t.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
        if (c == std::string_view::npos) break;
        start = c + 1;
      }
    } else {
      break;
    }
    std::string_view only;
    size_t count = 0;
    for (std::string_view p : pieces) {
      p = trim(p);
      if (p == "None") continue;
      only = p;
      ++count;
    }
    // Same rule as single_not_none: one member besides None, or no type.
    if (count != 1) return std::nullopt;
    t = only;
  }
  if (t.empty()) return std::nullopt;
  // Whatever could not be peeled, such as a quote, a bracket or an inner space, fails here.
  bool ok = each_char(t, [](UChar32 c) { return c == '.' || c == '_' || is_alnum_char(c); });
  if (!ok) return std::nullopt;
  std::string_view seg = last_dot_segment(t);
  if (!is_class_like_name(seg)) return std::nullopt;
  // The sizes differ exactly when last_dot_segment cut off a prefix.
  return TypeName{std::string(seg), seg.size() != t.size()};
}

// The name decides, as nothing is looked up: `User()` gives User, `models.User()` gives it dotted,
// and `make_user()` gives none.
std::optional<TypeName> constructor_call_type(const ParseContext& ctx, TSNode n) {
  auto name = callee_name(ctx, n);
  if (!name || !is_class_like_name(*name)) return std::nullopt;
  return TypeName{std::string(*name), ctx.is(ctx.field(n, ctx.f.function), Kind::Attribute)};
}

void record_member_type(ParseContext& ctx, NodeId cls, std::string_view member,
                        const TypeName& type, uint8_t priority) {
  if (member.empty() || is_dunder(member)) return;
  auto [it, inserted] = ctx.member_type_priority.try_emplace({cls, std::string(member)}, priority);
  if (!inserted) {
    // The earlier record wins a tie; a strictly higher priority is needed to replace it.
    if (it->second >= priority) return;
    it->second = priority;
  }
  // The priority stored above stays even when no type is kept here, so a later record of equal or
  // lower priority cannot put one back.
  if (type.dotted && ctx.class_names.contains(type.name)) {
    // A dotted name that matches a local class most likely names another module's class of
    // the same name: no type beats a wrong one.
    auto mt = ctx.nav.member_types.find(cls);
    // Drops a type that a record of lower priority may have left for this member.
    if (mt != ctx.nav.member_types.end()) mt->second.erase(std::string(member));
    return;
  }
  graph::add_member_type(ctx.nav, cls, member, type.name);
}

void add_class_attribute(ParseContext& ctx, NodeId cls, std::string_view class_qname,
                         std::string_view member) {
  if (is_dunder(member)) return;
  auto& known = ctx.class_attributes[cls];
  // A member may be met many times in a class. This test keeps it to one node, one edge and one
  // definition.
  if (known.contains(member)) return;
  known.insert(std::string(member));
  std::string qname = scoped_qname(class_qname, member);
  NodeId id = graph::node_id(ctx.repo, graph::NodeKind::ATTRIBUTE, qname);
  ctx.nodes.push_back(
      graph::Node{id,
                  ctx.repo,
                  graph::Confidence::Weak,
                  {graph::json_cell(graph::CellType::POSITION,
                                    ctx.file_position)}});
  ctx.edges.push_back(graph::Edge{
      cls, id, graph::EdgeCategory::HAS_ATTRIBUTE, graph::Confidence::Strong, {}});
  graph::define(ctx.nav, id, member, qname, graph::NodeKind::ATTRIBUTE, cls);
}

}  // namespace vesk::parsers::code::python
