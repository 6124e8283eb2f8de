// EF Core contexts: the entities of DbSet<T> properties and Entity<T>() calls, their tables
// from ToTable/ToView, [Table] attributes, DbSet names or type names, as DATA_ENTITY nodes.
#include <algorithm>
#include <utility>

#include "state.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::csharp {
namespace {

// Looks at direct children only. Returning false from the callback ends the walk at the first
// match; the result is a null node when there is none.
TSNode first_named_of_kind(TSNode n, Kind k, const ParseState& st) {
  TSNode found{};
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!st.is(c, k)) return true;
    found = c;
    return false;
  });
  return found;
}

// Reads `DbSet<Order>` as Order when `generic` is "DbSet". The name must match exactly, and only
// the first type argument is looked at. A qualified or nullable type isn't a GenericName and gives
// nothing, so callers pass such types through unwrapped_type first.
std::optional<std::string> generic_argument_of(TSNode node, std::string_view generic,
                                               const ParseState& st) {
  if (!st.is(node, Kind::GenericName)) return std::nullopt;
  TSNode id = first_named_of_kind(node, Kind::Identifier, st);
  if (is_null(id) || st.text(id) != generic) return std::nullopt;
  TSNode args = first_named_of_kind(node, Kind::TypeArgumentList, st);
  if (is_null(args)) return std::nullopt;
  TSNode first = ts_node_named_child(args, 0);
  if (is_null(first)) return std::nullopt;
  return simple_type_identifier(st.text(first));
}

// Accepts `x.Entity<Order>()` whatever the receiver is called. A bare `Entity<Order>()` has no
// member access and gives nothing.
std::optional<std::string> entity_type_of_call(TSNode call, const ParseState& st) {
  TSNode fn = st.field(call, st.g->f.function);
  if (!st.is(fn, Kind::MemberAccessExpression)) return std::nullopt;
  return generic_argument_of(st.field(fn, st.g->f.name), "Entity", st);
}

std::vector<std::string> lambda_parameter_names(TSNode lambda, const ParseState& st) {
  std::vector<std::string> out;
  TSNode params = st.field(lambda, st.g->f.parameters);
  if (is_null(params)) return out;
  // In `b => ...` the parameters field is the single name itself; in `(a, b) => ...` it is a list
  // whose entries carry the names.
  if (st.is(params, Kind::ImplicitParameter)) {
    out.push_back(st.str(params));
    return out;
  }
  for (TSNode p : named_children(params)) {
    if (!st.is(p, Kind::Parameter)) continue;
    TSNode name = st.field(p, st.g->f.name);
    if (!is_null(name)) out.push_back(st.str(name));
  }
  return out;
}

// What the OnModelCreating walk knows about the place of the node taken: its ancestors,
// the body first, and which of them are lambdas binding which parameter names.
struct WalkScope {
  // path[d] is the ancestor at depth d, and the last entry is the node just entered.
  std::vector<TSNode> path;
  // The lambdas still open, deepest last; kept so that their names can be unbound when the walk
  // leaves them.
  std::vector<std::pair<size_t, std::vector<std::string>>> lambdas;  // (depth, names)
  std::unordered_map<std::string, std::vector<size_t>> bound;        // name -> lambda depths
  // Entity found below a receiver invocation of a ToTable chain; a chain is searched once.
  std::unordered_map<const void*, std::optional<std::string>> chains;

  // Must be called once per node, in depth-first order with parents before children: resizing the
  // path to `depth` is right only when the entries above the node are already its ancestors.
  void enter(TSNode n, size_t depth, const ParseState& st) {
    // A lambda at the new node's depth or deeper can't be its ancestor. After a lambda at depth 5,
    // a node at depth 6 keeps it open and one at depth 5 closes it.
    while (!lambdas.empty() && lambdas.back().first >= depth) {
      // Lambdas close deepest first, so the last depth stored under each name is the one this
      // lambda pushed.
      for (const std::string& name : lambdas.back().second) bound[name].pop_back();
      lambdas.pop_back();
    }
    path.resize(depth);
    path.push_back(n);
    // The body itself ends the climb, so only lambdas below it bind.
    if (depth == 0 || !st.is(n, Kind::LambdaExpression)) return;
    auto names = lambda_parameter_names(n, st);
    for (const std::string& name : names) bound[name].push_back(depth);
    lambdas.emplace_back(depth, std::move(names));
  }
};

