// Class declarations: the CLASS node and its METHOD nodes, the data entity of an Eloquent
// model with its table, constructor injection of service-like classes, and the attribute
// routes, call sites and client calls of each method.
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "state.hpp"
#include "vesk/parsers/code/decl_cells.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/injection_counters.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::php {
namespace {

// Turns one class declaration into graph nodes, edges and references, all gathered in the shared
// parse state. The class node comes first because its id is the parent of what follows: the data
// entity of a model, then each named method with its body, routes and, for a service-like class,
// constructor injections. The class attributes are read before the method loop, which needs their
// route prefix and the service verdict, while the class's own route waits until the loop has
// counted the methods' routes. The helpers for attribute names and type names also serve the route
// and body code.
constexpr std::string_view kServiceSuffixes[] = {
    "Controller", "Service",    "Repository", "Handler",  "Manager",  "Provider",
    "Factory",    "Middleware", "Command",    "Subscriber", "Listener", "Job"};
constexpr std::string_view kServiceAttributes[] = {"AsController",    "AsCommand",
                                                   "AsEventListener", "AsMessageHandler",
                                                   "Autoconfigure",   "AsService"};
// Compared without regard to ASCII case, so Int and STRING are refused as class names too.
constexpr std::string_view kBuiltinTypes[] = {
    "string", "int",  "float", "bool",   "array", "mixed", "void",  "callable", "iterable",
    "object", "self", "static", "parent", "null", "never", "false", "true"};

// The first non-static $table property settles the answer: with no default, a default that is no
// plain string, or a blank one, the result is empty and the search goes no further.
std::optional<std::string> model_table(TSNode body, std::string_view src) {
  for (TSNode m : named_children(body)) {
    if (kind(m) != "property_declaration" || child_of_kind(m, "static_modifier")) continue;
    for (TSNode e : named_children(m)) {
      if (kind(e) != "property_element" || text(field(e, "name"), src) != "$table") continue;
      TSNode v = field(e, "default_value");
      if (!present(v)) return std::nullopt;
      auto t = plain_string_literal(v, src);
      if (!t) return std::nullopt;
      std::string_view trimmed = trim_ws(*t);
      if (trimmed.empty()) return std::nullopt;
      return std::string(trimmed);
    }
  }
  return std::nullopt;
}

void model_entity(TSNode cls, std::string_view class_name, NodeId class_id, PhpParseState& st) {
  std::string qname;
  NodeId id = data_entity_id(class_name, st.repo, qname);
  std::optional<graph::Cell> cell;
  if (TSNode body = field(cls, "body"); present(body))
    if (auto table = model_table(body, st.src)) cell = table_cell_json(*table, "eloquent");
  ++st.models;
  if (cell) ++st.table_cells;
  // The insert both tests and claims the id. When it was already there, a second node would
  // duplicate the entity, so only the table cell is added to the existing one.
  if (!st.emitted_ids.insert(id).second) {
    // A static query earlier in the file made the node: the table joins it there.
    if (cell)
      for (graph::Node& n : st.out.nodes)
        if (n.id == id) {
          n.cells.push_back(std::move(*cell));
          break;
        }
  } else {
    std::vector<graph::Cell> cells;
    if (cell) cells.push_back(std::move(*cell));
    st.out.nodes.push_back(graph::Node{id, st.repo, graph::Confidence::Strong, std::move(cells)});
  }
  // Both paths reach this point: even when the node already existed, this class is recorded as its
  // definition and gets the DEFINES edge.
  graph::define(st.out.nav, id, class_name, qname, graph::NodeKind::DATA_ENTITY, class_id);
  add_edge(st.out, class_id, id, graph::EdgeCategory::DEFINES);
}

// A class name must end with one of the suffixes, while an attribute need only begin with a listed
// name, so AutoconfigureTag counts through Autoconfigure.
bool service_like(std::string_view name, const std::vector<AttributeName>& attrs) {
  for (std::string_view s : kServiceSuffixes)
    if (name.ends_with(s)) return true;
  for (const AttributeName& a : attrs)
    for (std::string_view p : kServiceAttributes)
      if (std::string_view(a.short_name).starts_with(p)) return true;
  return false;
}

// Adds one INJECTS reference for each distinct class name among the parameter types. For (private
// Mailer $a, ?Mailer $b, int $n) that is a single reference to Mailer: the question mark is
// stripped, the repeat is caught by the set, and int is a builtin. Promoted and ordinary
// parameters count alike, untyped ones are skipped.
void constructor_injections(TSNode method, NodeId class_id, PhpParseState& st) {
  std::unordered_set<std::string> seen;
  for (TSNode p : named_children(field(method, "parameters"))) {
    std::string_view k = kind(p);
    if (k != "property_promotion_parameter" && k != "simple_parameter") continue;
    TSNode type = field(p, "type");
    if (!present(type)) continue;
    auto name = class_type_name(text(type, st.src));
    if (!name || !seen.insert(*name).second) continue;
    // The file's MODULE node: binding and evidence look the referring file up by it.
    st.out.unresolved.push_back(graph::UnresolvedRef{class_id, st.module_id,
                                                     graph::QBare{std::move(*name)},
                                                     graph::EdgeCategory::INJECTS, row(type)});
    count_injection(st.out.report, InjectionShape::PHP_CTOR);
  }
}

}  // namespace

