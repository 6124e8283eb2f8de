// Framework decorators read by the class walk: TypeORM entities, InjectRepository links and
// constructor injection of container-built classes.
#include "acc.hpp"
#include "injection.hpp"
#include "ts_util.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

using graph::EdgeCategory;
using graph::NodeKind;

namespace {

// Decorators on the class, then those on its export statement (a decorator written before
// `export` belongs to the statement).
std::vector<TSNode> class_decorators(TSNode cls, TSNode parent) {
  std::vector<TSNode> out;
  each_named(cls, [&](TSNode d) {
    if (kind(d) == "decorator") out.push_back(d);
  });
  // Only an export statement carries a class's decorators; scanning the whole program for
  // every class would cost time quadratic in the file's statement count.
  if (!is(parent, "export_statement")) return out;
  each_named(parent, [&](TSNode d) {
    if (kind(d) == "decorator") out.push_back(d);
  });
  return out;
}

// A template string counts only when it has no substitution: `users` in backticks gives its text,
// while `users_${env}` gives nullopt because its value exists only at run time. Identifiers and
// other expressions give nullopt too.
std::optional<std::string> string_literal_value(const Ctx& c, TSNode n) {
  if (is(n, "string")) return unquote(text(c, n));
  if (is(n, "template_string")) {
    if (has_child_kind(n, "template_substitution")) return std::nullopt;
    return unquote(text(c, n));
  }
  return std::nullopt;
}

// Reads the table name out of an options object such as `{ name: 'users', schema: 'app' }`. The
// key may be quoted or bare. A shorthand `{ name }` is not a pair, so it yields nothing.
std::optional<std::string> object_name_property(const Ctx& c, TSNode obj) {
  std::optional<std::string> out;
  bool decided = false;
  each_named(obj, [&](TSNode p) {
    if (decided || kind(p) != "pair") return;
    TSNode key = field(p, c.f.key);
    bool is_name = (is(key, "string") && unquote(text(c, key)) == "name") ||
                   (is(key, "property_identifier") && text(c, key) == "name");
    if (!is_name) return;
    // Set before the value is read, so the first `name` key settles the answer even when its value
    // is no literal; a later pair cannot fill in for it.
    decided = true;
    TSNode v = field(p, c.f.value);
    if (ok(v)) out = string_literal_value(c, v);
  });
  return out;
}

bool is_one_of(std::string_view n, std::initializer_list<std::string_view> names) {
  for (auto x : names)
    if (x == n) return true;
  return false;
}

}  // namespace

