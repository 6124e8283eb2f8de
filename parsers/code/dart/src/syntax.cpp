// How the Dart steps read the grammar: class members as a signature with the body after it,
// positional names and values, selector shapes, string values with "${…}" placeholders, and
// the pre-order searches (explicit stacks: generated code nests deeply).
#include <algorithm>
#include <functional>

#include "dart.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

// The kinds that begin a member in body_view and then wait for a body or a ";".
bool is_signature_kind(std::string_view k) { return k == "declaration" || k == "method_signature"; }

// The quote a string delimiter token opens with: "'", "\"", "'''" or "\"\"\"" (raw prefix
// dropped).
std::string_view quote_of(std::string_view delimiter) {
  // r'a' opens with the token "r'", which becomes "'", the form render_template compares the
  // closing token with.
  if (!delimiter.empty() && (delimiter[0] == 'r' || delimiter[0] == 'R')) delimiter.remove_prefix(1);
  return delimiter;
}

}  // namespace

// Strips runs of either quote character from each end without pairing them: '''a''' gives a,
// "it's" gives it's, and text made only of quotes gives an empty view.
std::string_view strip_quote_chars(std::string_view t) {
  while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
  return t;
}

// Keeps unnamed tokens too. `out` is emptied even when the node is absent, so a caller that reuses
// its vector never sees the children of an earlier node.
void children_into(ReusableCursor& cur, TSNode n, std::vector<TSNode>& out) {
  out.clear();
  if (!present(n)) return;
  TSTreeCursor* c = cur.at(n);
  if (!ts_tree_cursor_goto_first_child(c)) return;
  do out.push_back(ts_tree_cursor_current_node(c));
  while (ts_tree_cursor_goto_next_sibling(c));
}

// Calls f with the node, the named sibling before it and the named sibling before its parent; a
// null node means there is none. Unnamed nodes are neither reported nor entered.
void visit_named_preorder(TSNode root,
                          const std::function<void(TSNode, TSNode, TSNode)>& f) {
  if (!present(root)) return;
  // Per depth: the last named node met at that depth, and the one met before it (the named
  // sibling before the node whose children are being visited).
  struct Level {
    TSNode last{}, before_last{};
  };
  std::vector<Level> levels(1);
  TSTreeCursor cur = ts_tree_cursor_new(root);
  size_t depth = 0;
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(&cur);
    if (ts_node_is_named(n)) {
      Level& l = levels[depth];
      TSNode before = l.last;
      // With named children A and B under the root and x as the first child of B, visiting x
      // passes (x, null, A): the level above holds last = B and before_last = A.
      f(n, before, depth > 0 ? levels[depth - 1].before_last : TSNode{});
      // Shifted only after f has run and before the descent, because the children read before_last
      // of this level.
      l.before_last = before;
      l.last = n;
      if (ts_tree_cursor_goto_first_child(&cur)) {
        ++depth;
        if (levels.size() <= depth) levels.emplace_back();
        // An earlier subtree of the same depth left its nodes here. Without the reset, the first
        // child of B would get the last child of A as its sibling.
        levels[depth] = Level{};
        continue;
      }
    }
    bool moved = false;
    // Climbs until some ancestor has a next sibling. Reaching depth 0 without one means the root
    // is done, and `moved` stays false to end the outer loop.
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cur))) {
      if (depth == 0 || !ts_tree_cursor_goto_parent(&cur)) break;
      --depth;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cur);
}

// One pass joins each signature with what follows it. `int f() {}` arrives as a signature and a
// function_body and becomes one member ending at the body; `int x;` becomes one member ending at
// the ";".
BodyView body_view(TSNode decl, TSNode body) {
  BodyView v;
  v.decl = decl;
  v.body = body;
  bool open = false;  // the last member may still take its body or ";"
  for_each_child(body, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    if (!ts_node_is_named(c)) {
      if (open && k == ";") v.members.back().last = c;
      open = false;
      return;
    }
    // The index in v.named, comments included, which is also the number of named children before
    // this one. body_doc relies on that.
    uint32_t at = static_cast<uint32_t>(v.named.size());
    v.named.push_back(c);
    // A comment leaves `open` as it is, so one between a signature and its body does not part
    // them.
    if (k == "comment") return;
    if (is_signature_kind(k)) {
      v.members.push_back(ClassMember{c, TSNode{}, c, at});
      open = true;
    } else if (k == "function_body") {
      if (open) {
        v.members.back().body = c;
        v.members.back().last = c;
      } else {
        // A body with no waiting signature is kept as a member with a null signature node, so code
        // that reads members must test for that.
        v.members.push_back(ClassMember{TSNode{}, c, c, 0});
      }
      open = false;
    } else {
      open = false;
    }
  });
  // Collects the named children before the body for the doc lookup; returning false ends the
  // iteration at the body itself.
  for_each_child(decl, [&](TSNode c, TSFieldId) {
    if (ts_node_eq(c, body)) return false;
    if (ts_node_is_named(c)) v.body_before.push_back(c);
    return true;
  });
  return v;
}

