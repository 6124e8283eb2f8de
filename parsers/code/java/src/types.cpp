// Type declarations (classes, records, interfaces, enums), their members and enum bodies.
#include <cstdio>

#include <fmt/format.h>

#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// Other kinds, annotation types among them, give nullopt; walk_member then passes over them and
// walk_type_declaration returns false.
std::optional<graph::NodeKind> type_kind(std::string_view k) {
  if (k == "class_declaration" || k == "record_declaration") return graph::NodeKind::CLASS;
  if (k == "interface_declaration") return graph::NodeKind::INTERFACE;
  if (k == "enum_declaration") return graph::NodeKind::ENUM;
  return std::nullopt;
}

bool is_type_declaration(std::string_view k) { return type_kind(k).has_value(); }

// Leaves a supertype as an unresolved reference: "java.io.Serializable" keeps its package as a
// QAttribute, while "Base<T>" becomes the bare name "Base".
void add_type_reference(std::string_view type_text, graph::EdgeCategory category, NodeId from,
                        NodeId module, uint32_t line, JavaWalk& walk) {
  // Written with its package, the type is that package's, whatever the file imports.
  if (auto q = package_qualified_type(type_text)) {
    walk.out.unresolved.push_back(graph::UnresolvedRef{
        from, module, graph::QAttribute{std::string(q->first), std::string(q->second)}, category, line});
    return;
  }
  std::string_view name = simple_type_name(type_text);
  // A node whose text is not valid UTF-8 reads as empty and ends here without a reference.
  if (name.empty()) return;
  walk.out.unresolved.push_back(graph::UnresolvedRef{
      from, module, graph::QBare{std::string(name)}, category, line});
}

bool is_comment(TSNode n) { return kind(n).ends_with("comment"); }

// An empty scope gives the bare name, so a qname does not start with "::".
std::string qualify(std::string_view scope, std::string_view name) {
  if (scope.empty()) return std::string(name);
  std::string q(scope);
  q += "::";
  q += name;
  return q;
}

}  // namespace

std::optional<std::string> member_doc(TSNode decl, std::string_view src, const JavaWalk& walk) {
  // The site may be unset or still name a member walked earlier; comparing the nodes sends those
  // calls down the tree path.
  const JavaWalk::MemberSite& site = walk.member_site;
  // The tree's fallback to the parent's own comments applies to a first member or one its
  // parent starts with: those take the tree's path.
  if (!ts_node_is_null(site.node) && ts_node_eq(site.node, decl) && !site.before.empty() &&
      ts_node_start_byte(site.parent) != ts_node_start_byte(decl))
    return doc_comment_known(decl, site.before, site.parent, {}, src);
  return doc_comment(decl, src);
}

void set_position_head(std::string_view path, JavaWalk& walk) {
  walk.position_head = position_json_head(path);
}

namespace {

// position_cell's cell, from the file's escaped head.
graph::Cell position_of(TSNode decl, std::string_view path, const JavaWalk& walk) {
  if (walk.position_head.empty()) return position_cell(decl, path);
  return graph::json_cell(graph::CellType::POSITION,
                          position_json_after(walk.position_head, start_row(decl), end_row(decl)));
}

}  // namespace

std::vector<graph::Cell> member_cells(TSNode decl, std::string_view src, std::string_view path,
                                      const JavaWalk& walk, std::optional<std::string> doc) {
  // The order is CODE, POSITION, then DOC when there is one. The doc is taken by value so that its
  // text can be moved into the cell.
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  cells.push_back(code_cell(decl, src, walk.text));
  cells.push_back(position_of(decl, path, walk));
  if (doc) cells.push_back(doc_cell(std::move(*doc)));
  return cells;
}

std::vector<graph::Cell> member_cells(TSNode decl, std::string_view src, std::string_view path,
                                      const JavaWalk& walk) {
  return member_cells(decl, src, path, walk, member_doc(decl, src, walk));
}

