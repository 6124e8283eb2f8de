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

TSNode first_named_of_kind(TSNode n, Kind k, const ParseState& st) {
  TSNode found{};
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!st.is(c, k)) return true;
    found = c;
    return false;
  });
  return found;
}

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

std::optional<std::string> entity_type_of_call(TSNode call, const ParseState& st) {
  TSNode fn = st.field(call, st.g->f.function);
  if (!st.is(fn, Kind::MemberAccessExpression)) return std::nullopt;
  return generic_argument_of(st.field(fn, st.g->f.name), "Entity", st);
}

std::vector<std::string> lambda_parameter_names(TSNode lambda, const ParseState& st) {
  std::vector<std::string> out;
  TSNode params = st.field(lambda, st.g->f.parameters);
  if (is_null(params)) return out;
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

// The entity a ToTable/ToView call configures. `path` holds the walk's ancestors of the call,
// the OnModelCreating body first and the call last.
std::optional<std::string> table_call_entity(std::span<const TSNode> path, const ParseState& st) {
  TSNode fn = st.field(path.back(), st.g->f.function);
  while (true) {
    TSNode recv = st.field(fn, st.g->f.expression);
    if (st.is(recv, Kind::InvocationExpression)) {
      if (auto e = entity_type_of_call(recv, st)) return e;
      TSNode inner = st.field(recv, st.g->f.function);
      if (!st.is(inner, Kind::MemberAccessExpression)) return std::nullopt;
      fn = inner;
      continue;
    }
    if (!st.is(recv, Kind::Identifier)) return std::nullopt;
    std::string_view param = st.text(recv);
    // Climb to the configuration lambda that binds the receiver; the body ends the climb.
    for (size_t j = path.size() - 1; j-- > 1;) {
      if (!st.is(path[j], Kind::LambdaExpression)) continue;
      auto names = lambda_parameter_names(path[j], st);
      if (std::find(names.begin(), names.end(), param) == names.end()) continue;
      if (j < 3 || !st.is(path[j - 1], Kind::Argument) || !st.is(path[j - 2], Kind::ArgumentList) ||
          !st.is(path[j - 3], Kind::InvocationExpression)) {
        return std::nullopt;
      }
      return entity_type_of_call(path[j - 3], st);
    }
    return std::nullopt;
  }
}

struct ContextLists {
  std::vector<std::pair<std::string, std::string>> dbsets;  // (entity, property)
  std::vector<std::string> entities;                        // from Entity<T>() calls
  std::vector<std::pair<std::string, std::string>> tables;  // (entity, table), first wins
};

template <class List, class Key>
bool listed(const List& list, const Key& key) {
  return std::any_of(list.begin(), list.end(), [&](const auto& e) {
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::string>) {
      return e == key;
    } else {
      return e.first == key;
    }
  });
}

void read_model_creating(TSNode body, ContextLists& lists, const ParseState& st) {
  // Depth-first in source order, keeping the ancestors of the node taken.
  std::vector<std::pair<TSNode, size_t>> stack{{body, 0}};
  std::vector<TSNode> path;
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    path.resize(depth);
    path.push_back(n);
    kids = named_children(n);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth + 1);
    if (!st.is(n, Kind::InvocationExpression)) continue;
    if (auto e = entity_type_of_call(n, st); e && !listed(lists.entities, *e)) {
      lists.entities.push_back(std::move(*e));
    }
    TSNode fn = st.field(n, st.g->f.function);
    if (!st.is(fn, Kind::MemberAccessExpression)) continue;
    std::string_view m = st.text(st.field(fn, st.g->f.name));
    if (m != "ToTable" && m != "ToView") continue;
    auto table = string_literal_value(argument_value(n, false, st), st);
    if (!table) continue;
    std::string_view t = trim_ws(*table);
    if (t.empty()) continue;
    auto entity = table_call_entity(path, st);
    if (entity && !listed(lists.tables, *entity)) lists.tables.emplace_back(*entity, std::string(t));
  }
}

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
          break;
        }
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

}  // namespace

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
      if (t && !listed(lists.dbsets, *t) && !is_null(name)) lists.dbsets.emplace_back(*t, st.str(name));
    } else if (k == Kind::MethodDeclaration &&
               st.text(st.field(m, st.g->f.name)) == "OnModelCreating") {
      TSNode mbody = st.field(m, st.g->f.body);
      if (!is_null(mbody)) read_model_creating(mbody, lists, st);
    }
  }
  ++st.efcore_contexts;
  std::vector<std::pair<std::string, std::optional<std::string>>> entities;
  for (auto& [e, prop] : lists.dbsets) entities.emplace_back(e, prop);
  for (auto& e : lists.entities)
    if (!listed(lists.dbsets, e)) entities.emplace_back(e, std::nullopt);
  if (entities.empty()) return;
  if (!st.table_attributes) st.table_attributes = table_attribute_map(st);
  const auto& attr_tables = *st.table_attributes;
  for (const auto& [entity, prop] : entities) {
    std::string qname = data_entity_qname("sql", entity);
    NodeId id = graph::node_id(st.repo, graph::NodeKind::DATA_ENTITY, qname);
    if (st.entity_ids.insert(id).second) {
      std::string table;
      auto to = std::find_if(lists.tables.begin(), lists.tables.end(),
                             [&](const auto& p) { return p.first == entity; });
      if (to != lists.tables.end()) {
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
    add_edge(st.out, class_id, id, graph::EdgeCategory::ACCESSES_DATA);
  }
}

}  // namespace vesk::parsers::code::csharp
