// The grammar tables, node text and child iteration every step of the C# parser uses.
#include <algorithm>
#include <iterator>

#include "state.hpp"
#include "vesk/parsers/code/csharp/language.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Maps tree-sitter C# symbols and field names to the parser's own kinds and field ids, and
// supplies the text, child-walking and doc-comment helpers the rest of the parser builds on. The
// grammar tables are built on first use and shared by reference from then on. Node text comes back
// as views into the source held by ParseState, so that source must outlive them. Member lists are
// flattened through preprocessor blocks and error regions; a site recorded beside each member says
// where it stood, so its doc comment can be looked up later from siblings already gathered.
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
    {"assignment_expression", Kind::AssignmentExpression},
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
// Kind::Other has no row, which accounts for the missing one. A kind added to the enum without a
// row stops the build here, but the check compares counts alone, so a new kind needs its own row
// and not a repeat of another.
static_assert(std::size(kKindNames) == static_cast<size_t>(Kind::Count) - 1);

// Resolves the names against the language up front, so that later kind and field tests compare
// small ids rather than strings.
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
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together.
  static const Grammar tables = build_grammar(tree_sitter_c_sharp());
  return tables;
}

// An empty view can mean a null node, a range outside the source, bytes that are not UTF-8, or a
// node of no width. Callers that need a name must test for empty.
std::string_view ParseState::text(TSNode n) const {
  if (ts_node_is_null(n)) return {};
  uint32_t a = ts_node_start_byte(n), b = ts_node_end_byte(n);
  // Has to come before substr: b - a is unsigned and would wrap when a > b, and substr throws when
  // a lies past the end.
  if (a > b || b > source.size()) return {};
  std::string_view v = source.substr(a, b - a);
  // Validation runs per node when the whole source is not known to be UTF-8. One bad byte then
  // empties the text of the nodes that contain it, while their siblings keep theirs.
  if (!source_is_utf8 && !is_valid_utf8(v)) return {};
  return v;
}


namespace {

// Whether [a, b) holds at least n of the bytes `c` of `source` (n >= 1), their offsets read
// into `offsets` on first use.
bool has_bytes(std::optional<std::vector<uint32_t>>& offsets, char c, std::string_view source,
               uint32_t a, uint32_t b, size_t n) {
  // The scan runs once per cache and leaves the offsets in ascending order, which the binary
  // search below needs. A source without the byte still leaves an engaged, empty vector, so it is
  // not scanned again. A cache belongs to one byte value and must not be reused for another.
  if (!offsets) {
    std::vector<uint32_t>& at = offsets.emplace();
    for (size_t i = source.find(c); i != std::string_view::npos; i = source.find(c, i + 1))
      at.push_back(static_cast<uint32_t>(i));
  }
  // With offsets 3, 8, 20 and the range [5, 15), this lands on 8. For n = 1 the test is 8 < 15,
  // true; for n = 2 it is 20 < 15, false.
  auto it = std::lower_bound(offsets->begin(), offsets->end(), a);
  // Guards the indexing below, which would otherwise read past the last offset.
  if (static_cast<size_t>(offsets->end() - it) < n) return false;
  return it[static_cast<ptrdiff_t>(n - 1)] < b;
}

}  // namespace

// Raw bytes are counted, so a parenthesis in a string or comment counts too. False proves there is
// none in the range; true does not prove there is a call.
bool has_open_paren(const ParseState& st, uint32_t a, uint32_t b) {
  return has_bytes(st.open_parens, '(', st.source, a, b, 1);
}

bool has_open_parens(const ParseState& st, uint32_t a, uint32_t b, size_t n) {
  return has_bytes(st.open_parens, '(', st.source, a, b, n);
}

// Brackets have their own cache, because the parenthesis one holds offsets of a different byte.
bool has_open_bracket(const ParseState& st, uint32_t a, uint32_t b) {
  return has_bytes(st.open_brackets, '[', st.source, a, b, 1);
}

// Recognises an error region that begins with the bare `namespace` keyword. The unnamed test
// matters: it selects the keyword token rather than a named node. members_with_sites lists such a
// region as a member instead of opening it.
bool opens_namespace(TSNode error) {
  if (!ts_node_is_error(error) || ts_node_child_count(error) == 0) return false;
  TSNode first = ts_node_child(error, 0);
  return !ts_node_is_named(first) && std::string_view(ts_node_type(first)) == "namespace";
}

