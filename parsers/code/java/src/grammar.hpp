// Kinds and field ids of the Java grammar, resolved once per process: the body walk visits
// nearly every node of a file, and comparing kind names or resolving field names at each
// visit cost more than the visit itself.
#pragma once

#include <tree_sitter/api.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::java {

// Named kinds the hot walks test; every other symbol reads `other`.
enum class Kind : uint8_t {
  other,
  method_invocation,
  object_creation_expression,
  field_access,
  identifier,
  lambda_expression,
  class_declaration,
  method_declaration,
  class_body,
  method_reference,
  element_value_pair,
  type_pattern,
  record_pattern,
  break_statement,
  continue_statement,
  labeled_statement,
  scoped_identifier,
  inferred_parameters,
  record_pattern_component,
  modifiers,
  marker_annotation,
  annotation,
};

enum class Fld : uint8_t {
  name, object, arguments, type, field, key, parameters, body, value, operator_, superclass,
  interfaces, count
};

// The Fld of a field name, when it has one (folds away for a literal name).
constexpr std::optional<Fld> fld_named(std::string_view n) {
  constexpr std::pair<std::string_view, Fld> kRows[] = {
      {"name", Fld::name},
      {"object", Fld::object},
      {"arguments", Fld::arguments},
      {"type", Fld::type},
      {"field", Fld::field},
      {"key", Fld::key},
      {"parameters", Fld::parameters},
      {"body", Fld::body},
      {"value", Fld::value},
      {"operator", Fld::operator_},
      {"superclass", Fld::superclass},
      {"interfaces", Fld::interfaces},
  };
  for (const auto& [text, f] : kRows)
    if (text == n) return f;
  return std::nullopt;
}

struct JavaGrammar {
  const TSLanguage* language = nullptr;
  std::vector<Kind> kinds;  // by symbol
  std::array<TSFieldId, static_cast<size_t>(Fld::count)> fields{};
};

const JavaGrammar& java_grammar();

// The kind of a named node of a Java tree (`other` for anonymous tokens' names too).
inline Kind kind_of(const JavaGrammar& g, TSNode n) {
  TSSymbol s = ts_node_symbol(n);
  return s < g.kinds.size() ? g.kinds[s] : Kind::other;
}

// Calls f(child, is_first) for the named children of `n` in order. Few children are read by
// index, which is cheaper than stepping a cursor through them (each read walks the children
// before it, so many children take the cursor).
template <class F>
void for_each_named(TSNode n, F&& f) {
  constexpr uint32_t kIndexed = 8;
  const uint32_t count = ts_node_named_child_count(n);
  if (count <= kIndexed) {
    for (uint32_t i = 0; i < count; ++i) f(ts_node_named_child(n, i), i == 0);
    return;
  }
  bool first = true;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return;
    f(c, first);
    first = false;
  });
}

inline TSNode field_of(const JavaGrammar& g, TSNode n, Fld f) {
  if (ts_node_is_null(n)) return n;
  return ts_node_child_by_field_id(n, g.fields[static_cast<size_t>(f)]);
}

}  // namespace vesk::parsers::code::java
