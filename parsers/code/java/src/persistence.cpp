// Persistent classes (JPA entities, document-store documents) become DATA_ENTITY nodes;
// Spring Data repository types get ACCESSES_DATA edges to the entity they serve.
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// How one kind of persistent class is recognised. The first string carries its '@' because it is
// searched for in the modifiers text; table_annotation is compared with parsed annotation names,
// which have none. The keys are the arguments that may hold the table or collection name.
struct EntityFlavour {
  std::string_view annotation, store, table_annotation;
  std::initializer_list<std::string_view> keys;
};

}  // namespace

void mark_entity(TSNode decl, std::string_view name, std::string_view src, NodeId type_id,
                 RepoId repo, JavaWalk& walk) {
  auto mods = modifiers_text(decl, src);
  if (!mods) return;
  // Order matters, as the first match wins: a class with both annotations is stored as "nosql".
  static const EntityFlavour kFlavours[] = {
      {"@Document", "nosql", "Document", {"collection", "value"}},
      {"@Entity", "sql", "Table", {"name"}},
  };
  const EntityFlavour* flavour = nullptr;
  for (const EntityFlavour& f : kFlavours)
    if (has_annotation_token(*mods, f.annotation)) {
      flavour = &f;
      break;
    }
  if (!flavour) return;
  std::optional<std::string> table;
  for (const AnnotationRef& a : annotations_of(decl, src)) {
    // For an entity the name comes from a separate annotation, as in @Table(name = "users"). For a
    // document it sits on the marking annotation itself.
    if (a.name != flavour->table_annotation) continue;
    if (auto s = annotation_string_argument(a.node, flavour->keys, src)) {
      table = std::string(trim_ws(*s));
      break;
    }
  }
  // A blank name, trimmed to nothing above, is treated like a missing one. The entity is still
  // created and just lacks the table cell.
  if (table && table->empty()) table.reset();
  std::vector<graph::Cell> cells{graph::text_cell(graph::CellType::CODE, std::string(name))};
  ++walk.jpa_entities;
  if (table) {
    cells.push_back(table_cell_json(*table, "jpa"));
    ++walk.jpa_table_cells;
  }
  // mark_repository builds its target name with the same function; the two must agree or its edges
  // would miss this node.
  std::string qname = data_entity_qname(flavour->store, name);
  NodeId id = add_node(walk.out, repo, graph::NodeKind::DATA_ENTITY, name, qname, type_id,
                       std::move(cells));
  add_edge(walk.out, type_id, id, graph::EdgeCategory::DEFINES);
}

void mark_repository(TSNode decl, std::string_view src, NodeId type_id, RepoId repo,
                     JavaWalk& walk) {
  for (TSNode clause : named_children(decl)) {
    std::string_view k = kind(clause);
    // Only inheritance clauses are searched, so a generic type in the class body is not mistaken
    // for a repository base.
    if (k != "extends_interfaces" && k != "super_interfaces" && k != "superclass") continue;
    // The generic type may sit below a list of interfaces, so the whole clause is searched.
    std::vector<TSNode> stack{clause};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      std::vector<TSNode> kids = named_children(n);
      if (kind(n) == "generic_type") {
        TSNode base{}, args{};
        for (TSNode c : kids) {
          std::string_view ck = kind(c);
          if (!present(base) && (ck == "type_identifier" || ck == "scoped_type_identifier"))
            base = c;
          if (ck == "type_arguments") args = c;
        }
        if (present(base) && present(args)) {
          // The qualifier is cut off before the lookup. Types that are not Spring Data
          // repositories give no store and are passed over, though their children are still
          // searched.
          if (auto store = spring_data_store(after_last_sep(text(base, src), ".:"))) {
            for (TSNode a : named_children(args)) {
              std::string_view entity = simple_type_name(text(a, src));
              if (entity.empty()) continue;
              // The target id is computed from repository, kind and name without looking the
              // entity up, so it may be declared in another file. That is why the confidence is
              // Medium.
              walk.out.edges.push_back(graph::Edge{
                  type_id, graph::node_id(repo, graph::NodeKind::DATA_ENTITY,
                                          data_entity_qname(*store, entity)),
                  graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Medium, {}});
              // The first argument with a usable name is the entity: JpaRepository<User, Long>
              // links to User, and the key type Long is left alone.
              break;
            }
          }
        }
      }
      for (TSNode c : kids) stack.push_back(c);
    }
  }
}

}  // namespace vesk::parsers::code::java