// Fills three lists: `lists` holds the children of each opened parent, one slice after another,
// while `nodes` and `sites` run in parallel, one entry per member found. `n_before` is stored
// untouched for later doc comment lookups.
Members members_with_sites(const ParseState& st, TSNode n,
                           std::optional<std::vector<TSNode>> n_before) {
  Members m;
  m.body_before = std::move(n_before);
  // Preprocessor blocks nest; an explicit stack of open child lists keeps source order.
  struct Open {
    TSNode parent;
    // The children are lists[first] up to lists[first + size]; `next` counts from the start of
    // that slice. Indices are kept instead of pointers because `lists` grows, and may reallocate,
    // while frames are open.
    uint32_t first, size, next;
    // Where the block itself sits in its parent's slice: lists[block_first + block_index]. Both
    // are 0 and carry no meaning when in_block is false.
    uint32_t block_first, block_index;
    bool in_block;
  };
  std::vector<Open> stack;
  auto open = [&](TSNode parent, uint32_t block_first, uint32_t block_index, bool in_block) {
    auto first = static_cast<uint32_t>(m.lists.size());
    each_named_child(st, parent, [&](TSNode c) { m.lists.push_back(c); });
    stack.push_back(Open{parent, first, static_cast<uint32_t>(m.lists.size() - first), 0,
                         block_first, block_index, in_block});
  };
  open(n, 0, 0, false);
  while (!stack.empty()) {
    Open& o = stack.back();
    if (o.next == o.size) {
      stack.pop_back();
      continue;
    }
    // Advanced before a block is opened, so the parent resumes after the block once that frame is
    // popped. A body of A, #if holding B, then C therefore yields A, B, C.
    uint32_t i = o.next++;
    TSNode c = m.lists[o.first + i];
    Kind k = st.kind(c);
    if (k == Kind::PreprocIf || k == Kind::PreprocElif || k == Kind::PreprocElse ||
        (ts_node_is_error(c) && !opens_namespace(c))) {
      // A region the grammar could not parse keeps the members it built, in this body.
      open(c, o.first, i, true);  // invalidates o
    } else {
      // Nothing is filtered by kind here, so callers must pick out the declarations they handle.
      m.nodes.push_back(c);
      // For a body of A, #if, C the slice is 0 to 2 and the block's children start at 3. A first
      // child B of the block gets first 3, index 0, block_first 0, block_index 1; C gets first 0,
      // index 2 and in_block false.
      m.sites.push_back(Members::Site{o.parent, o.first, i, o.block_first, o.block_index,
                                      o.in_block});
    }
  }
  return m;
}

// An empty vector means the child comes first; nullopt means it is not a named child of the parent
// at all. member_doc treats the two differently.
std::optional<std::vector<TSNode>> named_children_before(const ParseState& st, TSNode parent,
                                                         TSNode child) {
  std::vector<TSNode> out;
  bool found = false;
  each_named_child(st, parent, [&](TSNode c) {
    // The callback has no way to end the walk, so the children after the match are passed over.
    if (found) return;
    if (ts_node_eq(c, child)) {
      found = true;
    } else {
      out.push_back(c);
    }
  });
  if (!found) return std::nullopt;
  return out;
}

std::vector<TSNode> members_in_place(const ParseState& st, TSNode n) {
  return std::move(members_with_sites(st, n, std::nullopt).nodes);
}

// Uses the sibling lists already gathered where they settle the question. doc_comment, which gets
// just the node and the source, is the fallback for a null parent or for unknown siblings before
// the parent.
std::optional<std::string> member_doc(TSNode node, const Siblings& at, const ParseState& st) {
  if (!is_null(at.parent)) {
    // Past the first member, and unless its parent starts with it, the parent's own comments
    // never apply.
    if (!at.before.empty() && ts_node_start_byte(at.parent) != ts_node_start_byte(node))
      return doc_comment_known(node, at.before, at.parent, {}, st.source);
    // Reached by a first member, or by one that starts on the same byte as its parent. Comments
    // ahead of the parent may then apply, so the parent's own preceding siblings are needed; an
    // engaged but empty list counts as known.
    if (at.parent_before)
      return doc_comment_known(node, at.before, at.parent, *at.parent_before, st.source);
  }
  return doc_comment(node, st.source);
}

std::vector<graph::Cell> member_cells(TSNode node, const Siblings& at, const ParseState& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(node, st.source, st.source_text));
  cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                   position_json_after(st.position_head, start_row(node),
                                                       end_row(node))));
  if (auto doc = member_doc(node, at, st)) cells.push_back(doc_cell(std::move(*doc)));
  return cells;
}

// Children are pushed in source order, so popping from the back takes the last child first.
void push_named_children(const ParseState& st, std::vector<TSNode>& stack, TSNode n) {
  each_named_child(st, n, [&](TSNode c) { stack.push_back(c); });
}

}  // namespace vesk::parsers::code::csharp