// The configuration lambda nearest the node taken that binds `param`, and its Entity call.
std::optional<std::string> bound_entity(std::string_view param, const WalkScope& w,
                                        const ParseState& st) {
  auto it = w.bound.find(std::string(param));
  if (it == w.bound.end() || it->second.empty()) return std::nullopt;
  // The innermost lambda binding the name shadows the outer ones. If it isn't an argument of an
  // Entity call, the outer ones aren't tried.
  size_t j = it->second.back();
  const auto& path = w.path;
  // For `Entity<Order>(b => ...)` with the lambda at depth j, the argument is at j - 1, the
  // argument list at j - 2 and the call at j - 3. The test for j < 3 comes first because the index
  // is unsigned and would wrap around.
  if (j < 3 || !st.is(path[j - 1], Kind::Argument) || !st.is(path[j - 2], Kind::ArgumentList) ||
      !st.is(path[j - 3], Kind::InvocationExpression)) {
    return std::nullopt;
  }
  return entity_type_of_call(path[j - 3], st);
}

// The entity a ToTable/ToView call configures; the call is the last node of the walk's path.
std::optional<std::string> table_call_entity(WalkScope& w, const ParseState& st) {
  TSNode fn = st.field(w.path.back(), st.g->f.function);
  // The receiver calls passed on the way down; all of them get the final answer stored at the end.
  std::vector<const void*> searched;
  std::optional<std::string> found;
  while (true) {
    TSNode recv = st.field(fn, st.g->f.expression);
    if (st.is(recv, Kind::InvocationExpression)) {
      if (auto it = w.chains.find(recv.id); it != w.chains.end()) {
        found = it->second;
        break;
      }
      searched.push_back(recv.id);
      // For `m.Entity<Order>().HasKey(..).ToTable("x")` the first receiver is the HasKey call,
      // which names no entity, so the loop steps to that call's own receiver and finds Order
      // there.
      if ((found = entity_type_of_call(recv, st))) break;
      TSNode inner = st.field(recv, st.g->f.function);
      if (!st.is(inner, Kind::MemberAccessExpression)) break;
      fn = inner;
      continue;
    }
    // The receiver of a configuration lambda: climb to the lambda that binds it.
    if (st.is(recv, Kind::Identifier)) found = bound_entity(st.text(recv), w, st);
    break;
  }
  // A "not found" is stored as well. Other table calls further down the same chain then take the
  // stored answer at their first receiver that was already searched, which keeps long chains from
  // being climbed again for each call.
  for (const void* id : searched) w.chains.emplace(id, found);
  return found;
}

// The vectors keep source order for the output, and the sets beside them keep a second mention of
// an entity out.
struct ContextLists {
  std::vector<std::pair<std::string, std::string>> dbsets;  // (entity, property)
  std::unordered_set<std::string> dbset_entities;
  std::vector<std::string> entities;                        // from Entity<T>() calls
  std::unordered_set<std::string> entity_names;
  std::unordered_map<std::string, std::string> tables;      // entity -> table, first wins
};

void read_model_creating(TSNode body, ContextLists& lists, const ParseState& st) {
  // Depth-first in source order, keeping the ancestors of the node taken.
  std::vector<std::pair<TSNode, size_t>> stack{{body, 0}};
  WalkScope w;
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    // Has to come before the checks below, since table_call_entity takes the last node of the path
    // as the call and looks up lambda names in the scope.
    w.enter(n, depth, st);
    kids = named_children(n);
    // Pushed in reverse, so that the first child is taken first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth + 1);
    if (!st.is(n, Kind::InvocationExpression)) continue;
    // insert copies the name into the set, so it can still be moved into the vector afterwards.
    if (auto e = entity_type_of_call(n, st); e && lists.entity_names.insert(*e).second) {
      lists.entities.push_back(std::move(*e));
    }
    TSNode fn = st.field(n, st.g->f.function);
    if (!st.is(fn, Kind::MemberAccessExpression)) continue;
    std::string_view m = st.text(st.field(fn, st.g->f.name));
    if (m != "ToTable" && m != "ToView") continue;
    // A table name that isn't a string literal is passed over, leaving the entity to the other
    // sources of a name.
    auto table = string_literal_value(argument_value(n, false, st), st);
    if (!table) continue;
    std::string_view t = trim_ws(*table);
    if (t.empty()) continue;
    // try_emplace keeps the first table met for an entity. A call is taken before its receiver, so
    // within one chain that is the last ToTable written; between statements it is the earlier one.
    if (auto entity = table_call_entity(w, st)) lists.tables.try_emplace(*entity, t);
  }
}

