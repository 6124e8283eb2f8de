// Declarations the walk reads past without making a node: traits and their methods, the
// methods of enums, interfaces and anonymous classes, and whatever is declared inside a
// body, a statement the walk does not enter or an unnamed namespace. Each is counted under
// its form, and the file names the total among the build's parse errors.
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/php/language.hpp"

namespace vesk::parsers::code::php {
namespace {

enum class DeclKind : uint8_t { Other, Function, Type, Trait, Method, Interface, Enum, AnonymousClass };

struct DeclRow {
  std::string_view name;
  DeclKind kind;
};
constexpr DeclRow kDeclRows[] = {
    {"function_definition", DeclKind::Function},   {"class_declaration", DeclKind::Type},
    {"trait_declaration", DeclKind::Trait},        {"method_declaration", DeclKind::Method},
    {"interface_declaration", DeclKind::Interface}, {"enum_declaration", DeclKind::Enum},
    {"anonymous_class", DeclKind::AnonymousClass},
};

DeclKind decl_kind(TSNode n) {
  static const std::vector<DeclKind> table =
      symbol_kind_table(tree_sitter_php(), kDeclRows, DeclKind::Other);
  const TSSymbol s = ts_node_symbol(n);
  return s < table.size() ? table[s] : DeclKind::Other;
}

constexpr std::string_view kFormNames[kUnreadForms] = {
    "traits",      "trait_methods", "enum_methods",      "interface_methods", "anonymous_class_methods",
    "in_functions", "in_statements", "unnamed_namespace", "unnamed"};

}  // namespace

void count_unread(TSNode n, UnreadForm region, UnreadForm methods, PhpParseState& st) {
  struct Pending {
    TSNode node;
    UnreadForm methods;  // the form of a method met below: its owner's
  };
  std::vector<Pending> stack{{n, methods}};
  while (!stack.empty()) {
    auto [c, owner] = stack.back();
    stack.pop_back();
    UnreadForm below = owner;
    switch (decl_kind(c)) {
      case DeclKind::Function:
      case DeclKind::Type:
        ++st.unread[static_cast<size_t>(region)];
        below = region;
        break;
      case DeclKind::Interface:
        ++st.unread[static_cast<size_t>(region)];
        below = UnreadForm::InterfaceMethods;
        break;
      case DeclKind::Enum:
        ++st.unread[static_cast<size_t>(region)];
        below = UnreadForm::EnumMethods;
        break;
      case DeclKind::Trait:
        ++st.unread[static_cast<size_t>(UnreadForm::Traits)];
        below = UnreadForm::TraitMethods;
        break;
      case DeclKind::AnonymousClass:
        below = UnreadForm::AnonymousClassMethods;
        break;
      case DeclKind::Method:
        ++st.unread[static_cast<size_t>(owner)];
        below = region;  // what its body declares belongs to no type
        break;
      case DeclKind::Other:
        break;
    }
    TSTreeCursor* cur = st.cursor.at(c);
    if (ts_tree_cursor_goto_first_child(cur)) {
      do {
        TSNode k = ts_tree_cursor_current_node(cur);
        if (ts_node_is_named(k)) stack.push_back({k, below});
      } while (ts_tree_cursor_goto_next_sibling(cur));
    }
  }
}

void report_unread_declarations(PhpParseState& st) {
  uint64_t total = 0;
  std::string all, counted;
  for (size_t i = 0; i < kUnreadForms; ++i) {
    const uint64_t n = st.unread[i];
    total += n;
    all += fmt::format("{}={} ", kFormNames[i], n);
    if (n != 0) counted += fmt::format(" {}={}", kFormNames[i], n);
  }
  if (total == 0) return;
  report_unread(st.out.report,
                fmt::format("[php-unread] declarations without a node: {}file={}", all, st.path), st.path,
                fmt::format("{} declaration(s) read without a node:{}", total, counted), "php");
}

}  // namespace vesk::parsers::code::php
