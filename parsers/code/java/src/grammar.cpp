// The Java grammar's kind table and field ids.
#include "grammar.hpp"

#include <string_view>

#include "vesk/parsers/code/java/language.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::java {
namespace {

struct KindRow {
  std::string_view name;
  Kind kind;
};

constexpr KindRow kKindRows[] = {
    {"method_invocation", Kind::method_invocation},
    {"object_creation_expression", Kind::object_creation_expression},
    {"field_access", Kind::field_access},
    {"identifier", Kind::identifier},
    {"lambda_expression", Kind::lambda_expression},
    {"class_declaration", Kind::class_declaration},
    {"method_declaration", Kind::method_declaration},
    {"class_body", Kind::class_body},
    {"method_reference", Kind::method_reference},
    {"element_value_pair", Kind::element_value_pair},
    {"type_pattern", Kind::type_pattern},
    {"record_pattern", Kind::record_pattern},
    {"break_statement", Kind::break_statement},
    {"continue_statement", Kind::continue_statement},
    {"labeled_statement", Kind::labeled_statement},
    {"scoped_identifier", Kind::scoped_identifier},
    {"inferred_parameters", Kind::inferred_parameters},
    {"record_pattern_component", Kind::record_pattern_component},
    {"modifiers", Kind::modifiers},
    {"marker_annotation", Kind::marker_annotation},
    {"annotation", Kind::annotation},
};

constexpr std::string_view kFieldNames[] = {"name",  "object",   "arguments",  "type",
                                            "field", "key",      "parameters", "body",
                                            "value", "operator", "superclass", "interfaces"};
static_assert(std::size(kFieldNames) == static_cast<size_t>(Fld::count));

JavaGrammar build() {
  JavaGrammar g;
  g.language = tree_sitter_java();
  g.kinds = symbol_kind_table(g.language, kKindRows, Kind::other);
  for (size_t i = 0; i < std::size(kFieldNames); ++i)
    g.fields[i] = field_id(g.language, kFieldNames[i]);
  return g;
}

}  // namespace

const JavaGrammar& java_grammar() {
  static const JavaGrammar g = build();
  return g;
}

}  // namespace vesk::parsers::code::java
