// The grammar tables, node text and child iteration every step of the C# parser uses.
#include <iterator>

#include "state.hpp"
#include "vesk/parsers/code/csharp/language.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {
namespace {

struct KindName {
  std::string_view name;
  Kind kind;
};
constexpr KindName kKindNames[] = {
    {"compilation_unit", Kind::CompilationUnit},
    {"using_directive", Kind::UsingDirective},
    {"global_statement", Kind::GlobalStatement},
    {"namespace_declaration", Kind::NamespaceDeclaration},
    {"file_scoped_namespace_declaration", Kind::FileScopedNamespaceDeclaration},
    {"class_declaration", Kind::ClassDeclaration},
    {"struct_declaration", Kind::StructDeclaration},
    {"record_declaration", Kind::RecordDeclaration},
    {"record_struct_declaration", Kind::RecordStructDeclaration},
    {"interface_declaration", Kind::InterfaceDeclaration},
    {"enum_declaration", Kind::EnumDeclaration},
    {"declaration_list", Kind::DeclarationList},
    {"modifier", Kind::Modifier},
    {"base_list", Kind::BaseList},
    {"argument_list", Kind::ArgumentList},
    {"primary_constructor_base_type", Kind::PrimaryConstructorBaseType},
    {"parameter_list", Kind::ParameterList},
    {"parameter", Kind::Parameter},
    {"field_declaration", Kind::FieldDeclaration},
    {"property_declaration", Kind::PropertyDeclaration},
    {"method_declaration", Kind::MethodDeclaration},
    {"constructor_declaration", Kind::ConstructorDeclaration},
    {"variable_declaration", Kind::VariableDeclaration},
    {"variable_declarator", Kind::VariableDeclarator},
    {"predefined_type", Kind::PredefinedType},
    {"real_literal", Kind::RealLiteral},
    {"null_literal", Kind::NullLiteral},
    {"string_literal", Kind::StringLiteral},
    {"integer_literal", Kind::IntegerLiteral},
    {"boolean_literal", Kind::BooleanLiteral},
    {"character_literal", Kind::CharacterLiteral},
    {"raw_string_literal", Kind::RawStringLiteral},
    {"verbatim_string_literal", Kind::VerbatimStringLiteral},
    {"attribute_list", Kind::AttributeList},
    {"attribute", Kind::Attribute},
    {"attribute_argument_list", Kind::AttributeArgumentList},
    {"attribute_argument", Kind::AttributeArgument},
    {"string_literal_content", Kind::StringLiteralContent},
    {"escape_sequence", Kind::EscapeSequence},
    {"raw_string_content", Kind::RawStringContent},
    {"interpolated_string_expression", Kind::InterpolatedStringExpression},
    {"interpolation", Kind::Interpolation},
    {"string_content", Kind::StringContent},
    {"invocation_expression", Kind::InvocationExpression},
    {"object_creation_expression", Kind::ObjectCreationExpression},
    {"argument", Kind::Argument},
    {"member_access_expression", Kind::MemberAccessExpression},
    {"generic_name", Kind::GenericName},
    {"identifier", Kind::Identifier},
    {"type_argument_list", Kind::TypeArgumentList},
    {"anonymous_method_expression", Kind::AnonymousMethodExpression},
    {"local_function_statement", Kind::LocalFunctionStatement},
    {"lambda_expression", Kind::LambdaExpression},
    {"implicit_parameter", Kind::ImplicitParameter},
    {"qualified_name", Kind::QualifiedName},
    {"alias_qualified_name", Kind::AliasQualifiedName},
    {"nullable_type", Kind::NullableType},
    {"preproc_if", Kind::PreprocIf},
    {"preproc_elif", Kind::PreprocElif},
    {"preproc_else", Kind::PreprocElse},
};
static_assert(std::size(kKindNames) == static_cast<size_t>(Kind::Count) - 1);

Grammar build_grammar(const TSLanguage* lang) {
  Grammar t;
  t.kinds = symbol_kind_table(lang, kKindNames, Kind::Other);
  auto fid = [&](std::string_view f) { return field_id(lang, f); };
  t.f.name = fid("name");
  t.f.body = fid("body");
  t.f.type = fid("type");
  t.f.parameters = fid("parameters");
  t.f.arguments = fid("arguments");
  t.f.function = fid("function");
  t.f.expression = fid("expression");
  return t;
}

}  // namespace

const Grammar& grammar() {
  static const Grammar tables = build_grammar(tree_sitter_c_sharp());
  return tables;
}

std::string_view ParseState::text(TSNode n) const {
  if (ts_node_is_null(n)) return {};
  uint32_t a = ts_node_start_byte(n), b = ts_node_end_byte(n);
  if (a > b || b > source.size()) return {};
  std::string_view v = source.substr(a, b - a);
  if (!source_is_utf8 && !is_valid_utf8(v)) return {};
  return v;
}


std::vector<TSNode> members_in_place(const ParseState& st, TSNode n) {
  std::vector<TSNode> out;
  // Preprocessor blocks nest; an explicit stack of pending child lists keeps source order.
  std::vector<std::pair<std::vector<TSNode>, size_t>> stack;
  stack.emplace_back(named_children(n), 0);
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i == list.size()) {
      stack.pop_back();
      continue;
    }
    TSNode c = list[i++];
    Kind k = st.kind(c);
    if (k == Kind::PreprocIf || k == Kind::PreprocElif || k == Kind::PreprocElse) {
      stack.emplace_back(named_children(c), 0);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void push_named_children(const ParseState& st, std::vector<TSNode>& stack, TSNode n) {
  each_named_child(st, n, [&](TSNode c) { stack.push_back(c); });
}

}  // namespace vesk::parsers::code::csharp
