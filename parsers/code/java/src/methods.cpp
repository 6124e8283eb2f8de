// Method and constructor declarations: METHOD nodes, the names that hide enum constants,
// server routes of their annotations or, in a declarative client, client endpoints.
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// A node waiting on the stack of local_names. Whether an identifier declares a name depends on its
// parent and on the field it fills there, so both travel with it.
struct MethodFrame {
  TSNode node;
  std::string_view parent_kind;  // "" for the start node
  TSFieldId field = 0;           // the field the node sits under in its parent
};

// The names a method declares: parameters, locals, catch and for-each variables, resources,
// pattern and lambda parameters; nested lambdas and classes included.
std::unordered_set<std::string> local_names(TSNode method, std::string_view src) {
  const TSLanguage* lang = ts_node_language(method);
  // The last argument is the length of the field name and must match the string. Looking the ids
  // up once lets the loop compare integers.
  const TSFieldId f_name = ts_language_field_id_for_name(lang, "name", 4);
  const TSFieldId f_params = ts_language_field_id_for_name(lang, "parameters", 10);
  std::unordered_set<std::string> out;
  std::vector<MethodFrame> stack{{method, "", 0}};
  while (!stack.empty()) {
    MethodFrame f = stack.back();
    stack.pop_back();
    if (kind(f.node) == "identifier" && !f.parent_kind.empty()) {
      std::string_view pk = f.parent_kind;
      bool local = false;
      // These parents can also hold identifiers that are merely used. In "int a = b;" both sit
      // under the declarator, but only a is in its name field.
      if (pk == "resource" || pk == "formal_parameter" || pk == "variable_declarator" ||
          pk == "instanceof_expression" || pk == "catch_formal_parameter" ||
          pk == "enhanced_for_statement")
        local = f.field == f_name;
      else if (pk == "lambda_expression")
        local = f.field == f_params;
      else if (pk == "type_pattern" || pk == "inferred_parameters" ||
               pk == "record_pattern_component")
        local = true;
      // The set is flat, without block scopes: a name declared anywhere in the method counts as
      // local for the whole of it.
      if (local) out.emplace(text(f.node, src));
    }
    std::string_view k = kind(f.node);
    for_each_child(f.node, [&](TSNode c, TSFieldId fid) {
      // The stack visits children in no source order, which does not matter because the result is
      // a set.
      if (ts_node_is_named(c)) stack.push_back({c, k, fid});
    });
  }
  return out;
}

}  // namespace

// Returns the number of server routes, which is 0 for a method of a declarative client. A node
// without a name adds nothing.
uint64_t walk_method(TSNode node, std::string_view src, std::string_view path,
                     std::string_view owner_qname, NodeId owner, RepoId repo,
                     std::string_view route_prefix, const std::optional<DeclarativeClient>& client,
                     const std::optional<std::string>& enum_qname, JavaWalk& walk) {
  TSNode name_node = field(node, "name");
  if (!present(name_node)) return 0;
  std::string_view name = text(name_node, src);
  // Parameter types are not part of the name, so two overloads of run in Owner share the qname
  // Owner::run.
  std::string qname = std::string(owner_qname) + "::" + std::string(name);
  if (enum_qname) ++walk.enum_methods;
  NodeId id = add_node(walk.out, repo, graph::NodeKind::METHOD, name, qname, owner,
                       member_cells(node, src, path, walk));
  add_edge(walk.out, owner, id, graph::EdgeCategory::DEFINES);

  // Abstract and interface methods have no body but still get their node, and their annotations
  // are read below.
  if (TSNode body = field(node, "body"); present(body)) {
    if (enum_qname) {
      EnumScope scope;
      scope.enum_qname = *enum_qname;
      // The scope points into the map rather than copying the constants, so this entry must stay
      // in place until the body has been walked.
      if (auto it = walk.enum_constants.find(*enum_qname); it != walk.enum_constants.end())
        scope.constants = &it->second;
      // Collected from the whole declaration and not just the body, so that parameters hide enum
      // constants too.
      scope.locals = local_names(node, src);
      walk_method_body(body, src, id, repo, path, &scope, walk);
    } else {
      walk_method_body(body, src, id, repo, path, nullptr, walk);
    }
  }
  if (client) {
    // In a client the mapping annotations describe outgoing calls. Their routes are built into a
    // throwaway walk and only the number is kept, so no ROUTE node reaches the real output.
    JavaWalk fresh;
    walk.routes_suppressed += method_routes(node, src, id, repo, route_prefix, fresh);
    client_endpoints(annotations_of(node, src), *client, src, path, id, repo, walk);
    return 0;
  }
  return method_routes(node, src, id, repo, route_prefix, walk);
}

}  // namespace vesk::parsers::code::java
