// Tree-sitter helpers of the TypeScript parser.
#include "ts_util.hpp"

namespace vesk::parsers::code::typescript {

bool has_anon_child(TSNode n, std::string_view k) {
  bool found = false;
  if (!ok(n)) return false;
  TSTreeCursor cur = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode ch = ts_tree_cursor_current_node(&cur);
      if (!ts_node_is_named(ch) && kind(ch) == k) {
        found = true;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
  return found;
}

bool has_child_kind(TSNode n, std::string_view k) {
  bool found = false;
  if (!ok(n)) return false;
  TSTreeCursor cur = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (kind(ts_tree_cursor_current_node(&cur)) == k) {
        found = true;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
  return found;
}

TSNode first_named(TSNode n, bool skip_comments) {
  TSNode out{};
  bool have = false;
  if (!ok(n)) return out;
  TSTreeCursor cur = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode ch = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(ch) && !(skip_comments && kind(ch) == "comment")) {
        out = ch;
        have = true;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
  return have ? out : TSNode{};
}

NonComment non_comment_children(TSNode n) {
  NonComment r;
  each_named(n, [&](TSNode ch) {
    if (kind(ch) == "comment") return;
    if (r.count == 0) r.first = ch;
    if (r.count == 1) r.second = ch;
    ++r.count;
  });
  return r;
}

Fields fields_of(const TSLanguage* lang) {
  auto id = [&](std::string_view name) {
    return ts_language_field_id_for_name(lang, name.data(), static_cast<uint32_t>(name.size()));
  };
  Fields f;
  f.source = id("source");
  f.declaration = id("declaration");
  f.name = id("name");
  f.alias = id("alias");
  f.value = id("value");
  f.body = id("body");
  f.parameters = id("parameters");
  f.parameter = id("parameter");
  f.kind = id("kind");
  f.type = id("type");
  f.pattern = id("pattern");
  f.decorator = id("decorator");
  f.function = id("function");
  f.arguments = id("arguments");
  f.type_arguments = id("type_arguments");
  f.object = id("object");
  f.property = id("property");
  f.constructor = id("constructor");
  f.key = id("key");
  f.left = id("left");
  f.initializer = id("initializer");
  return f;
}

}  // namespace vesk::parsers::code::typescript