// `at` must be the index of `node` in v.named: the span then holds exactly the named siblings
// before it, and is empty for 0.
std::optional<std::string> body_doc(const BodyView& v, TSNode node, uint32_t at,
                                    std::string_view src) {
  return doc_comment_known(node, std::span<const TSNode>(v.named.data(), at), v.body,
                           v.body_before, src);
}

bool is_class_declaration(std::string_view k) { return k == "class_definition"; }

TSNode declarator_name(TSNode decl) {
  if (TSNode n = field(decl, "name"); present(n)) return n;
  return opt_node(child_of_kind(decl, "identifier"));
}

// Without a "value" field, the value is the first named sibling after the name that is no comment.
// A declarator with a name only gives a null node.
TSNode declarator_value(TSNode decl) {
  if (TSNode v = field(decl, "value"); present(v)) return v;
  TSNode name = declarator_name(decl);
  if (!present(name)) return TSNode{};
  return opt_node(next_named_non_comment(name));
}

// In `'a'.length` the selector is a further named sibling of the literal, so the literal is not
// the whole value.
bool value_is_whole(TSNode decl, TSNode value) {
  (void)decl;
  return !next_named_non_comment(value).has_value();
}

TSNode declaration_name_node(TSNode decl) {
  if (TSNode n = field(decl, "name"); present(n)) return n;
  return opt_node(child_of_kind(decl, "identifier"));
}

TSNode declaration_body(TSNode decl) {
  if (TSNode b = field(decl, "body"); present(b)) return b;
  for (std::string_view k : {"class_body", "extension_body", "enum_body"})
    if (auto b = child_of_kind(decl, k)) return *b;
  return TSNode{};
}

// The positional search runs only when the field gave no list, so no list is returned twice.
std::vector<TSNode> parameter_lists(TSNode sig) {
  std::vector<TSNode> out;
  for (TSNode p : field_children(sig, "parameters"))
    if (kind(p) == "formal_parameter_list") out.push_back(p);
  if (!out.empty()) return out;
  for_each_child(sig, [&](TSNode c, TSFieldId) {
    if (ts_node_is_named(c) && kind(c) == "formal_parameter_list") out.push_back(c);
  });
  return out;
}

// Falls back to the child right after the `operator` keyword. If that child is a parameter list or
// a comment, the result is empty.
std::string operator_text(TSNode sig, std::string_view src) {
  TSNode op = field(sig, "operator");
  if (!present(op)) {
    bool after_keyword = false;
    for_each_child(sig, [&](TSNode c, TSFieldId) {
      std::string_view k = kind(c);
      if (!after_keyword) {
        after_keyword = !ts_node_is_named(c) && k == "operator";
        return true;
      }
      if (k != "formal_parameter_list" && k != "comment") op = c;
      return false;
    });
  }
  std::string out;
  if (!present(op)) return out;
  // White space inside the operator is dropped, so `[ ] =` and `[]=` give the same name.
  for (std::string_view w : split_ws(text(op, src))) out += w;
  return out;
}

std::vector<TSNode> constructor_name_nodes(TSNode sig) {
  std::vector<TSNode> out = field_children(sig, "name");
  if (!out.empty()) return out;
  // Factory and constant constructors name themselves positionally: Type or Type.name.
  for_each_child(sig, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    bool part = (ts_node_is_named(c) && k == "identifier") || (!ts_node_is_named(c) && k == ".");
    // Children before the first identifier are passed over; after it, the run of identifiers and
    // dots ends at the first other child. `factory Foo.bar(…)` gives Foo, "." and bar.
    if (out.empty()) {
      if (ts_node_is_named(c) && k == "identifier") out.push_back(c);
      return true;
    }
    if (!part) return false;
    out.push_back(c);
    return true;
  });
  return out;
}

TSNode object_type(TSNode expr) {
  if (TSNode t = field(expr, "type"); present(t)) return t;
  return opt_node(child_of_kind(expr, "type_identifier"));
}

TSNode object_arguments(TSNode expr) {
  if (TSNode a = field(expr, "arguments"); present(a)) return a;
  return opt_node(child_of_kind(expr, "arguments"));
}

// The view points into `src` and lives no longer than it. A reversed range, one past the end, or
// one that is not valid UTF-8 gives an empty view.
std::string_view range_text(TSNode first, TSNode last, std::string_view src) {
  uint32_t b = ts_node_start_byte(first), e = ts_node_end_byte(last);
  if (e < b || e > src.size()) return {};
  std::string_view t = src.substr(b, e - b);
  return is_valid_utf8(t) ? t : std::string_view{};
}