// Writes the qualified name through the last parameter and derives the id from it, so the same
// repository and class name always lead to the same entity. That is how a model finds the node a
// query made earlier.
NodeId data_entity_id(std::string_view name, RepoId repo, std::string& qname) {
  qname = data_entity_qname("sql", name);
  return graph::node_id(repo, graph::NodeKind::DATA_ENTITY, qname);
}

// Pairs the name after the last backslash with its attribute node, so that callers can match on
// the name and still read the arguments: #[App\Route('/x')] gives Route.
std::vector<AttributeName> attribute_names(TSNode decl, std::string_view src) {
  std::vector<AttributeName> out;
  TSNode list = field(decl, "attributes");
  if (!present(list)) return out;
  auto read_group = [&](TSNode group) {
    for (TSNode a : named_children(group)) {
      if (kind(a) != "attribute") continue;
      for (TSNode c : named_children(a)) {
        std::string_view k = kind(c);
        if (k != "qualified_name" && k != "relative_name" && k != "name") continue;
        out.push_back({std::string(trim_ws(after_last_backslash(text(c, src)))), a});
        // Only the first name child names the attribute; going on could list the same attribute
        // twice.
        break;
      }
    }
  };
  // The field may hold a single group or a list that wraps several, and both shapes are read.
  if (kind(list) == "attribute_group") {
    read_group(list);
    return out;
  }
  for (TSNode g : named_children(list))
    if (kind(g) == "attribute_group") read_group(g);
  return out;
}

// Reduces a written type to a bare class name, or to nothing when it is a builtin or no plain
// identifier. "?\App\Models\User" loses the question mark and the leading backslash, then the
// namespace, and becomes User; "A|B" fails on the bar.
std::optional<std::string> class_type_name(std::string_view type_text) {
  std::string_view t = trim_ws(type_text);
  while (t.starts_with('?')) t.remove_prefix(1);
  while (t.starts_with('\\')) t.remove_prefix(1);
  t = after_last_backslash(t);
  // The empty test must come first, since the digit tests read the first byte.
  if (t.empty() || (t[0] >= '0' && t[0] <= '9')) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(t.data());
  const int32_t n = static_cast<int32_t>(t.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c = 0;
    // Decodes one code point and moves the index past it, so accented letters pass; a negative
    // value marks malformed UTF-8.
    U8_NEXT(p, i, n, c);
    if (c < 0 || (c != '_' && !u_isalnum(c))) return std::nullopt;
  }
  // The longest builtin has eight letters, so this bound only spares long names the scan and never
  // changes the answer.
  if (t.size() < 16)
    for (std::string_view b : kBuiltinTypes)
      if (eq_ascii_ci(t, b)) return std::nullopt;
  return std::string(t);
}

// Returns false, with nothing added, when the class has no name. Otherwise the qualified name
// joins scope and name, as in App::User, and the methods extend it in the same way.
bool visit_class(TSNode cls, std::string_view type_scope, NodeId parent, PhpParseState& st) {
  TSNode name_node = field(cls, "name");
  if (!present(name_node)) return false;
  std::string_view name = text(name_node, st.src);
  std::string qname = type_scope.empty() ? std::string(name)
                                         : std::string(type_scope) + "::" + std::string(name);
  NodeId class_id = add_node(st.out, st.repo, graph::NodeKind::CLASS, name, qname, parent,
                             decl_cells(cls, st.src, st.text, st.path));
  add_edge(st.out, parent, class_id, graph::EdgeCategory::DEFINES);

  // The set is keyed by syntax node id, so it has to be filled from this same tree before the
  // class is visited.
  if (st.model_classes.contains(cls.id)) model_entity(cls, name, class_id, st);

  std::vector<AttributeName> attrs = attribute_names(cls, st.src);
  std::string prefix;
  for (const AttributeName& a : attrs) {
    if (a.short_name != "Route") continue;
    // The first Route attribute with a readable path supplies the prefix; those without one are
    // passed over, later ones are ignored.
    if (auto p = route_attribute_path(a.node, st.src)) {
      prefix = std::move(*p);
      break;
    }
  }
  const bool service = service_like(name, attrs);

  uint64_t composed = 0;
  for (TSNode m : named_children_through_errors(field(cls, "body"))) {
    if (kind(m) != "method_declaration") continue;
    TSNode mname = field(m, "name");
    if (!present(mname)) {
      count_unread(m, UnreadForm::Unnamed, UnreadForm::Unnamed, st);
      continue;
    }
    std::string_view method_name = text(mname, st.src);
    NodeId method_id = add_node(st.out, st.repo, graph::NodeKind::METHOD, method_name,
                                qname + "::" + std::string(method_name), class_id,
                                decl_cells(m, st.src, st.text, st.path));
    add_edge(st.out, class_id, method_id, graph::EdgeCategory::DEFINES);
    walk_body(m, method_id, st);
    composed += attribute_routes(m, method_id, prefix, st);
    // PHP method names ignore case, so __Construct is a constructor as well.
    if (service && eq_ascii_ci(method_name, "__construct")) constructor_injections(m, class_id, st);
  }
  // The class's own route only stands for a class whose methods declare none: otherwise it
  // is their prefix, not a route of its own.
  if (composed == 0) attribute_routes(cls, class_id, {}, st);
  if (composed > 0 && !prefix.empty())
    report_line(st.out, fmt::format("[php-routes] composed {} attribute routes under '{}' in {}",
                                    composed, prefix, st.path));
  return true;
}

}  // namespace vesk::parsers::code::php