namespace {

// Node kinds that count as a plain value. A signed number such as -1 is a unary expression in the
// grammar, so it is not among them.
constexpr std::string_view kLiteralKinds[] = {
    "true", "false", "null_literal", "string_literal", "character_literal",
    "hex_integer_literal", "octal_integer_literal", "binary_integer_literal",
    "decimal_integer_literal", "hex_floating_point_literal", "decimal_floating_point_literal"};

bool is_literal(TSNode n) {
  std::string_view k = kind(n);
  for (std::string_view l : kLiteralKinds)
    if (l == k) return true;
  return false;
}

// Draws three things from one field: STATE_VAR nodes for constants worth keeping, its injections,
// and the type of each declared name for later lookup of calls on it.
void walk_field(TSNode decl, std::string_view src, std::string_view path, RepoId repo,
                const TypeScope& scope, JavaWalk& walk) {
  std::string_view decl_text = text(decl, src);
  std::vector<TSNode> declarators = field_children(decl, "declarator");
  if (decl_text.find("static") != std::string_view::npos &&
      decl_text.find("final") != std::string_view::npos) {
    std::optional<std::string> doc = member_doc(decl, src, walk);
    // Kept apart from doc because doc is moved into the cells at the first kept declarator, while
    // later declarators still need the answer.
    const bool documented = doc.has_value();
    std::optional<std::vector<graph::Cell>> cells;
    for (TSNode d : declarators) {
      TSNode name = field(d, "name");
      if (!present(name)) continue;
      TSNode value = field(d, "value");
      // An undocumented literal is passed over per declarator: of `A = "a", B = compute()` just B
      // gets a node.
      if (!documented && present(value) && is_literal(value)) continue;
      // Built at the first kept declarator and copied for the others, since they share the whole
      // declaration's text, position and doc. A field with nothing to keep pays for no cells.
      if (!cells) cells = member_cells(decl, src, path, walk, std::move(doc));
      std::string_view n = text(name, src);
      std::string qname = std::string(scope.qname) + "::" + std::string(n);
      NodeId id = add_node(walk.out, repo, graph::NodeKind::STATE_VAR, n, qname, scope.id, *cells);
      add_edge(walk.out, scope.id, id, graph::EdgeCategory::DEFINES);
    }
  }
  // Runs whether or not the field was taken as a constant.
  field_injection(decl, src, scope, walk);
  TSNode type = field(decl, "type");
  std::string_view tk = kind(type);
  // Generic, array and primitive types have other node kinds and stop here, so `List<User> u`
  // records no member type.
  if (tk != "type_identifier" && tk != "scoped_type_identifier") return;
  auto t = injectable_type_name(type, src);
  if (!t) return;
  for (TSNode d : declarators) {
    TSNode name = field(d, "name");
    if (!present(name)) continue;
    std::string member(text(name, src));
    auto& types = walk.out.nav.member_types[scope.id];
    // The first declaration of a name wins.
    if (!member.empty() && !types.contains(member)) types.emplace(std::move(member), *t);
  }
}

}  // namespace