// Cells come in a fixed order: code, position, then the doc comment if there is one. The code runs
// from the start of `first` to the end of `last`, so a signature takes its body along.
std::vector<graph::Cell> range_cells(TSNode first, TSNode last, std::optional<std::string> doc,
                                     const FileCtx& f) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  uint32_t b = ts_node_start_byte(first), e = ts_node_end_byte(last);
  if (e < b || e > f.src.size() || !is_valid_utf8(f.src.substr(b, e - b))) {
    // When the joined range cannot be used, the code cell is built from `first` alone.
    cells.push_back(code_cell(first, f.src, f.text));
  } else if (f.text && f.text->size() == f.src.size() && e - b >= 16) {
    // Refers to the shared text by offset. The equal sizes are required because b and e are
    // offsets into f.src; pieces under 16 bytes are stored as their own string instead.
    cells.push_back(graph::Cell{graph::CellType::CODE,
                                {graph::PayloadKind::Text, graph::CellData::piece(f.text, b, e - b)}});
  } else {
    cells.push_back(graph::text_cell(graph::CellType::CODE, std::string(f.src.substr(b, e - b))));
  }
  cells.push_back(position_cell(first, last, f.path));
  if (doc) cells.push_back(doc_cell(*doc));
  return cells;
}

// Anything not recognised gives the default shape. `.foo` and `?.foo` give Name with foo, and
// `(a)` gives Arguments, while an index such as `[0]` falls out at the test of the leading token.
SelectorShape classify_selector(TSNode sel, std::string_view src) {
  if (ts_node_named_child_count(sel) == 0) return {};
  TSNode c = ts_node_named_child(sel, 0);
  std::string_view k = kind(c);
  if (k == "argument_part") return {SelectorKind::Arguments, {}};
  if (k == "type_arguments") return {SelectorKind::TypeArguments, {}};
  if (k != "conditional_assignable_selector" && k != "unconditional_assignable_selector") return {};
  if (ts_node_child_count(c) == 0) return {};
  std::string_view lead = kind(ts_node_child(c, 0));
  if (lead != "." && lead != "?.") return {};
  if (ts_node_named_child_count(c) == 0) return {};
  TSNode id = ts_node_named_child(c, 0);
  if (kind(id) != "identifier") return {};
  return {SelectorKind::Name, text(id, src)};
}

// Appends to `out` without clearing it. For '/u/${id}/x' the opening quote sets pos, the
// substitution copies "/u/" and adds the placeholder, and the closing quote copies "/x".
void render_template(TSNode node, std::string_view src, std::string& out) {
  // Literal characters are no nodes in this grammar: they are the source between the
  // delimiters and the interpolations, copied as written; escapes add nothing.
  bool inside = false;
  std::string_view quote;
  uint32_t pos = 0;
  auto gap = [&](uint32_t until) {
    if (until > pos && until <= src.size()) out.append(src.substr(pos, until - pos));
  };
  for_each_child(node, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    if (!ts_node_is_named(c)) {
      if (!inside) {
        quote = quote_of(k);
        inside = true;
        pos = ts_node_end_byte(c);
      } else if (k == quote) {
        gap(ts_node_start_byte(c));
        inside = false;
      }
      return;
    }
    if (!inside) return;
    gap(ts_node_start_byte(c));
    if (k == "template_substitution") out.append(kPlaceholder);
    // Moves past the node whatever its kind, so the source of an escape or a substitution is never
    // copied by the next gap.
    pos = ts_node_end_byte(c);
  });
}

// An empty or invalid rendering falls back to the source text without its outer quotes, so a
// literal that consists of one escape keeps that escape as written.
std::string string_literal_value(TSNode lit, std::string_view src) {
  std::string out;
  render_template(lit, src, out);
  if (!is_valid_utf8(out)) out.clear();
  if (!out.empty()) return out;
  return std::string(strip_quote_chars(text(lit, src)));
}

std::optional<std::string> first_identifier(TSNode node, std::string_view src) {
  std::optional<TSNode> n = first_of_kind(node, "identifier");
  if (!n) return std::nullopt;
  return std::string(text(*n, src));
}

// Tests `node` itself first, then its named descendants in source order. Unnamed tokens below it
// are not searched.
std::optional<TSNode> first_of_kind(TSNode node, std::string_view k) {
  if (!present(node)) return std::nullopt;
  ReusableCursor cur;
  std::vector<TSNode> stack{node}, kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (kind(n) == k) return n;
    children_into(cur, n, kids);
    // Pushed in reverse so that the first child is popped next; pushing forwards would return the
    // last match instead of the first.
    for (size_t i = kids.size(); i > 0; --i)
      if (ts_node_is_named(kids[i - 1])) stack.push_back(kids[i - 1]);
  }
  return std::nullopt;
}

std::optional<std::string> first_identifier_child(TSNode node, std::string_view src) {
  if (auto c = child_of_kind(node, "identifier")) return std::string(text(*c, src));
  return std::nullopt;
}

// An extension type wraps its name in a node of its own, whose full text may hold more than the
// name, so the identifier is taken from inside it.
std::optional<std::string> declaration_name(TSNode decl, std::string_view src) {
  TSNode n = declaration_name_node(decl);
  if (!present(n)) return std::nullopt;
  if (kind(n) == "extension_type_name") return first_identifier_child(n, src);
  return std::string(text(n, src));
}

// Only the very next named sibling counts. A signature followed by another declaration has no
// body, even if a function_body comes later.
std::optional<TSNode> following_function_body(TSNode sig) {
  std::optional<TSNode> next = next_named_non_comment(sig);
  if (next && kind(*next) == "function_body") return next;
  return std::nullopt;
}

}  // namespace vesk::parsers::code::dart
