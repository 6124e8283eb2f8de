// Type declarations: the type node, base references, the EF Core context test, primary
// constructors, the controller route and the member loop with nested types.
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Turns a C# type declaration, and the types nested in it down to a depth limit, into graph nodes,
// edges and unresolved references. begin_type adds the type's node first, because base references,
// injected parameters, the route prefix and the members all need its id. type_declaration then
// walks the members in source order on an explicit stack of frames, passing fields, properties,
// methods and constructors to their handlers. Route counts returned by the method handler add up
// in the frame and are logged when it closes. Everything found goes into st.out.
constexpr std::string_view kRoleSuffixes[] = {"Controller", "Service",  "Repository",
                                              "Handler",    "Manager",  "Provider",
                                              "Factory",    "Middleware", "Worker"};
// The two entries without a closing bracket also match attributes with arguments or longer names:
// "[Service" matches "[Service(Lifetime.Scoped)]".
constexpr std::string_view kRoleMarkers[] = {"[ApiController]", "[Controller]", "[Service",
                                             "[Injectable"};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view w) { return s.find(w) != s.npos; }

// Also decides, through is_type_declaration_kind, what counts as a type in the member walk, so a
// case added here makes that kind walked as a nested type. Records, record structs included,
// become CLASS.
std::optional<graph::NodeKind> node_kind_of(Kind k) {
  switch (k) {
    case Kind::ClassDeclaration:
    case Kind::RecordDeclaration:
    case Kind::RecordStructDeclaration:
      return graph::NodeKind::CLASS;
    case Kind::StructDeclaration:
      return graph::NodeKind::STRUCT;
    case Kind::InterfaceDeclaration:
      return graph::NodeKind::INTERFACE;
    case Kind::EnumDeclaration:
      return graph::NodeKind::ENUM;
    default:
      return std::nullopt;
  }
}

bool has_role(std::string_view name, std::string_view decl_text) {
  for (std::string_view s : kRoleSuffixes)
    if (ends_with(name, s)) return true;
  // Stops at the first brace so that attributes on members do not give the type a role. A
  // declaration without a brace is searched whole.
  std::string_view header = decl_text.substr(0, decl_text.find('{'));
  for (std::string_view m : kRoleMarkers)
    if (contains(header, m)) return true;
  return false;
}

// Bytes of field text a field's names may copy between them.
constexpr size_t kFieldCopyBudget = size_t{1} << 20;

// Judges a node by its own kind, not by what it contains: `4` is a literal, while `new(0)` is not,
// although it holds one.
bool is_literal_kind(Kind k) {
  switch (k) {
    case Kind::RealLiteral:
    case Kind::NullLiteral:
    case Kind::StringLiteral:
    case Kind::IntegerLiteral:
    case Kind::BooleanLiteral:
    case Kind::CharacterLiteral:
    case Kind::RawStringLiteral:
    case Kind::VerbatimStringLiteral:
      return true;
    default:
      return false;
  }
}