// Maps type names to the tables of their [Table] attributes. The walk enters only namespaces,
// declaration lists, preprocessor branches, classes and records, never method bodies. Keys are
// simple names, so types of the same name in different namespaces share one entry, which the first
// one met fills.
std::unordered_map<std::string, std::string> table_attribute_map(const ParseState& st) {
  std::unordered_map<std::string, std::string> map;
  std::vector<TSNode> stack{st.root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    switch (st.kind(n)) {
      case Kind::CompilationUnit:
      case Kind::DeclarationList:
      case Kind::NamespaceDeclaration:
      case Kind::FileScopedNamespaceDeclaration:
      case Kind::PreprocIf:
      case Kind::PreprocElif:
      case Kind::PreprocElse:
        push_named_children(st, stack, n);
        break;
      case Kind::ClassDeclaration:
      case Kind::RecordDeclaration: {
        for (const AttributeInfo& a : attributes_of(n, st)) {
          if (a.name != "Table" || !a.value) continue;
          std::string_view t = trim_ws(*a.value);
          if (!t.empty()) map.try_emplace(st.str(st.field(n, st.g->f.name)), std::string(t));
          // Only the first Table attribute with a value counts, even when that value is blank and
          // nothing is stored.
          break;
        }
        // Classes and records are entered too, so nested types get their entries.
        push_named_children(st, stack, n);
        break;
      }
      default:
        break;
    }
  }
  return map;
}

// The type of a DbSet property, seen through qualification and nullability.
TSNode unwrapped_type(TSNode type, const ParseState& st) {
  // The wrappers can nest, so they are peeled in a loop: `App.DbSet<Order>?` loses first the
  // nullable mark, then the qualifier. A wrapper without the expected field ends in a null node,
  // which callers must allow for.
  while (!is_null(type)) {
    Kind k = st.kind(type);
    if (k == Kind::AliasQualifiedName || k == Kind::QualifiedName) {
      type = st.field(type, st.g->f.name);
    } else if (k == Kind::NullableType) {
      type = st.field(type, st.g->f.type);
    } else {
      break;
    }
  }
  return type;
}

// The receiver a member-access chain starts from: `b.HasKey(..).ToTable(..)` gives `b`.
TSNode chain_root(TSNode call, const ParseState& st) {
  TSNode n = call;
  // Each chained call costs two steps, one for the invocation and one for the member access. A
  // chain that needs more than the 64 steps gives a null node, which matches no builder name.
  for (size_t hops = 0; hops < 64; ++hops) {
    if (st.is(n, Kind::InvocationExpression)) {
      n = st.field(n, st.g->f.function);
    } else if (st.is(n, Kind::MemberAccessExpression)) {
      n = st.field(n, st.g->f.expression);
    } else {
      return n;
    }
  }
  return TSNode{};
}

// The first ToTable/ToView table named on the builder parameter in a Configure body.
std::optional<std::string> configured_table(TSNode body, std::string_view builder, const ParseState& st) {
  // Depth-first in source order: the first table written wins.
  std::vector<TSNode> stack{body}, kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    kids = named_children(n);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
    if (!st.is(n, Kind::InvocationExpression)) continue;
    TSNode fn = st.field(n, st.g->f.function);
    if (!st.is(fn, Kind::MemberAccessExpression)) continue;
    std::string_view m = st.text(st.field(fn, st.g->f.name));
    if (m != "ToTable" && m != "ToView") continue;
    TSNode root = chain_root(fn, st);
    // Only chains that start at the builder parameter count. In `b.OwnsOne(x => x.Address, a =>
    // a.ToTable("addr"))` the inner call starts at `a`, so its table isn't taken for the entity's
    // own.
    if (!st.is(root, Kind::Identifier) || st.text(root) != builder) continue;
    auto table = string_literal_value(argument_value(n, false, st), st);
    if (!table) continue;
    std::string_view t = trim_ws(*table);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

}  // namespace

