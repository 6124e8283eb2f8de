// The syntax layer of the Kotlin parser: node kinds, texts, child lookups and the few text
// rules the steps share.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "state.hpp"
#include "vesk/parsers/code/kotlin/language.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::kotlin {

// Gives the parser's steps one set of tree-sitter and text helpers. Node kinds come either as
// grammar names, compared as strings, or as a small enum looked up by symbol number in a table
// built once. Child lookups report a miss as a null node rather than an optional, so callers test
// the result with ts_node_is_null. Walk callbacks that return a bool go on with true and stop with
// false.
std::string_view kind_of(TSNode n) { return code::kind(n); }

namespace {

struct KindRow {
  std::string_view name;
  Kind kind;
};
constexpr KindRow kKindNames[] = {
    {"call_expression", Kind::CallExpression},
    {"function_declaration", Kind::FunctionDeclaration},
    {"class_declaration", Kind::ClassDeclaration},
    {"object_declaration", Kind::ObjectDeclaration},
    {"annotated_lambda", Kind::AnnotatedLambda},
    {"identifier", Kind::Identifier},
    {"navigation_expression", Kind::NavigationExpression},
    {"variable_declaration", Kind::VariableDeclaration},
    {"catch_block", Kind::CatchBlock},
    {"function_value_parameters", Kind::FunctionValueParameters},
    {"value_arguments", Kind::ValueArguments},
};
// Every enumerator except Other needs a row, so adding a Kind without naming its grammar node
// stops the build. Only the number of rows is checked, not which kinds they name.
static_assert(std::size(kKindNames) == static_cast<size_t>(Kind::Count) - 1);

const std::vector<Kind>& kind_table() {
  static const std::vector<Kind> table =
      symbol_kind_table(tree_sitter_kotlin(), kKindNames, Kind::Other);
  return table;
}

}  // namespace

Kind kind_id(TSNode n) {
  if (ts_node_is_null(n)) return Kind::Other;
  const std::vector<Kind>& table = kind_table();
  TSSymbol s = ts_node_symbol(n);
  // Tree-sitter gives ERROR nodes the highest symbol number there is, past the table's end; the
  // bounds test turns them into Other.
  return s < table.size() ? table[s] : Kind::Other;
}

TSNode child_of(TSNode n, Kind k) {
  TSNode found{};
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c) || kind_id(c) != k) return true;
    found = c;
    return false;
  });
  return found;
}

// The view does not own its bytes, so the file's source must outlive it.
std::string_view text(const KotlinFile& f, TSNode n) {
  return f.source_is_utf8 ? code::node_text(n, f.source) : code::node_utf8(n, f.source);
}

std::vector<TSNode> named_kids(TSNode n) {
  std::vector<TSNode> out;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (ts_node_is_named(c)) out.push_back(c);
  });
  return out;
}

std::vector<TSNode> all_kids(TSNode n) {
  std::vector<TSNode> out;
  for_each_child(n, [&](TSNode c, TSFieldId) { out.push_back(c); });
  return out;
}

// The order of the children decides, not the order of kinds: with an identifier before a
// call_expression, asking for {call_expression, identifier} returns the identifier.
TSNode find_child(TSNode n, std::initializer_list<std::string_view> kinds) {
  TSNode found{};
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    std::string_view k = kind_of(c);
    for (std::string_view want : kinds) {
      if (k == want) {
        found = c;
        return false;
      }
    }
    return true;
  });
  return found;
}

// The runtime's named-child lookup lists the same children a cursor does, without the
// cursor's allocation; it walks the children from the first, so it serves only the ends.
TSNode first_named(TSNode n) {
  if (ts_node_is_null(n)) return TSNode{};
  TSNode c = ts_node_named_child(n, 0);
  return ts_node_is_null(c) ? TSNode{} : c;
}

TSNode last_named(TSNode n) {
  if (ts_node_is_null(n)) return TSNode{};
  uint32_t count = ts_node_named_child_count(n);
  // Without this test, count - 1 would wrap to 4294967295 on a node with no named children.
  if (count == 0) return TSNode{};
  TSNode c = ts_node_named_child(n, count - 1);
  return ts_node_is_null(c) ? TSNode{} : c;
}

// Looks at anonymous nodes only, so an identifier that happens to be spelled like the token does
// not match.
bool has_token(TSNode n, std::string_view tok) {
  bool hit = false;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c) && kind_of(c) == tok) hit = true;
    return !hit;
  });
  return hit;
}

TSNode field(TSNode n, std::string_view name) {
  if (auto c = field_child(n, name)) return *c;
  return TSNode{};
}

std::string strip_whitespace(std::string_view s) {
  std::string out;
  for (std::string_view w : split_ws(s)) out += w;
  return out;
}

std::string dots_to_colons(std::string_view s) {
  std::string out;
  // Each dot grows the text by one byte, so up to eight dots fit without a second allocation.
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '.') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "src::App::f" gives "f", and a name without "::" comes back whole. The result points into qname.
std::string_view last_segment(std::string_view qname) {
  size_t sep = qname.rfind("::");
  return sep == std::string_view::npos ? qname : qname.substr(sep + 2);
}

namespace {

// The code point at s[i] and its size; a negative code point for invalid bytes.
UChar32 code_point_at(std::string_view s, size_t i, size_t& len) {
  int32_t at = static_cast<int32_t>(i);
  int32_t n = static_cast<int32_t>(s.size());
  UChar32 c = 0;
  // U8_NEXT reads s[at] before any bounds test, so i must be below s.size(). It moves on even over
  // invalid bytes, which leaves len at 1 or more.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, n, c);
  len = static_cast<size_t>(at) - i;
  return c;
}

}  // namespace

bool unicode_upper_at(std::string_view s, size_t i) {
  size_t len = 0;
  UChar32 c = code_point_at(s, i, len);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_UPPERCASE);
}

// len is set even when the answer is false, so a caller can step over the character.
bool unicode_ident_at(std::string_view s, size_t i, bool allow_numeric, size_t& len) {
  UChar32 c = code_point_at(s, i, len);
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  return allow_numeric && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

void add_ref(const KotlinFile& f, KotlinState& st, NodeId from, std::string name,
             graph::EdgeCategory category, uint32_t line) {
  st.unresolved.push_back(graph::UnresolvedRef{from, f.module_id, graph::QBare{std::move(name)},
                                               category, line});
}

}  // namespace vesk::parsers::code::kotlin
