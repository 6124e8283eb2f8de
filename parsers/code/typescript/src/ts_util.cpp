// Tree-sitter helpers of the TypeScript parser.
#include "ts_util.hpp"

// Answers small questions about the children of syntax nodes and builds the tables that let the
// parser test node kinds by number. The child helpers share one pattern: reject a null node, open
// a cursor, walk the children, delete the cursor. The tables come from the grammars' own symbol
// and field names and sit, for the two dialects, in one static object that kind_table and
// fields_of read. Other grammars are looked up by name.
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);

namespace vesk::parsers::code::typescript {

bool has_anon_child(TSNode n, KindName k) {
  bool found = false;
  // No cursor exists yet, so returning here leaks nothing; later the loop breaks instead of
  // returning so that the delete below runs.
  if (!ok(n)) return false;
  TSTreeCursor cur = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode ch = ts_tree_cursor_current_node(&cur);
      // A named node and a keyword token of the same name share one kind number, so the named test
      // is what separates them.
      if (!ts_node_is_named(ch) && kind(ch) == k) {
        found = true;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
  return found;
}

bool has_child_kind(TSNode n, KindName k) {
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
    // Both tests read the count before it is raised: children a, b, c leave first = a, second = b
    // and count = 3.
    if (r.count == 0) r.first = ch;
    if (r.count == 1) r.second = ch;
    ++r.count;
  });
  return r;
}

namespace {

uint8_t number_of_name(const char* name) {
  if (!name) return 0;
  std::string_view n(name);
  // Zero is kept for unlisted names, so numbers start at 1 ("abstract", at index 0, is 1). This
  // must agree with kind_number in the header, or tests would compare unrelated numbers.
  for (size_t i = 0; i < std::size(kKindNames); ++i)
    if (kKindNames[i] == n) return static_cast<uint8_t>(i + 1);
  return 0;
}

std::vector<uint8_t> make_kind_table(const TSLanguage* lang) {
  uint32_t count = ts_language_symbol_count(lang);
  std::vector<uint8_t> table(count, 0);
  for (uint32_t s = 0; s < count; ++s)
    table[s] = number_of_name(ts_language_symbol_name(lang, static_cast<TSSymbol>(s)));
  return table;
}

Fields make_fields(const TSLanguage* lang) {
  // A name the grammar lacks gives id 0, which field() and each_in_field() treat as no match.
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
  f.right = id("right");
  f.initializer = id("initializer");
  f.return_type = id("return_type");
  return f;
}

// What the walks look up per grammar, for the two dialects the parser uses; made once per
// process, then only read.
struct Dialect {
  // Must stay ahead of the other members: their initializers read it, and members are initialized
  // in declaration order.
  const TSLanguage* lang;
  std::vector<uint8_t> kinds = make_kind_table(lang);
  Fields fields = make_fields(lang);
};
struct Dialects {
  Dialect ts{tree_sitter_typescript()}, tsx{tree_sitter_tsx()};
  static const Dialects& get() {
    static const Dialects d;
    return d;
  }
  // Another grammar (never handed in by the parser): no table, every kind by its name.
  const Dialect* of(const TSLanguage* lang) const {
    return lang == ts.lang ? &ts : lang == tsx.lang ? &tsx : nullptr;
  }
};

}  // namespace

const std::vector<uint8_t>& kind_table(const TSLanguage* lang) {
  // An empty table makes the size test in kind() fail for every symbol, which sends it to
  // kind_of_rare_symbol.
  static const std::vector<uint8_t> kNone;
  const Dialect* d = Dialects::get().of(lang);
  return d ? d->kinds : kNone;
}

Kind kind_of_rare_symbol(const TSLanguage* lang, TSSymbol symbol) {
  return Kind{number_of_name(ts_language_symbol_name(lang, symbol))};
}

Fields fields_of(const TSLanguage* lang) {
  const Dialect* d = Dialects::get().of(lang);
  return d ? d->fields : make_fields(lang);
}

}  // namespace vesk::parsers::code::typescript
