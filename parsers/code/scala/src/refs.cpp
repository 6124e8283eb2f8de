// Supertypes (INHERITS_FROM, IMPLEMENTS) and injected dependencies (INJECTS) of Scala
// classes, objects, traits and functions, left as name references for the graph passes.
#include "vesk/parsers/code/injection_counters.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::scala {
namespace {

// Turns the type names written in Scala declarations into unresolved references, each carrying a
// bare name, an edge category and a row. Supertypes come from the extends clause. Injected
// dependencies come from constructor parameters, `wire[T]` values and context parameters, and all
// of them pass through add_injection_ref, which drops builtin types, type parameters and repeats.
// Repeats are tracked in `walk.injection_seen`, shared by the whole file.
constexpr std::string_view SCALA_BUILTIN_TYPES[] = {
    "Int",    "Long",   "Short",   "Byte",    "Double", "Float",  "Boolean", "Char",
    "String", "Unit",   "Any",     "AnyRef",  "AnyVal", "Nothing", "BigInt", "BigDecimal",
    "Option", "Seq",    "List",    "Map",     "Set",    "Vector", "Array",   "Either",
    "Try",    "Future", "ExecutionContext", "ClassTag", "TypeTag", "Ordering"};
// A change to the list must change this number too, or the build stops.
static_assert(std::size(SCALA_BUILTIN_TYPES) == 30);
constexpr std::string_view DI_ROLE_WORDS[] = {"Service", "Controller", "Repository",
                                              "Handler", "Manager",    "Module",
                                              "Component", "Dao",      "Client"};

using Names = std::vector<std::string_view>;

// Splits at the last character found in `seps`; without one, the whole text comes back.
std::string_view after_last(std::string_view s, std::string_view seps) {
  size_t at = s.find_last_of(seps);
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

// `Repo[User]` gives Repo and `db.UserDao` gives UserDao. Type arguments are not looked into, so
// `Option[UserDao]` is reduced to Option and dropped as a builtin.
std::optional<std::string_view> dependency_type_name(TSNode type, std::string_view src) {
  // A generic type is named by its base; bases nest only as deep as the source.
  TSNode t = type;
  while (present(t) && kind(t) == "generic_type") t = field(t, "type");
  if (!present(t)) return std::nullopt;
  std::string_view k = kind(t), name;
  if (k == "type_identifier")
    name = text(t, src);
  else if (k == "stable_type_identifier")
    name = after_last(text(t, src), ".");
  else
    return std::nullopt;
  name = trim_ws(name);
  if (name.empty()) return std::nullopt;
  // Compared after the path is cut off, so `scala.concurrent.Future` is dropped like `Future`.
  for (std::string_view b : SCALA_BUILTIN_TYPES)
    if (b == name) return std::nullopt;
  return name;
}

void add_injection_ref(TSNode type, const Names& type_params, NodeId from, NodeId module,
                       std::string_view src, ScalaWalk& walk) {
  auto name = dependency_type_name(type, src);
  if (!name) return;
  // In `class Box[T](x: T)`, T names no declaration and must not become a reference.
  for (std::string_view p : type_params)
    if (p == *name) return;
  // One reference per source node and name: a second parameter of the same type adds nothing, and
  // the row kept is that of the first.
  if (!walk.injection_seen.emplace(from, std::string(*name)).second) return;
  walk.out.unresolved.push_back(graph::UnresolvedRef{
      from, module, graph::QBare{std::string(*name)}, graph::EdgeCategory::INJECTS,
      row(type)});
  count_injection(InjectionShape::SCALA_CTOR);
}

void parameter_injection_refs(TSNode clause, const Names& type_params, NodeId from,
                              NodeId module, std::string_view src, ScalaWalk& walk) {
  for (TSNode p : named_children(clause)) {
    std::string_view k = kind(p);
    if (k != "parameter" && k != "class_parameter") continue;
    if (TSNode type = field(p, "type"); present(type))
      add_injection_ref(type, type_params, from, module, src, walk);
  }
}

bool has_context_modifier(TSNode clause) {
  bool found = false;
  for_each_child(clause, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    found = k == "using" || k == "implicit";
    // Returning false ends the iteration at the first modifier; otherwise the next child would
    // overwrite `found`.
    return !found;
  });
  return found;
}

void type_parameter_names(TSNode type_params, std::string_view src, Names& out) {
  for (TSNode n : field_children(type_params, "name")) out.push_back(text(n, src));
}

}  // namespace

