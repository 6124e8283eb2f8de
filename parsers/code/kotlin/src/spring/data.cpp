// Data entities, Spring Data repository edges and injection references of Kotlin classes.
#include "state.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/injection_counters.hpp"

namespace vesk::parsers::code::kotlin::spring {
namespace {

// Matched against the simple name of an annotation's type, so the package it comes from plays no
// part: any annotation named `Inject` counts.
constexpr std::string_view kInjectionAnnotations[] = {"Inject", "Resource", "Autowired"};

// The declared type of a property or parameter: the first child of an accepted type kind.
TSNode declared_type(TSNode n) {
  return find_child(n, {"user_type", "nullable_type", "function_type", "parenthesized_type",
                        "non_nullable_type"});
}

// Reduces a declared type to the simple name an INJECTS reference carries. `Repo?` and `Repo` both
// give `Repo`; a function or parenthesized type gives none.
std::optional<std::string> injected_type_name(TSNode type, const KotlinFile& f) {
  TSNode ut = type;
  // When the nullable type wraps something other than a user type, `ut` becomes a null node, which
  // the next test turns away because `is` is false on null.
  if (is(type, "nullable_type")) ut = child(type, "user_type");
  if (!is(ut, "user_type")) return std::nullopt;
  std::string name = last_identifier(ut, f);
  // Builtin types are dropped so that a parameter such as `n: Int` leaves no reference to a class.
  if (name.empty() || is_java_builtin_type(name) || is_kotlin_builtin_type(name))
    return std::nullopt;
  return name;
}

// Keeps the reference and its two tallies in step: the total in `counters.injects` and the
// per-shape count in `report`. A new injection form should go through here, or the totals drift
// from the references.
void push_injection(NodeId class_id, std::string name, uint32_t line, InjectionShape shape,
                    const KotlinFile& f, KotlinState& st) {
  add_ref(f, st, class_id, std::move(name), graph::EdgeCategory::INJECTS, line);
  st.counters.injects += 1;
  count_injection(st.report, shape);
}

// Shared by primary and secondary constructors, which therefore count under the same shape. The
// line is the parameter's own, so a constructor spread over several rows gives each dependency its
// row.
void parameter_injection(TSNode param, NodeId class_id, const KotlinFile& f, KotlinState& st) {
  TSNode type = declared_type(param);
  if (is_null(type)) return;
  if (auto name = injected_type_name(type, f))
    push_injection(class_id, std::move(*name), line_of(param), InjectionShape::KOTLIN_CTOR, f, st);
}

}  // namespace

bool has_injection_annotation(const std::vector<KotlinAnnotation>& anns) {
  for (const KotlinAnnotation& a : anns)
    for (std::string_view n : kInjectionAnnotations)
      if (a.name == n) return true;
  return false;
}

// There is no `managed_bean` shortcut here as there is for constructors: a property is injected
// only when it carries one of the annotations itself.
void property_injection(TSNode property, NodeId class_id, const KotlinFile& f, KotlinState& st) {
  if (!has_injection_annotation(annotations(property, f))) return;
  TSNode decl = child(property, "variable_declaration");
  // A property with an inferred type, as in `@Inject val a = make()`, has no type child and so
  // records nothing.
  TSNode type = declared_type(decl);
  if (is_null(decl) || is_null(type)) return;
  if (auto name = injected_type_name(type, f))
    push_injection(class_id, std::move(*name), line_of(decl), InjectionShape::KOTLIN_FIELD, f, st);
}

// On a managed bean the annotation test is skipped, so the parameters of an unannotated secondary
// constructor count as injected too.
void secondary_constructor_injection(TSNode ctor, NodeId class_id, bool managed_bean,
                                     const KotlinFile& f, KotlinState& st) {
  if (!managed_bean && !has_injection_annotation(annotations(ctor, f))) return;
  for (TSNode p : named_kids(child(ctor, "function_value_parameters")))
    if (is(p, "parameter")) parameter_injection(p, class_id, f, st);
}

// The annotation is looked for on the constructor, not on the class. For `class A @Inject
// constructor(val repo: Repo, n: Int)` outside a managed bean, one reference to `Repo` is recorded
// and `n` is passed over as a builtin.
void primary_constructor_injection(TSNode decl, NodeId class_id, bool managed_bean,
                                   const KotlinFile& f, KotlinState& st) {
  TSNode pc = child(decl, "primary_constructor");
  if (is_null(pc)) return;
  if (!managed_bean && !has_injection_annotation(annotations(pc, f))) return;
  for (TSNode p : named_kids(child(pc, "class_parameters")))
    if (is(p, "class_parameter")) parameter_injection(p, class_id, f, st);
}

void data_entity(const std::vector<KotlinAnnotation>& anns, std::string_view simple_name,
                 NodeId class_id, const KotlinFile& f, KotlinState& st) {
  std::string_view store;
  // `Document` is searched through the whole list before `Entity` is tried, so a class carrying
  // both becomes one "nosql" entity whatever the order of its annotations.
  for (const KotlinAnnotation& a : anns)
    if (a.name == "Document") store = "nosql";
  if (store.empty())
    for (const KotlinAnnotation& a : anns)
      if (a.name == "Entity") store = "sql";
  if (store.empty()) return;
  // The node id rests on repository, kind and this qname. `repository_bases` builds its target id
  // the same way, so the store words here must agree with those of `spring_data_store` for its
  // edges to meet this node.
  std::string qname = data_entity_qname(store, simple_name);
  NodeId id = graph::node_id(f.repo, graph::NodeKind::DATA_ENTITY, qname);
  st.nodes.push_back(graph::Node{id, f.repo, graph::Confidence::Strong,
                                 {graph::text_cell(graph::CellType::CODE, std::string(simple_name))}});
  st.edges.push_back(graph::Edge{class_id, id, graph::EdgeCategory::DEFINES,
                                 graph::Confidence::Strong, {}});
  graph::define(st.nav, id, simple_name, qname, graph::NodeKind::DATA_ENTITY, class_id);
  st.counters.entities += 1;
}

// Links a class to the entity of each Spring Data base it names. A class with two such bases gets
// two edges and adds two to `repos`.
void repository_bases(TSNode decl, NodeId class_id, const KotlinFile& f, KotlinState& st) {
  for (TSNode s : named_kids(child(decl, "delegation_specifiers"))) {
    if (!is(s, "delegation_specifier")) continue;
    // A supertype stands either bare, as in `Base<User, Long>`, or as a constructor call,
    // `Base<User, Long>()`, where the user type sits one level deeper.
    TSNode ut = child(s, "user_type");
    if (is_null(ut)) ut = child(child(s, "constructor_invocation"), "user_type");
    if (is_null(ut)) continue;
    auto store = spring_data_store(last_identifier(ut, f));
    if (!store) continue;
    // Only the first type argument names the entity; the second is the id type.
    TSNode proj = child(child(ut, "type_arguments"), "type_projection");
    if (is_null(proj)) continue;
    // A projection that holds neither kind of type leaves `t` null, and the base is skipped as one
    // that names no entity.
    TSNode t = find_child(proj, {"user_type", "nullable_type"});
    if (is(t, "nullable_type")) t = child(t, "user_type");
    if (is_null(t)) continue;
    std::string entity = last_identifier(t, f);
    if (entity.empty()) continue;
    // The target id is computed, not looked up, and no node is added for it: the entity may be
    // declared in another file. That is also why only the simple name of the type argument is
    // used.
    NodeId target =
        graph::node_id(f.repo, graph::NodeKind::DATA_ENTITY, data_entity_qname(*store, entity));
    st.edges.push_back(graph::Edge{class_id, target, graph::EdgeCategory::ACCESSES_DATA,
                                   graph::Confidence::Medium, {}});
    st.counters.repos += 1;
  }
}

}  // namespace vesk::parsers::code::kotlin::spring
