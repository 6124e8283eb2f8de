// Node text, child iteration and the string readings every step of the Python parser uses.
#include <array>
#include <cstring>

#include "steps.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::python {

// The result is a view into `source`, not a copy. A null node, a range outside the source and
// bytes that are not valid UTF-8 all give the same empty view, so callers cannot tell them from a
// node without text.
std::string_view ParseContext::text(TSNode n) const {
  if (ts_node_is_null(n)) return {};
  uint32_t a = ts_node_start_byte(n), b = ts_node_end_byte(n);
  // Testing `a > b` first keeps `b - a` below from wrapping around to a huge unsigned length.
  if (a > b || b > source.size()) return {};
  std::string_view v = source.substr(a, b - a);
  // A node range of a valid file starts and ends on character boundaries.
  if (!source_is_utf8 && !valid_utf8(v)) return {};
  return v;
}

// The children are gathered into a list before returning, so a caller may loop over the result
// while calling helpers that move `ctx.cursor` themselves.
NodeList named_children(const ParseContext& ctx, TSNode n) {
  NodeList out;
  if (ts_node_is_null(n)) return out;
  const uint32_t count = ts_node_named_child_count(n);
  if (count == 0) return out;
  TSTreeCursor* cur = ctx.cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return out;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    // The cursor also stops at anonymous tokens such as parentheses and commas, which
    // `ts_node_named_child_count` does not count.
    if (ts_node_is_named(c)) out.push_back(c);
  } while (ts_tree_cursor_goto_next_sibling(cur));
  return out;
}

NodeList declaration_children(const ParseContext& ctx, TSNode n) {
  NodeList out = named_children(ctx, n);
  // Only a subtree that holds a syntax error pays for the second pass and its copies; otherwise
  // the plain list is returned as it is.
  if (ts_node_is_null(n) || !ts_node_has_error(n)) return out;
  NodeList flat;
  for (TSNode c : read_through_errors(std::vector<TSNode>(out.begin(), out.end()))) flat.push_back(c);
  return flat;
}

NodeList field_children(const ParseContext& ctx, TSNode n, TSFieldId fid) {
  NodeList out;
  // Field id 0 means "no field" in tree-sitter, and the cursor reports it for children without
  // one. Without this test a grammar field that was not found would match all of those children.
  if (ts_node_is_null(n) || fid == 0) return out;
  TSTreeCursor* cur = ctx.cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return out;
  do {
    // One field may stand on several children: the `subscript` field of `Union[A, B]` gives both A
    // and B, which a lookup of a single child by field would not.
    if (ts_tree_cursor_current_field_id(cur) == fid) {
      TSNode c = ts_tree_cursor_current_node(cur);
      if (ts_node_is_named(c)) out.push_back(c);
    }
  } while (ts_tree_cursor_goto_next_sibling(cur));
  return out;
}

TSNode first_named_child(TSNode n) {
  if (ts_node_is_null(n) || ts_node_named_child_count(n) == 0) return TSNode{};
  return ts_node_named_child(n, 0);
}

// Children are pushed in source order, so a caller that pops from the back of the stack meets the
// last child first.
void push_named_children(const ParseContext& ctx, std::vector<TSNode>& stack, TSNode n) {
  if (ts_node_is_null(n) || ts_node_named_child_count(n) == 0) return;
  TSTreeCursor* cur = ctx.cursor.at(n);
  if (!ts_tree_cursor_goto_first_child(cur)) return;
  do {
    TSNode c = ts_tree_cursor_current_node(cur);
    if (ts_node_is_named(c)) stack.push_back(c);
  } while (ts_tree_cursor_goto_next_sibling(cur));
}

void add_ref(ParseContext& ctx, NodeId from, std::string name, graph::EdgeCategory cat,
             uint32_t line) {
  ctx.unresolved.push_back(graph::UnresolvedRef{from, ctx.module_id, graph::QBare{std::move(name)},
                                                cat, line});
}

// ---- syntax helpers ----