// Returns a null node when nothing matches, so callers test with is_null. In the callback, true
// continues the walk and false ends it.
TSNode first_child_of_kind(TSNode n, Kind k, const ParseState& st, bool named_only) {
  TSNode found{};
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (named_only && !ts_node_is_named(c)) return true;
    if (st.is(c, k)) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

void base_references(TSNode decl, NodeId type_id, ParseState& st) {
  TSNode bases = first_child_of_kind(decl, Kind::BaseList, st, false);
  if (is_null(bases)) return;
  for (TSNode c : named_children(bases)) {
    Kind k = st.kind(c);
    // These are arguments passed to a base constructor, not a base type.
    if (k == Kind::ArgumentList) continue;
    std::string_view t;
    if (k == Kind::PrimaryConstructorBaseType) {
      TSNode type = st.field(c, st.g->f.type);
      if (is_null(type)) continue;
      t = st.text(type);
    } else {
      t = st.text(c);
    }
    // Type arguments are cut before the last dot is sought. "Base.IRepository<Shop.Order>" becomes
    // "Base.IRepository" and then "IRepository"; the other order would leave "Order>".
    t = trim_ws(t.substr(0, t.find('<')));
    if (size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
    t = trim_ws(t);
    if (t.empty()) continue;
    // The syntax does not say whether a base is an interface, so the naming convention decides.
    // "IDisposable" and "IO" count as interfaces; "Icon" and a lone "I" count as base classes.
    bool iface = t.size() >= 2 && t[0] == 'I' && t[1] >= 'A' && t[1] <= 'Z';
    st.out.unresolved.push_back(graph::UnresolvedRef{
        type_id, st.module_id, graph::QBare{std::string(t)},
        iface ? graph::EdgeCategory::IMPLEMENTS : graph::EdgeCategory::INHERITS_FROM,
        row(c)});
  }
  // Records and structs stop here: the context and table steps run for class declarations alone. A
  // class that is not a context is tried as an entity configuration instead.
  if (st.is(decl, Kind::ClassDeclaration)) {
    auto base_children = named_children(bases);
    if (derives_db_context(base_children, st)) db_context_entities(decl, type_id, st);
    else entity_configuration_table(decl, base_children, type_id, st);
  }
}

void constant_field(TSNode field, const Siblings& at, const TypeContext& type, ParseState& st) {
  std::string_view text = st.text(field);
  // A test on the text, not on modifier nodes, so `int constantCount;` passes as well, which the
  // declaration tests expect. `static` and `readonly` count when both appear.
  if (!contains(text, "const") && !(contains(text, "static") && contains(text, "readonly"))) return;
  std::optional<std::string> doc = member_doc(field, at, st);
  bool documented = doc.has_value();
  // Built when the first name earns a node and then reused, so a field of undocumented literals
  // builds no cells.
  std::optional<std::vector<graph::Cell>> field_cells;
  for (TSNode decl : named_children(field)) {
    if (!st.is(decl, Kind::VariableDeclaration)) continue;
    // The list includes the type node, so a field of two names counts three in the product below.
    // A 300-byte field with 100 entries gives 30,000, well under the budget of 1,048,576, and is
    // copied whole.
    std::vector<TSNode> vars = named_children(decl);
    // Every name copies the field's text: past a budget, each takes its own declarator's
    // text, so a generated field of thousands of names stays linear in its length.
    const bool own_text = text.size() * vars.size() > kFieldCopyBudget;
    for (TSNode var : vars) {
      if (!st.is(var, Kind::VariableDeclarator)) continue;
      TSNode name = st.field(var, st.g->f.name);
      if (is_null(name)) continue;
      if (!documented) {
        bool literal = false;
        for (TSNode v : named_children(var)) literal = literal || is_literal_kind(st.kind(v));
        // An undocumented literal constant is a value, not state worth a node.
        if (literal) continue;
      }
      std::string_view n = st.text(name);
      std::string qname = fmt::format("{}::{}", type.qname, n);
      if (!field_cells) {
        field_cells.emplace();
        field_cells->reserve(3);
        // Must stay the first cell: the own-text branch below replaces it by copying everything
        // after position 0.
        field_cells->push_back(code_cell(field, st.source, st.source_text));
        field_cells->push_back(position_cell(field, st.path));
        if (doc) field_cells->push_back(doc_cell(*doc));
      }
      std::vector<graph::Cell> cells;
      if (own_text) {
        // CODE leads the declaration cells; the position and doc stay the field's.
        cells.push_back(code_cell(var, st.source, st.source_text));
        cells.insert(cells.end(), field_cells->begin() + 1, field_cells->end());
      } else {
        // Copied rather than moved, since the next declarator needs the same cells.
        cells = *field_cells;
      }
      NodeId id = add_node(st.out, st.repo, graph::NodeKind::STATE_VAR, n, qname, type.id,
                           std::move(cells));
      add_edge(st.out, type.id, id, graph::EdgeCategory::DEFINES);
    }
  }
}

// One type whose members are being walked.
struct TypeFrame {
  Members members;
  // Index of the next member to visit. Keeping it in the frame lets the walk resume after a nested
  // type has been finished.
  size_t next = 0;
  std::string qname;
  std::string name;
  std::string prefix;
  NodeId id = 0;
  bool is_interface = false;
  // Decides whether constructor parameters are recorded as injected.
  bool role = false;
  // Sum of what method_declaration returned for this type's own members; nested types count in
  // their own frames.
  uint64_t composed = 0;

  TypeContext context() const { return TypeContext{qname, id, prefix, name, is_interface}; }
};

// Everything of a type up to its members; none when it declares nothing.
std::optional<TypeFrame> begin_type(TSNode node, const Siblings& at, std::string_view scope,
                                    NodeId container, ParseState& st) {
  TSNode name_node = st.field(node, st.g->f.name);
  // This and the kind check come before add_node, so a nullopt result leaves the graph untouched.
  if (is_null(name_node)) return std::nullopt;
  Kind k = st.kind(node);
  auto nk = node_kind_of(k);
  if (!nk) return std::nullopt;
  TypeFrame f;
  f.name = st.str(name_node);
  f.is_interface = k == Kind::InterfaceDeclaration;
  // Scope "Acme::Geo" and name "Pt" give "Acme::Geo::Pt"; with an empty scope the name stands
  // alone.
  f.qname = scope.empty() ? f.name : fmt::format("{}::{}", scope, f.name);
  f.id = add_node(st.out, st.repo, *nk, f.name, f.qname, container, member_cells(node, at, st));
  add_edge(st.out, container, f.id, graph::EdgeCategory::DEFINES);

  base_references(node, f.id, st);
  f.role = has_role(f.name, st.text(node));

  // A parameter list directly under the type is its primary constructor; those of methods sit
  // deeper, in the body.
  TSNode params = first_child_of_kind(node, Kind::ParameterList, st, true);
  if (!is_null(params)) {
    for (TSNode p : named_children(params)) {
      if (!st.is(p, Kind::Parameter)) continue;
      TSNode type = st.field(p, st.g->f.type);
      TSNode pname = st.field(p, st.g->f.name);
      if (is_null(type) || is_null(pname)) continue;
      if (auto t = member_type_name(type, st)) add_member_type_first(st, f.id, st.text(pname), *t);
    }
    // Parameter types are recorded for any type, but injection needs a role:
    // `OrderService(IOrderRepository repo)` yields an INJECTS reference, and the same parameter on
    // a class without a role does not.
    if (f.role) injected_parameters(params, f.id, InjectSlot::PrimaryCtor, false, st);
  }

  TSNode body = st.field(node, st.g->f.body);
  f.prefix = class_route_prefix(attributes_of(node, st, body), f.name, f.id, st);

  // A type without a body, such as `record Pt(int X);`, keeps an empty member list, and its frame
  // closes on the first turn. The siblings before the body are gathered for the first member's doc
  // comment lookup.
  if (!is_null(body)) f.members = members_with_sites(st, body, named_children_before(st, node, body));
  return f;
}

void finish_type(const TypeFrame& f, ParseState& st) {
  // A type without action routes logs nothing.
  if (f.composed == 0) return;
  std::string shown = f.prefix.empty() ? std::string("/") : code_domain::normalize_route_path(f.prefix);
  log_line(st, fmt::format("[csharp-routes] composed {} action routes under '{}' in {}\n", f.composed,
                       shown, st.path));
}

}  // namespace

bool is_type_declaration_kind(Kind k) { return node_kind_of(k).has_value(); }

// Returns false when the node has no name or is not a type, in which case nothing was added. A
// nested declaration that fails the same way is passed over and the walk goes on.
bool type_declaration(TSNode node, const Siblings& at, std::string_view scope, NodeId container,
                      ParseState& st) {
  auto first = begin_type(node, at, scope, container, st);
  if (!first) return false;
  // Nested types are walked whole before the next member of their enclosing type; frames
  // rather than recursion, since generated code nests without bound.
  std::vector<TypeFrame> stack;
  stack.push_back(std::move(*first));
  while (!stack.empty()) {
    // Pushing a frame can move the others, so f must not be touched after the push below; that
    // branch continues at once.
    TypeFrame& f = stack.back();
    if (f.next == f.members.size()) {
      finish_type(f, st);
      stack.pop_back();
      continue;
    }
    // Advanced before the member is handled, so the frame picks up at the following member when a
    // nested type closes.
    size_t i = f.next++;
    TSNode m = f.members.nodes[i];
    Siblings m_at = f.members.siblings(i);
    Kind k = st.kind(m);
    if (is_type_declaration_kind(k)) {
      // The outermost type counts towards the limit. A type beyond it is dropped with all its
      // contents, but its later siblings are still visited.
      if (stack.size() >= kMaxDeclarationDepth) continue;
      std::string scope_q = f.qname;
      NodeId owner = f.id;
      if (auto inner = begin_type(m, m_at, scope_q, owner, st)) stack.push_back(std::move(*inner));
      continue;
    }
    switch (k) {
      case Kind::FieldDeclaration:
        record_member_types(m, f.id, st);
        constant_field(m, m_at, f.context(), st);
        break;
      case Kind::PropertyDeclaration:
        // Interface properties are left out of the member types; the test cases check that
        // IOrderService.Repo has no entry.
        if (!f.is_interface) record_member_types(m, f.id, st);
        break;
      case Kind::MethodDeclaration:
      case Kind::ConstructorDeclaration:
        f.composed += method_declaration(m, m_at, f.context(), st);
        // method_declaration has already handled the constructor as a member; this adds the
        // injected references, for types with a role.
        if (k == Kind::ConstructorDeclaration && f.role) {
          TSNode params = st.field(m, st.g->f.parameters);
          if (!is_null(params)) injected_parameters(params, f.id, InjectSlot::Ctor, false, st);
        }
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace vesk::parsers::code::csharp