// Handles a class with a base such as `IEntityTypeConfiguration<Order>`: the base gives the entity
// and the Configure body gives the table. Unless both are found, nothing is recorded, because no
// table is stated that could be passed on.
void entity_configuration_table(TSNode cls, std::span<const TSNode> base_children, NodeId class_id,
                                ParseState& st) {
  std::optional<std::string> entity;
  for (TSNode c : base_children) {
    TSNode type = unwrapped_type(c, st);
    if ((entity = generic_argument_of(type, "IEntityTypeConfiguration", st))) break;
  }
  if (!entity) return;
  TSNode body = st.field(cls, st.g->f.body);
  if (is_null(body)) return;
  for (TSNode m : members_in_place(st, body)) {
    if (!st.is(m, Kind::MethodDeclaration) || st.text(st.field(m, st.g->f.name)) != "Configure") continue;
    TSNode params = st.field(m, st.g->f.parameters), mbody = st.field(m, st.g->f.body);
    if (is_null(params) || is_null(mbody)) continue;
    // The builder is the first parameter, under whatever name the method gives it; the table
    // search compares receivers with that name.
    TSNode first{};
    for (TSNode p : named_children(params))
      if (st.is(p, Kind::Parameter)) {
        first = p;
        break;
      }
    TSNode name = is_null(first) ? TSNode{} : st.field(first, st.g->f.name);
    if (is_null(name)) continue;
    auto table = configured_table(mbody, st.text(name), st);
    if (!table) continue;
    // The context that lists the class may sit in another file: the cell says the table is
    // stated, so it wins over what that file gives by convention.
    std::string qname = data_entity_qname("sql", *entity);
    NodeId id = graph::node_id(st.repo, graph::NodeKind::DATA_ENTITY, qname);
    graph::Cell cell = table_cell_json(*table, "efcore", "configuration");
    // The entity may already have a node from earlier in this parse. Then no second node is added,
    // and the table cell is appended to the existing one.
    if (st.entity_ids.insert(id).second) {
      add_node(st.out, st.repo, graph::NodeKind::DATA_ENTITY, *entity, qname, class_id, {std::move(cell)});
    } else {
      for (graph::Node& n : st.out.nodes)
        if (n.id == id) n.cells.push_back(std::move(cell));
    }
    add_edge(st.out, class_id, id, graph::EdgeCategory::ACCESSES_DATA);
    ++st.table_from_configuration;
    // The first Configure that states a table ends the search; those without one were skipped
    // above.
    return;
  }
}

// Works in two passes: it reads all members into the lists, then emits the nodes. A table set in
// OnModelCreating overrides a DbSet name wherever the two stand in the class, so no table can be
// chosen before every member has been read.
void db_context_entities(TSNode cls, NodeId class_id, ParseState& st) {
  TSNode body = st.field(cls, st.g->f.body);
  if (is_null(body)) return;
  ContextLists lists;
  for (TSNode m : members_in_place(st, body)) {
    Kind k = st.kind(m);
    if (k == Kind::PropertyDeclaration) {
      TSNode type = unwrapped_type(st.field(m, st.g->f.type), st);
      if (is_null(type)) continue;
      auto t = generic_argument_of(type, "DbSet", st);
      TSNode name = st.field(m, st.g->f.name);
      // When two properties hold the same entity, the first one gives the fallback table name.
      if (t && !is_null(name) && lists.dbset_entities.insert(*t).second) {
        lists.dbsets.emplace_back(*t, st.str(name));
      }
    } else if (k == Kind::MethodDeclaration &&
               st.text(st.field(m, st.g->f.name)) == "OnModelCreating") {
      TSNode mbody = st.field(m, st.g->f.body);
      if (!is_null(mbody)) read_model_creating(mbody, lists, st);
    }
  }
  // Counted before the check for entities, so a context that lists none is included.
  ++st.efcore_contexts;
  std::vector<std::pair<std::string, std::optional<std::string>>> entities;
  // DbSet entities come first, with their property name. Those known only from Entity calls follow
  // without one, and an entity found both ways is listed once.
  for (auto& [e, prop] : lists.dbsets) entities.emplace_back(e, prop);
  for (auto& e : lists.entities)
    if (!lists.dbset_entities.contains(e)) entities.emplace_back(e, std::nullopt);
  if (entities.empty()) return;
  // Built when the first context with entities needs it and then kept in the state, so further
  // contexts of the file don't walk the tree again.
  if (!st.table_attributes) st.table_attributes = table_attribute_map(st);
  const auto& attr_tables = *st.table_attributes;
  for (const auto& [entity, prop] : entities) {
    std::string qname = data_entity_qname("sql", entity);
    NodeId id = graph::node_id(st.repo, graph::NodeKind::DATA_ENTITY, qname);
    if (st.entity_ids.insert(id).second) {
      std::string table;
      // The sources are tried from the most explicit to the least. For an entity Order with the
      // property Orders, [Table("t_order")] and ToTable("ord"), the result is ord; without the
      // call it is t_order, without the attribute Orders, and with no property either, Order.
      if (auto to = lists.tables.find(entity); to != lists.tables.end()) {
        table = to->second;
        ++st.table_from_to_table;
      } else if (auto at = attr_tables.find(entity); at != attr_tables.end()) {
        table = at->second;
        ++st.table_from_attribute;
      } else if (prop) {
        table = *prop;
        ++st.table_from_dbset;
      } else {
        table = entity;
        ++st.table_from_type;
      }
      ++st.efcore_entities;
      add_node(st.out, st.repo, graph::NodeKind::DATA_ENTITY, entity, qname, class_id,
               {table_cell_json(table, "efcore")});
    }
    // Outside the check above, so a context still gets its edge to an entity whose node, with its
    // table, was added earlier.
    add_edge(st.out, class_id, id, graph::EdgeCategory::ACCESSES_DATA);
  }
}

}  // namespace vesk::parsers::code::csharp