std::optional<std::string_view> callee_name(const ParseContext& ctx, TSNode call) {
  if (!ctx.is(call, Kind::Call)) return std::nullopt;
  TSNode fn = ctx.field(call, ctx.f.function);
  switch (ctx.kind(fn)) {
    case Kind::Identifier:
      return ctx.text(fn);
    // For `a.b.save()` this gives `save` and drops the receiver. A caller that must tell `Foo()`
    // from `m.Foo()` has to look at the function node again, as constructor_call_type does.
    case Kind::Attribute: {
      TSNode a = ctx.field(fn, ctx.f.attribute);
      if (is_null(a)) return std::nullopt;
      return ctx.text(a);
    }
    // Callees such as `handlers[0]()` or `make()()` have no name of their own.
    default:
      return std::nullopt;
  }
}

NodeList positional_args(const ParseContext& ctx, TSNode argument_list) {
  NodeList out;
  // An entry's index is its place among what is left after the keyword arguments are taken out:
  // `f(a, k=1, b)` gives a at 0 and b at 1.
  for (TSNode c : named_children(ctx, argument_list)) {
    if (!ctx.is(c, Kind::KeywordArgument)) out.push_back(c);
  }
  return out;
}

std::optional<std::string_view> last_name_segment(const ParseContext& ctx, TSNode n) {
  switch (ctx.kind(n)) {
    case Kind::Identifier:
      return ctx.text(n);
    case Kind::Attribute: {
      TSNode a = ctx.field(n, ctx.f.attribute);
      if (is_null(a)) return std::nullopt;
      return ctx.text(a);
    }
    default:
      return std::nullopt;
  }
}

std::pair<std::vector<TSNode>, TSNode> split_decorated(const ParseContext& ctx, TSNode n) {
  std::pair<std::vector<TSNode>, TSNode> out{{}, TSNode{}};
  for (TSNode c : named_children(ctx, n)) {
    Kind k = ctx.kind(c);
    if (k == Kind::Decorator) {
      out.first.push_back(c);
    } else if (k == Kind::ClassDefinition || k == Kind::FunctionDefinition) {
      out.second = c;
    }
  }
  return out;
}

// The comparison is exact and case-sensitive. is_class_like_name depends on it, since `Any`,
// `List` or `Optional` start with a capital and would otherwise pass for classes.
bool is_builtin_type_name(std::string_view name) {
  // Keep the array size equal to the number of entries. A size that is too large fills the rest
  // with empty views, and the empty name would then count as a builtin.
  static constexpr std::array<std::string_view, 37> kNames = {
      "str",
      "int",
      "set",
      "Any",
      "Set",
      "bool",
      "None",
      "list",
      "dict",
      "List",
      "Dict",
      "Type",
      "Self",
      "bytes",
      "float",
      "tuple",
      "Union",
      "Tuple",
      "Final",
      "object",
      "Mapping",
      "Literal",
      "Optional",
      "Callable",
      "Iterable",
      "Iterator",
      "Sequence",
      "ClassVar",
      "frozenset",
      "Generator",
      "Awaitable",
      "Coroutine",
      "AsyncIterable",
      "AsyncIterator",
      "AsyncGenerator",
      "MutableMapping",
      "MutableSequence",
  };
  for (std::string_view s : kNames) {
    if (s == name) return true;
  }
  return false;
}

// Expects the source text of a whole literal, since leading prefix letters are dropped before a
// quote is looked for: `rb"x"` becomes `"x"` and then `x`. Escape sequences stay as written.
std::string_view unquote_string(std::string_view s) {
  // `strchr` also finds the terminating NUL of its list, hence the separate test against '\0' in
  // the loop.
  size_t i = 0;
  while (i < s.size() && std::strchr("rRbBuUfF", s[i]) != nullptr && s[i] != '\0') ++i;
  s.remove_prefix(i);
  auto triple = [&](std::string_view q) {
    // Six characters are the shortest literal with two separate triple quotes. With fewer, the
    // opening and closing quotes could overlap and `s.size() - 6` would wrap around.
    return s.size() >= 6 && s.starts_with(q) && s.ends_with(q);
  };
  // Triple quotes must be tried first: `"""a"""` also starts and ends with a single `"`, and the
  // test below would leave `""a""`.
  if (triple("\"\"\"") || triple("'''")) return s.substr(3, s.size() - 6);
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// Bytes outside A to Z are left alone, so UTF-8 text stays valid but a letter such as É keeps its
// case.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool plain_self_attribute(std::string_view text) {
  // Six is "self." plus at least one name byte. In `self.a.b` the second dot fails the loop below,
  // so a longer chain is refused.
  if (text.size() < 6 || !text.starts_with("self.")) return false;
  for (char c : text.substr(5)) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
    if (!word) return false;
  }
  return true;
}