// `class A extends B[Int] with c.D` gives INHERITS_FROM B and IMPLEMENTS D. The category follows
// position alone, so a trait written first is also INHERITS_FROM.
void add_supertype_refs(TSNode type_node, NodeId type_id, NodeId module, std::string_view src,
                        ScalaWalk& walk) {
  TSNode clause = field(type_node, "extend");
  if (!present(clause)) return;
  bool first = true;
  // The "type" field also tags the "with" and "," tokens and constructor arguments; only
  // the named type nodes name supertypes.
  for (TSNode t : field_children(clause, "type")) {
    if (!ts_node_is_named(t) || kind(t) == "arguments") continue;
    std::string_view s = text(t, src);
    // The type arguments go before the path is cut; otherwise the dot in `Base[a.B]` would leave
    // "B]" instead of Base.
    if (size_t br = s.find('['); br != std::string_view::npos) s = s.substr(0, br);
    s = trim_ws(after_last(trim_ws(s), ".:"));
    if (s.empty()) continue;
    graph::EdgeCategory c = first ? graph::EdgeCategory::INHERITS_FROM : graph::EdgeCategory::IMPLEMENTS;
    // Cleared only once a name is accepted, so a skipped node does not use up the INHERITS_FROM
    // place.
    first = false;
    walk.out.unresolved.push_back(
        graph::UnresolvedRef{type_id, module, graph::QBare{std::string(s)}, c, row(t)});
  }
}

// With @Inject, or a role suffix on a class that is not a case class, every parameter clause
// counts; otherwise just the `using` and `implicit` ones. So `class UserService(repo: UserRepo)`
// yields UserRepo, while `case class PaymentClient(key: Key)` yields nothing.
void class_injection_refs(TSNode type_node, NodeId type_id, std::string_view type_name,
                          NodeId module, std::string_view src, ScalaWalk& walk) {
  Names type_params;
  if (TSNode tp = field(type_node, "type_parameters"); present(tp))
    type_parameter_names(tp, src, type_params);
  bool is_case = false, inject = false;
  for_each_child(type_node, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    if (k == "case") is_case = true;
    if (k != "annotation") return;
    // Only the last path segment is compared, so `@javax.inject.Inject` matches too.
    if (after_last(text(field(c, "name"), src), ".") != "Inject") return;
    inject = true;
    // The grammar may place the parameter list written after @Inject() among the
    // annotation's arguments, as ascriptions.
    for (TSNode args : field_children(c, "arguments"))
      for (TSNode a : named_children(args))
        if (kind(a) == "ascription_expression") {
          // In an ascription such as `repo: UserRepo` the type is the last named child.
          uint32_t n = ts_node_named_child_count(a);
          if (n > 0)
            add_injection_ref(ts_node_named_child(a, n - 1), type_params, type_id, module, src,
                              walk);
        }
  });
  bool role = false;
  for (std::string_view w : DI_ROLE_WORDS) role = role || type_name.ends_with(w);
  const bool all = inject || (role && !is_case);
  for (TSNode clause : field_children(type_node, "class_parameters"))
    if (all || has_context_modifier(clause))
      parameter_injection_refs(clause, type_params, type_id, module, src, walk);
}

// `val a = wire[UserService]` in a type body makes the enclosing type depend on UserService; other
// values return at once.
void wire_injection_ref(TSNode value, NodeId type_id, NodeId module, std::string_view src,
                        ScalaWalk& walk) {
  if (kind(value) != "generic_function" || text(field(value, "function"), src) != "wire") return;
  TSNode args = field(value, "type_arguments");
  if (!present(args) || ts_node_named_child_count(args) == 0) return;
  add_injection_ref(ts_node_named_child(args, 0), {}, type_id, module, src, walk);
}

void context_parameter_refs(TSNode fn, NodeId fn_id, NodeId module, std::string_view src,
                            ScalaWalk& walk) {
  std::vector<TSNode> clauses = field_children(fn, "parameters");
  Names type_params;
  // Type parameters share the "parameters" field with the value clauses, so their names are
  // gathered in a first pass. For `def f[F](x: A)(implicit r: Repo, e: F)` the second pass then
  // yields only Repo: A is in a plain clause and F is a type parameter.
  for (TSNode c : clauses)
    if (kind(c) == "type_parameters") type_parameter_names(c, src, type_params);
  for (TSNode c : clauses)
    if (kind(c) == "parameters" && has_context_modifier(c))
      parameter_injection_refs(c, type_params, fn_id, module, src, walk);
}

}  // namespace vesk::parsers::code::scala