// Adds the type's node and edges, then its supertypes and marks, then fills a TypeScope and walks
// the body with it, and last settles the type's own routes. Returns false, with nothing added, for
// an unnamed declaration, a kind type_kind does not know, or one nested too deep.
bool walk_type_declaration(TSNode decl, std::string_view src, std::string_view path,
                           std::string_view scope, NodeId parent, NodeId module, RepoId repo,
                           JavaWalk& walk) {
  TSNode name_node = field(decl, "name");
  // Tested before the counter rises: 128 nested types are walked, and the next one is passed over
  // with its contents.
  if (!present(name_node) || walk.type_depth >= kMaxTypeNesting) return false;
  ++walk.type_depth;
  // Lowers the depth again on each way out, including the early return below; otherwise sibling
  // types would use up the nesting limit.
  struct Leave {
    uint32_t& depth;
    ~Leave() { --depth; }
  } leave{walk.type_depth};
  const std::string_view decl_kind = kind(decl);
  auto node_kind = type_kind(decl_kind);
  if (!node_kind) return false;
  std::string name(text(name_node, src));
  std::string qname = qualify(scope, name);
  // The cells must be built before the body is walked, because the member loops replace the
  // member_site this type's doc comment is read from.
  NodeId id = add_node(walk.out, repo, *node_kind, name, qname, parent,
                       member_cells(decl, src, path, walk));
  add_edge(walk.out, parent, id, graph::EdgeCategory::DEFINES);

  if (TSNode sup = field(decl, "superclass"); present(sup))
    for (TSNode c : named_children(sup))
      add_type_reference(text(c, src), graph::EdgeCategory::INHERITS_FROM, id, module, row(c), walk);
  // The types sit two levels down: the clause holds a list and the list holds the types.
  if (TSNode ifs = field(decl, "interfaces"); present(ifs))
    for (TSNode list : named_children(ifs))
      for (TSNode c : named_children(list))
        add_type_reference(text(c, src), graph::EdgeCategory::IMPLEMENTS, id, module, row(c), walk);
  // An interface's extends clause is looked up by node kind among the children, and its types are
  // inherited, not implemented. Comments inside the list are named nodes too and must be left out.
  if (*node_kind == graph::NodeKind::INTERFACE)
    for (TSNode ext : named_children(decl))
      if (kind(ext) == "extends_interfaces")
        for (TSNode list : named_children(ext))
          for (TSNode c : named_children(list))
            if (!is_comment(c))
              add_type_reference(text(c, src), graph::EdgeCategory::INHERITS_FROM, id, module,
                                 row(c), walk);

  mark_entity(decl, name, src, id, repo, walk);
  mark_repository(decl, src, id, repo, walk);
  InjectionMarks marks = injection_marks(decl, src, id, module, walk);

  // Filled in completely before the first member is walked, since members get it as const and read
  // the prefix, client and injection marks from it.
  TypeScope ts;
  ts.qname = qname;
  ts.id = id;
  ts.module = module;
  ts.stereotype = marks.stereotype;
  ts.lombok_mode = marks.lombok_mode;
  TSNode body = field(decl, "body");
  if (present(body)) {
    std::vector<code_domain::Annotation> rows;
    // An annotation without arguments still gets a row, with no path, so class_route_annotation
    // sees the annotations in full.
    for (const AnnotationRef& a : annotations_of(decl, src)) {
      TSNode args = field(a.node, "arguments");
      rows.push_back({a.name, present(args) ? annotation_path_argument(args, src) : std::nullopt});
    }
    ts.route_prefix = code_domain::class_route_annotation(rows);
    if (*node_kind == graph::NodeKind::INTERFACE) {
      ts.client = detect_declarative_client(decl, src, walk);
      if (ts.client) ++walk.declarative_types;
    }
  }
  // A class nested in an enum gets a TypeScope of its own without this, so its methods do not
  // carry the outer enum's name.
  if (*node_kind == graph::NodeKind::ENUM) ts.enum_qname = qname;

  // Counts routes of this type's own members; it decides below whether the class-level mapping
  // stands alone.
  uint64_t routes = 0;
  if (present(body)) {
    if (*node_kind == graph::NodeKind::ENUM) {
      ++walk.enums;
      // Enums in different types may share a simple name, so the qnames are collected in a list.
      // With two entries a reference such as Color.RED is ambiguous.
      walk.enum_qnames[name].push_back(qname);
      routes = walk_enum_body(body, src, path, repo, ts, walk);
    } else {
      std::vector<TSNode> members = named_children_through_errors(body);
      for (size_t i = 0; i < members.size(); ++i) {
        // Set anew for each member because walking a nested type overwrites it. Its span points
        // into `members`, which must stay unchanged during the loop.
        set_member_site(walk, body, members, i);
        routes += walk_member(members[i], src, path, repo, ts, walk);
      }
    }
  } else if (*node_kind == graph::NodeKind::ENUM) {
    ++walk.enums;
    walk.enum_qnames[name].push_back(qname);
  }

  // A class-level mapping is a prefix: a route of its own only when no method maps one.
  if (!ts.client && routes == 0) {
    method_routes(decl, src, id, repo, "", walk);
  } else if (ts.client) {
    // Routes of a client interface go into a throwaway walk: their number is kept for the summary,
    // their nodes are dropped.
    JavaWalk fresh;
    walk.routes_suppressed += method_routes(decl, src, id, repo, "", fresh);
  }
  if (routes != 0 && !ts.route_prefix.empty())
    report_line(walk.out, fmt::format("[java-routes] composed {} action routes under '{}' in {}",
                                      routes, ts.route_prefix, path));
  return true;
}

