// Simple type names of C# type texts, member-type entries and the EF Core context test.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "state.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Predefined and framework value types a reference never binds to, by exact text.
constexpr std::string_view kBuiltinTypes[] = {
    "int",     "uint",    "long",    "byte",   "bool",   "char",   "void",    "Char",
    "Byte",    "Guid",    "ulong",   "short",  "sbyte",  "float",  "Int32",   "Int64",
    "ushort",  "double",  "string",  "object", "UInt32", "UInt64", "String",  "Double",
    "Single",  "Object",  "decimal", "Boolean", "Decimal", "DateTime", "TimeSpan"};
// Any change to the list has to change this number as well, which catches an entry lost or added
// by accident.
static_assert(std::size(kBuiltinTypes) == 31);

// The match is exact and case-sensitive, so qualifiers, type arguments and `?` must be stripped
// beforehand.
bool is_builtin(std::string_view s) {
  return std::find(std::begin(kBuiltinTypes), std::end(kBuiltinTypes), s) !=
         std::end(kBuiltinTypes);
}

// Wider than decimal digits: Roman numeral characters and superscripts count as well.
bool is_numeric(UChar32 c) {
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_letter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Every character a letter, a digit or "_"; with `leading`, the first not a digit.
bool identifier_chars(std::string_view s, bool leading) {
  // An empty string passes the loop untouched, so callers rule it out themselves.
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  bool first = true;
  while (i < n) {
    UChar32 c;
    // Moves i past a whole code point and sets c negative on malformed UTF-8, which the next line
    // rejects.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    if (c < 0) return false;
    // With `leading`, "2x" fails and "x2" passes; without it both pass.
    bool ok = c == '_' || is_letter(c) || (!(leading && first) && is_numeric(c));
    if (!ok) return false;
    first = false;
  }
  return true;
}

std::string_view after_last(std::string_view s, char c) {
  size_t p = s.rfind(c);
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

void strip_question_marks(std::string_view& s) {
  while (!s.empty() && s.back() == '?') s.remove_suffix(1);
}

}  // namespace

// Traced: "System.Collections.Generic.List<Shop.Order>?" is cut to
// "System.Collections.Generic.List", then to "List". "int?" is not a predefined type node, but
// loses its mark and is then dropped as a builtin.
std::optional<std::string> declared_type_name(TSNode type, const ParseState& st) {
  if (st.is(type, Kind::PredefinedType)) return std::nullopt;
  std::string_view t = st.text(type);
  // Type arguments go first, or a dot inside them would be taken for the last qualifier. Without a
  // '<', find gives npos and substr keeps the whole text.
  t = trim_ws(t.substr(0, t.find('<')));
  t = trim_ws(after_last(t, '.'));
  strip_question_marks(t);
  if (t.empty() || is_builtin(t)) return std::nullopt;
  return std::string(t);
}

// Array and tuple types stop here: "Order[]" survives declared_type_name, but its brackets are not
// identifier characters, so the member gets no entry.
std::optional<std::string> member_type_name(TSNode type, const ParseState& st) {
  auto name = declared_type_name(type, st);
  if (!name || !identifier_chars(*name, false)) return std::nullopt;
  return name;
}

// Works on text rather than a node, and unlike declared_type_name it also cuts at ':' and lets
// builtins through. "global::Shop.OrderDbContext" gives "OrderDbContext".
std::optional<std::string> simple_type_identifier(std::string_view type_text) {
  std::string_view t = trim_ws(type_text.substr(0, type_text.find('<')));
  strip_question_marks(t);
  size_t cut = t.find_last_of(".:");
  if (cut != std::string_view::npos) t = t.substr(cut + 1);
  t = trim_ws(t);
  if (t.empty() || !identifier_chars(t, true)) return std::nullopt;
  return std::string(t);
}

// The first entry for an owner and member wins. begin_type records primary constructor parameters
// before the members are walked, so a field of the same name does not replace a parameter's type.
void add_member_type_first(ParseState& st, NodeId owner, std::string_view member,
                           std::string_view type) {
  if (member.empty() || type.empty()) return;
  auto it = st.out.nav.member_types.find(owner);
  if (it != st.out.nav.member_types.end() && it->second.contains(std::string(member))) return;
  graph::add_member_type(st.out.nav, owner, member, type);
}

// A property gives at most one entry. A field gives one per declarator, all with the shared type:
// `IOrderRepository _repo, _backup` records both names.
void record_member_types(TSNode member, NodeId owner, ParseState& st) {
  if (st.is(member, Kind::PropertyDeclaration)) {
    TSNode type = st.field(member, st.g->f.type);
    TSNode name = st.field(member, st.g->f.name);
    if (is_null(type) || is_null(name)) return;
    if (auto t = member_type_name(type, st)) add_member_type_first(st, owner, st.text(name), *t);
    return;
  }
  if (!st.is(member, Kind::FieldDeclaration)) return;
  for (TSNode decl : named_children(member)) {
    if (!st.is(decl, Kind::VariableDeclaration)) continue;
    TSNode type = st.field(decl, st.g->f.type);
    if (is_null(type)) continue;
    auto t = member_type_name(type, st);
    if (!t) continue;
    for (TSNode var : named_children(decl)) {
      if (!st.is(var, Kind::VariableDeclarator)) continue;
      TSNode name = st.field(var, st.g->f.name);
      if (!is_null(name)) add_member_type_first(st, owner, st.text(name), *t);
    }
  }
}

// Judges by the last name segment alone, so "DbContext" itself and "IdentityDbContext<User>" both
// count, wherever they stand in the base list.
bool derives_db_context(std::span<const TSNode> base_children, const ParseState& st) {
  constexpr std::string_view kSuffix = "DbContext";
  for (TSNode c : base_children) {
    TSNode n = c;
    // For a base such as `AppDbContext(options)` the type field leaves the arguments out; with
    // them, the parentheses would fail the identifier test.
    if (st.is(c, Kind::PrimaryConstructorBaseType)) {
      n = st.field(c, st.g->f.type);
      if (is_null(n)) continue;
    } else if (st.is(c, Kind::ArgumentList)) {
      continue;
    }
    auto id = simple_type_identifier(st.text(n));
    if (id && id->size() >= kSuffix.size() && id->ends_with(kSuffix)) return true;
  }
  return false;
}

}  // namespace vesk::parsers::code::csharp