// Reduces a decorator to its last name segment: `@Entity`, `@Entity('users')` and `@orm.Entity()`
// all give `Entity`. The qualifier is dropped, so callers match on the bare name whatever module
// it was read from.
std::optional<std::string> decorator_name(const Ctx& c, TSNode decorator) {
  TSNode n = first_named(decorator, false);
  if (!ok(n)) return std::nullopt;
  if (kind(n) == "call_expression") {
    n = field(n, c.f.function);
    if (!ok(n)) return std::nullopt;
  }
  std::string_view s = trim_ws(text(c, n));
  if (auto dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
  return std::string(s);
}

void entity_step(const Ctx& c, TSNode cls, TSNode cls_parent, std::string_view class_name,
                 NodeId class_id, Acc& acc) {
  std::optional<TSNode> entity;
  for (TSNode d : class_decorators(cls, cls_parent)) {
    // An empty optional never equals a string, so a decorator whose name cannot be read is simply
    // passed over.
    if (decorator_name(c, d) == "Entity") {
      entity = d;
      break;
    }
  }
  if (!entity) return;

  // A class with an ObjectIdColumn member lives in a document store, not in SQL.
  bool document = false;
  each_named(field(cls, c.f.body), [&](TSNode member) {
    if (document) return;
    each_named(member, [&](TSNode d) {
      if (kind(d) == "decorator" && decorator_name(c, d) == "ObjectIdColumn") document = true;
    });
  });
  // This return comes before any counter or node is touched, so a document class leaves no trace
  // in `acc` from this step.
  if (document) return;

  // Stays empty for `@Entity`, `@Entity()`, a computed name or a blank one. The entity is still
  // recorded then, only without a table cell.
  std::optional<std::string> table;
  TSNode call = first_named(*entity, false);
  if (is(call, "call_expression")) {
    TSNode args = field(call, c.f.arguments);
    if (ok(args)) {
      TSNode a = first_named(args, true);
      if (ok(a)) {
        auto v = kind(a) == "object" ? object_name_property(c, a) : string_literal_value(c, a);
        if (v) {
          std::string t(trim_ws(*v));
          if (!t.empty()) table = std::move(t);
        }
      }
    }
  }

  ++acc.typeorm.entities;
  std::optional<graph::Cell> cell;
  if (table) {
    cell = table_cell_json(*table, "typeorm");
    ++acc.typeorm.table_cells;
  }

  std::string q = data_entity_qname("sql", class_name);
  NodeId id = graph::node_id(c.repo, NodeKind::DATA_ENTITY, q);
  // The id is built from the repository, the kind and the qualified name, so two classes of the
  // same name here share one node. The second adds its table cell to that node rather than pushing
  // a duplicate. `entity_ids` must therefore hold the id of each entity node this step pushes.
  if (acc.typeorm.entity_ids.contains(id)) {
    if (cell) {
      for (auto& n : acc.nodes) {
        if (n.id == id) {
          n.cells.push_back(std::move(*cell));
          break;
        }
      }
    }
  } else {
    acc.typeorm.entity_ids.insert(id);
    std::vector<graph::Cell> cells;
    if (cell) cells.push_back(std::move(*cell));
    acc.nodes.push_back(graph::Node{id, c.repo, graph::Confidence::Strong, std::move(cells)});
  }
  // Runs for a repeated entity as well, so each declaring class gets its own definition and
  // DEFINES edge to the shared node.
  graph::define(acc.nav, id, class_name, q, NodeKind::DATA_ENTITY, class_id);
  push_edge(acc, class_id, id, EdgeCategory::DEFINES);
}

void inject_repository_links(const Ctx& c, TSNode node, NodeId owner, Acc& acc) {
  // `imports_any_typeorm` has to be settled before this call; while it is false no link is made.
  if (!acc.typeorm.imports_any_typeorm) return;
  TSNode type = field(node, c.f.type);
  // Matches the ObjectIdColumn rule of `entity_step`: a repository over a document store must not
  // link to an SQL entity.
  if (ok(type) && annotation_type_name(c, type) == "MongoRepository") return;
  each_named(node, [&](TSNode d) {
    if (kind(d) != "decorator" || decorator_name(c, d) != "InjectRepository") return;
    TSNode call = first_named(d, false);
    // A bare `@InjectRepository` has no argument to name the entity, so it links nothing.
    if (!is(call, "call_expression")) return;
    TSNode args = field(call, c.f.arguments);
    if (!ok(args)) return;
    if (auto e = entity_argument(c, args)) link_data_entity(*e, owner, acc);
  });
}

// Records one INJECTS reference per constructor parameter with a usable type. In an
// `@Injectable()` class, `constructor(users: UsersService, n: number)` can yield a reference for
// `users` but none for `n`.
void constructor_injection(const Ctx& c, TSNode cls, TSNode cls_parent, TSNode body,
                           NodeId class_id, NodeId parent, Acc& acc) {
  auto ctor = find_constructor(c, body);
  if (!ctor) return;
  TSNode params = field(*ctor, c.f.parameters);
  if (!ok(params)) return;

  bool nest = false, plain = false;
  for (TSNode d : class_decorators(cls, cls_parent)) {
    auto n = decorator_name(c, d);
    if (!n) continue;
    if (is_one_of(*n, {"Controller", "Resolver", "WebSocketGateway"})) nest = true;
    if (is_one_of(*n, {"Injectable", "Component", "Directive", "Pipe"})) plain = true;
  }
  // Parameter decorators are consulted only when the class decorators did not settle it; a single
  // `@Inject` or similar then qualifies the whole constructor, undecorated parameters included.
  if (!nest && !plain) {
    each_named(params, [&](TSNode p) {
      each_in_field(p, c.f.decorator, [&](TSNode d) {
        auto n = decorator_name(c, d);
        if (n && is_one_of(*n, {"Inject", "Optional", "Self", "SkipSelf", "Host"})) plain = true;
      });
    });
  }
  if (!nest && !plain) return;
  // The Nest shape wins when a class carries decorators of both groups. The shape affects only the
  // count below, not the references.
  InjectionShape shape = nest ? InjectionShape::TS_NEST_CTOR : InjectionShape::TS_CTOR;

  each_named(params, [&](TSNode p) {
    if (kind(p) != "required_parameter" && kind(p) != "optional_parameter") return;
    TSNode type = field(p, c.f.type);
    if (!ok(type)) return;
    TSNode t = first_named(type, false);
    // Built-in types such as `string` or `number` name no class that could be injected.
    if (!ok(t) || kind(t) == "predefined_type") return;
    auto base = type_base_name(c, t);
    if (!base) return;
    // Only the bare type name is stored, with the parameter's row; the target is left unresolved
    // here.
    acc.unresolved.push_back(graph::UnresolvedRef{class_id, parent, graph::QBare{*base},
                                                  graph::EdgeCategory::INJECTS, row(p)});
    count_injection(shape);
  });
}

}  // namespace vesk::parsers::code::typescript