// Returns the routes the member itself maps. A nested type returns 0, so a controller inside a
// class does not stop the outer class's mapping from becoming a route.
uint64_t walk_member(TSNode member, std::string_view src, std::string_view path, RepoId repo,
                     const TypeScope& scope, JavaWalk& walk) {
  std::string_view k = kind(member);
  if (is_type_declaration(k)) {
    walk_type_declaration(member, src, path, scope.qname, scope.id, scope.module, repo, walk);
    return 0;
  }
  if (k == "method_declaration")
    return walk_method(member, src, path, scope.qname, scope.id, repo, scope.route_prefix,
                       scope.client, scope.enum_qname, walk);
  if (k == "constructor_declaration") {
    // A constructor is recorded like a method, then its parameters are read as injections into the
    // type.
    uint64_t n = walk_method(member, src, path, scope.qname, scope.id, repo, scope.route_prefix,
                             scope.client, scope.enum_qname, walk);
    constructor_injection(member, src, scope, walk);
    return n;
  }
  if (k == "field_declaration") walk_field(member, src, path, repo, scope, walk);
  return 0;
}

// Works in two passes. The first registers the constants by name, so that in `X { void f() {
// use(Y); } }, Y` the body of X can already find Y; the second adds nodes and walks the methods.
uint64_t walk_enum_body(TSNode body, std::string_view src, std::string_view path, RepoId repo,
                        const TypeScope& scope, JavaWalk& walk) {
  const std::string& enum_qname = scope.qname;
  std::vector<TSNode> kids = named_children(body);
  auto& registered = walk.enum_constants[enum_qname];
  for (TSNode c : kids) {
    if (kind(c) != "enum_constant") continue;
    TSNode name = field(c, "name");
    if (!present(name)) continue;
    std::string n(text(name, src));
    // Kind and qname must match those given to add_node in the second pass, or uses would point at
    // an id without a node.
    registered[n] = graph::node_id(repo, graph::NodeKind::ATTRIBUTE, enum_qname + "::" + n);
  }
  uint64_t routes = 0;
  for (size_t ci = 0; ci < kids.size(); ++ci) {
    TSNode c = kids[ci];
    std::string_view k = kind(c);
    if (k == "enum_body_declarations") {
      std::vector<TSNode> members = named_children(c);
      for (size_t i = 0; i < members.size(); ++i) {
        // The parent here is the declarations node after the semicolon, not the enum body, so doc
        // comments are looked for among the right siblings.
        set_member_site(walk, c, members, i);
        routes += walk_member(members[i], src, path, repo, scope, walk);
      }
    } else if (k == "enum_constant") {
      TSNode name = field(c, "name");
      if (!present(name)) continue;
      std::string_view n = text(name, src);
      std::string qname = enum_qname + "::" + std::string(n);
      // Must come before member_cells, which reads the constant's doc comment through it.
      set_member_site(walk, body, kids, ci);
      NodeId id = add_node(walk.out, repo, graph::NodeKind::ATTRIBUTE, n, qname, scope.id,
                           member_cells(c, src, path, walk));
      add_edge(walk.out, scope.id, id, graph::EdgeCategory::HAS_ATTRIBUTE);
      ++walk.enum_constant_count;
      TSNode cbody = field(c, "body");
      if (!present(cbody)) continue;
      ++walk.const_bodies;
      std::vector<TSNode> members = named_children(cbody);
      for (size_t i = 0; i < members.size(); ++i) {
        // From a constant's own body just the methods are taken; its fields and nested types are
        // passed over.
        if (kind(members[i]) != "method_declaration") continue;
        set_member_site(walk, cbody, members, i);
        // The constant owns the method, giving qnames like E::X::f, while the enum's name is still
        // passed so that bare constant names resolve. It gets no route prefix, and its result is
        // not added to the routes.
        walk_method(members[i], src, path, qname, id, repo, "", std::nullopt, scope.enum_qname,
                    walk);
      }
    }
  }
  return routes;
}

}  // namespace vesk::parsers::code::java