// The two ends may overlap, so `__` and `___` count as well as `__init__`.
bool is_dunder(std::string_view name) {
  return name.size() >= 2 && name.starts_with("__") && name.ends_with("__");
}

std::string scoped_qname(std::string_view scope, std::string_view name) {
  std::string out;
  out.reserve(scope.size() + 2 + name.size());
  out.append(scope).append("::").append(name);
  return out;
}

// Text that ends in a dot gives an empty view, which is_class_like_name then refuses.
std::string_view last_dot_segment(std::string_view s) {
  size_t p = s.rfind('.');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

namespace {
// Looks at direct children, so an f-string without any `{…}` part still counts as a plain string.
bool has_interpolation(const ParseContext& ctx, TSNode n) {
  for (TSNode c : named_children(ctx, n)) {
    if (ctx.is(c, Kind::Interpolation)) return true;
  }
  return false;
}
}  // namespace

std::optional<std::string> plain_string_value(const ParseContext& ctx, TSNode n) {
  if (!ctx.is(n, Kind::String) || has_interpolation(ctx, n)) return std::nullopt;
  // The value is trimmed, and a literal with nothing but white space gives none.
  // keyword_string_arg below does neither: it returns the content untouched, even when empty.
  std::string_view v = trim(unquote_string(ctx.text(n)));
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> keyword_string_arg(const ParseContext& ctx, TSNode call,
                                              std::string_view keyword) {
  TSNode args = ctx.field(call, ctx.f.arguments);
  for (TSNode c : named_children(ctx, args)) {
    if (!ctx.is(c, Kind::KeywordArgument)) continue;
    if (ctx.text(ctx.field(c, ctx.f.name)) != keyword) continue;
    TSNode v = ctx.field(c, ctx.f.value);
    // The first argument with the keyword decides: if its value is no string literal, the search
    // ends with none.
    if (!ctx.is(v, Kind::String)) return std::nullopt;
    return std::string(unquote_string(ctx.text(v)));
  }
  return std::nullopt;
}

// `f'/users/{uid}'` gives "/users/${…}" and true. A node that is no string gives the same empty
// text and false as an empty literal.
std::pair<std::string, bool> string_literal_text(const ParseContext& ctx, TSNode n) {
  std::pair<std::string, bool> out{{}, false};
  if (!ctx.is(n, Kind::String)) return out;
  for (TSNode c : named_children(ctx, n)) {
    Kind k = ctx.kind(c);
    if (k == Kind::StringContent) {
      out.first += ctx.text(c);
    } else if (k == Kind::Interpolation) {
      out.first += "${\xE2\x80\xA6}";
      out.second = true;
    }
  }
  return out;
}

std::optional<std::string_view> first_quoted_string(std::string_view text) {
  size_t open = text.find_first_of("'\"");
  if (open == std::string_view::npos) return std::nullopt;
  char q = text[open];
  size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      // Skipping the backslash with the character after it keeps `\'` from ending the literal. It
      // can carry `i` past the end, which is why the test after the loop is `>=`.
      i += 2;
      continue;
    }
    if (text[i] == q) break;
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  // For `("/x")` the quotes are at 1 and 4, so the view starts at 2 and holds 4 - 1 - 1 = 2 bytes.
  std::string_view v = text.substr(open + 1, i - open - 1);
  // An empty literal is a path (a router's own); three quotes open a long string instead.
  if (v.empty() && i + 1 < text.size() && text[i + 1] == q) return std::nullopt;
  // The limit counts bytes, not characters. A longer literal gives none and is not cut short.
  if (v.size() > 256) return std::nullopt;
  return v;
}

}  // namespace vesk::parsers::code::python
