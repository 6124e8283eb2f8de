// Read-only readers over declarations and expressions: attributes, string literals, URL
// arguments, call arguments and member names.
#include "state.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Reduces an attribute's written name to its bare form. Type arguments are cut first, so a dot
// inside them is never taken for a namespace separator: "My.Tag<System.Int32>" becomes "My.Tag",
// then "Tag".
std::string attribute_name(std::string_view raw) {
  std::string_view t = trim_ws(raw.substr(0, raw.find('<')));
  if (size_t p = t.rfind('.'); p != std::string_view::npos) t = t.substr(p + 1);
  if (size_t p = t.rfind(':'); p != std::string_view::npos) t = t.substr(p + 1);
  t = trim_ws(t);
  constexpr std::string_view kSuffix = "Attribute";
  // The strict size test leaves a name that is exactly "Attribute" whole instead of emptying it.
  if (t.size() > kSuffix.size() && t.ends_with(kSuffix)) t.remove_suffix(kSuffix.size());
  return std::string(t);
}

// None means no argument list or no positional string literal in it. An empty literal still counts
// as a value, so [HttpGet] and [HttpGet("")] stay distinct here.
std::optional<std::string> attribute_value(TSNode attr, const ParseState& st) {
  TSNode args{};
  for_each_child(attr, [&](TSNode c, TSFieldId) {
    if (!st.is(c, Kind::AttributeArgumentList)) return true;
    args = c;
    return false;
  });
  if (is_null(args)) return std::nullopt;
  for (TSNode a : named_children(args)) {
    // Named arguments (Name = "x", name: "x") never give the value.
    if (!st.is(a, Kind::AttributeArgument) || !is_null(st.field(a, st.g->f.name))) continue;
    for (TSNode v : named_children(a)) {
      // A positional argument of another form does not end the search: [X(1, "a")] gives "a".
      if (auto s = string_literal_value(v, st)) return s;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<AttributeInfo> attributes_of(TSNode decl, const ParseState& st, TSNode inner) {
  std::vector<AttributeInfo> out;
  // Every attribute list opens with a '[' of its own, outside the declaration's other
  // children: an error-free declaration without one there has none.
  if (!is_null(decl) && !ts_node_has_error(decl)) {
    // The byte scan only spares a walk over the children. A '[' from elsewhere, such as an int[]
    // parameter, costs that walk but adds no attribute, since the walk checks node kinds. Leaving
    // out `inner` keeps brackets in a body from forcing it.
    uint32_t a = ts_node_start_byte(decl), b = ts_node_end_byte(decl);
    bool bracket = is_null(inner)
                       ? has_open_bracket(st, a, b)
                       : has_open_bracket(st, a, ts_node_start_byte(inner)) ||
                             has_open_bracket(st, ts_node_end_byte(inner), b);
    if (!bracket) return out;
  }
  for_each_child(decl, [&](TSNode list, TSFieldId) {
    if (!st.is(list, Kind::AttributeList)) return;
    for (TSNode a : named_children(list)) {
      if (!st.is(a, Kind::Attribute)) continue;
      TSNode name = st.field(a, st.g->f.name);
      if (is_null(name)) continue;
      out.push_back(AttributeInfo{attribute_name(st.text(name)), attribute_value(a, st), a});
    }
  });
  return out;
}

// Callers use this both to test for a literal and to read it: none means another kind of
// expression, while a literal without content gives an empty string.
std::optional<std::string> string_literal_value(TSNode n, const ParseState& st) {
  switch (st.kind(n)) {
    case Kind::StringLiteral:
    case Kind::RawStringLiteral: {
      Kind part = st.is(n, Kind::StringLiteral) ? Kind::StringLiteralContent : Kind::RawStringContent;
      std::string out;
      for_each_child(n, [&](TSNode c, TSFieldId) {
        if (st.is(c, part)) out += st.text(c);
      });
      return out;
    }
    case Kind::VerbatimStringLiteral: {
      std::string_view t = st.text(n);
      // The delimiters are part of the node's text here, so they come off by hand before the
      // doubled quotes are folded.
      if (t.size() > 1 && t[0] == '@' && t[1] == '"') t.remove_prefix(2);
      if (!t.empty() && t.back() == '"') t.remove_suffix(1);
      std::string out;
      out.reserve(t.size());
      for (size_t i = 0; i < t.size(); ++i) {
        out += t[i];
        // A doubled quote stands for one: in a""b the first quote is copied and the second stepped
        // over, giving a"b.
        if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') ++i;
      }
      return out;
    }
    default:
      return std::nullopt;
  }
}

// Interpolated strings keep their fixed text, and each hole becomes the same placeholder whatever
// its expression: $"/orders/{id}/lines" reads "/orders/${…}/lines" with `literal` false.
std::optional<UrlText> url_text(TSNode n, const ParseState& st) {
  if (auto v = string_literal_value(n, st)) return UrlText{std::move(*v), true};
  if (!st.is(n, Kind::InterpolatedStringExpression)) return std::nullopt;
  std::string out;
  for (TSNode c : named_children(n)) {
    Kind k = st.kind(c);
    if (k == Kind::Interpolation) {
      out += "${\u2026}";
    } else if (k == Kind::EscapeSequence || k == Kind::StringContent) {
      out += st.text(c);
    }
  }
  return UrlText{std::move(out), false};
}

// Arguments are picked by their order in the source, even when they are named. The result is a
// null node when the call has too few, so callers must be ready for one.
TSNode argument_value(TSNode call, bool second, const ParseState& st) {
  TSNode args = st.field(call, st.g->f.arguments);
  if (is_null(args)) return TSNode{};
  TSNode arg{};
  bool skipped = false;
  for_each_child(args, [&](TSNode c, TSFieldId) {
    if (!st.is(c, Kind::Argument)) return true;
    if (second && !skipped) {
      skipped = true;
      return true;
    }
    arg = c;
    return false;
  });
  if (is_null(arg)) return TSNode{};
  TSNode name = st.field(arg, st.g->f.name);
  TSNode value{};
  for_each_child(arg, [&](TSNode c, TSFieldId) {
    // In `pattern: "/x"` the label is a named child ahead of the value and would be returned in
    // its place without this test.
    if (!ts_node_is_named(c) || (!is_null(name) && ts_node_eq(c, name))) return true;
    value = c;
    return false;
  });
  return value;
}

// For a callee that is not a member access, only `fn` and `fn_kind` are filled. `member` is a
// view, whereas member_name returns its own string.
CallParts call_parts(TSNode call, const ParseState& st) {
  CallParts p;
  p.fn = st.field(call, st.g->f.function);
  p.fn_kind = st.kind(p.fn);
  if (p.fn_kind != Kind::MemberAccessExpression) return p;
  p.recv = st.field(p.fn, st.g->f.expression);
  p.name = st.field(p.fn, st.g->f.name);
  if (is_null(p.name)) return p;
  if (st.is(p.name, Kind::GenericName)) {
    for_each_child(p.name, [&](TSNode c, TSFieldId) {
      if (!st.is(c, Kind::Identifier)) return true;
      p.member = st.text(c);
      return false;
    });
  } else {
    p.member = st.text(p.name);
  }
  return p;
}

std::optional<std::string> member_name(TSNode member_access, const ParseState& st) {
  TSNode name = st.field(member_access, st.g->f.name);
  if (is_null(name)) return std::nullopt;
  // Type arguments are left out, so `Send<Order>` reads as "Send" and can be matched against plain
  // method names.
  if (st.is(name, Kind::GenericName)) {
    std::optional<std::string> out;
    for_each_child(name, [&](TSNode c, TSFieldId) {
      if (!st.is(c, Kind::Identifier)) return true;
      out = st.str(c);
      return false;
    });
    return out;
  }
  return st.str(name);
}

}  // namespace vesk::parsers::code::csharp
