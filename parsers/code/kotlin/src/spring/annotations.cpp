// Annotation readers of the Kotlin framework steps, and the Spring, Micronaut and JAX-RS
// stereotypes and annotation routes built from them.
#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::kotlin::spring {

std::string last_identifier(TSNode n, const KotlinFile& f) { return type_simple_name(n, f); }

namespace {

// Records one entry per annotation type found under the node. A bare `@Get` leaves the arguments
// null, while `@Get("/x")` parses as a constructor invocation and carries its `value_arguments`.
// Later steps rely on that null: `detached_annotations` fills it in and `route_annotations` skips
// the path lookup.
void read_annotation(TSNode a, const KotlinFile& f, std::vector<KotlinAnnotation>& out) {
  for (TSNode c : named_kids(a)) {
    std::string_view k = kind_of(c);
    if (k == "user_type") {
      out.push_back({last_identifier(c, f), TSNode{}, a});
    } else if (k == "constructor_invocation") {
      TSNode ut = child(c, "user_type");
      if (is_null(ut)) continue;
      out.push_back({last_identifier(ut, f), child(c, "value_arguments"), a});
    }
  }
}

// The annotations of an annotated expression made only of annotations, where a
// parenthesized expression right after an annotation is that annotation's argument list;
// nothing when anything else is annotated.
std::vector<KotlinAnnotation> detached_annotations(TSNode expr, const KotlinFile& f) {
  std::vector<KotlinAnnotation> out;
  if (is(expr, "modifiers")) {  // the annotations of a head read again
    for (TSNode a : named_kids(expr))
      if (is(a, "annotation")) read_annotation(a, f, out);
    return out;
  }
  // Each turn reads one nesting level and then steps into the nested annotated expression, so
  // outer annotations come before inner ones. With no nested one, `next` stays null and the loop
  // ends.
  while (is(expr, "annotated_expression")) {
    TSNode next{};
    for (TSNode c : named_kids(expr)) {
      std::string_view k = kind_of(c);
      if (k == "annotation") {
        read_annotation(c, f, out);
      } else if (k == "annotated_expression") {
        next = c;
      } else if (k == "parenthesized_expression" && !out.empty() && is_null(out.back().args)) {
        // The parentheses belong to the annotation read last, and only while it has no arguments.
        // A second parenthesized expression therefore falls through to the branch below.
        out.back().args = c;
      } else {
        // All or nothing: the annotations gathered so far are dropped too, because they belong to
        // a real expression and not to the declaration.
        return {};
      }
    }
    expr = next;
  }
  return out;
}

}  // namespace

std::vector<KotlinAnnotation> annotations(TSNode decl, const KotlinFile& f) {
  std::vector<KotlinAnnotation> out;
  // This assigns `out` as a whole, so it has to run before the declaration's own modifiers are
  // appended. Detached annotations thus come first in the result.
  if (f.detached_annotations) {
    if (auto it = f.detached_annotations->find(syntax_key(decl));
        it != f.detached_annotations->end())
      out = detached_annotations(it->second, f);
  }
  TSNode mods = child(decl, "modifiers");
  for (TSNode a : named_kids(mods))
    if (is(a, "annotation")) read_annotation(a, f, out);
  return out;
}

std::string unquote(std::string_view t) {
  // Tested before the single-quote case, which would otherwise turn `"""a"""` into `""a""`. Six
  // characters is the least that holds both delimiters, so `""""""` gives an empty string. Escapes
  // stay as written in either case.
  if (t.size() > 5 && t.starts_with("\"\"\"") && t.ends_with("\"\"\""))
    return std::string(t.substr(3, t.size() - 6));
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
    return std::string(t.substr(1, t.size() - 2));
  return std::string(t);
}

std::optional<std::string> annotation_string_value(TSNode value, const KotlinFile& f) {
  std::string_view k = kind_of(value);
  if (k == "string_literal" || k == "multiline_string_literal") return unquote(text(f, value));
  if (k == "collection_literal") {
    TSNode s = find_child(value, {"string_literal", "multiline_string_literal"});
    if (is_null(s)) return std::nullopt;
    return unquote(text(f, s));
  }
  // Any other expression is read as text, taking what lies between its first two quotes:
  // `arrayOf("/a", "/b")` has them at offsets 8 and 11 and yields `/a`. A value with no quotes,
  // such as a constant's name, yields nothing.
  std::string_view t = text(f, value);
  size_t a = t.find('"');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = t.find('"', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(t.substr(a + 1, b - a - 1));
}

namespace {

// One `value_argument` taken apart. `name` is a view into the source text and is empty for a
// positional argument.
struct Argument {
  bool named = false;
  std::string_view name;
  TSNode value{};
  size_t named_count = 0;
};

std::optional<Argument> read_argument(TSNode arg, const KotlinFile& f) {
  auto kids = named_kids(arg);
  if (kids.empty()) return std::nullopt;
  Argument a;
  a.named = has_token(arg, "=");
  a.name = a.named ? text(f, kids.front()) : std::string_view{};
  a.value = kids.back();
  // Lets `named_argument_value` reject an argument with a single named child, where name and value
  // would be the same node.
  a.named_count = kids.size();
  return a;
}

}  // namespace

// A named path argument wins over a positional one wherever it stands: `("/a", path = "/b")` gives
// `/b`. The positional value is therefore held back until the loop ends.
std::optional<std::string> route_path_argument(TSNode args, const KotlinFile& f) {
  // A detached annotation's argument list reads as one parenthesized positional value.
  if (is(args, "parenthesized_expression")) return annotation_string_value(first_named(args), f);
  std::optional<std::string> positional;
  for (TSNode c : named_kids(args)) {
    if (!is(c, "value_argument")) continue;
    auto a = read_argument(c, f);
    if (!a) continue;
    if (a->named) {
      if (a->name == "uri" || a->name == "path" || a->name == "uris" || a->name == "value") {
        if (auto s = annotation_string_value(a->value, f)) return s;
      }
      // Other named arguments are passed over, so a string such as a media type is not taken for
      // the path.
      continue;
    }
    if (!positional) positional = annotation_string_value(a->value, f);
  }
  return positional;
}

// The first argument with this name decides the result, even when no string can be read from its
// value.
std::optional<std::string> named_argument_value(TSNode args, std::string_view name,
                                                const KotlinFile& f) {
  for (TSNode c : named_kids(args)) {
    if (!is(c, "value_argument")) continue;
    auto a = read_argument(c, f);
    if (!a || !a->named || a->named_count < 2 || a->name != name) continue;
    return annotation_string_value(a->value, f);
  }
  return std::nullopt;
}

void add_route(std::string_view method, std::string_view path, NodeId handler,
               const KotlinFile& f, KotlinState& st) {
  std::string label = std::string(method) + " " + std::string(path);
  NodeId id = graph::node_id(f.repo, graph::NodeKind::ROUTE, label);
  // `route_keys` is also filled by the Ktor and text scan steps, so whichever step meets a label
  // first creates its node and sets the node's confidence. The edge below is added on each call,
  // which lets several handlers share one route node.
  if (st.route_keys.insert(label).second) {
    st.nodes.push_back(graph::Node{id, f.repo, graph::Confidence::Strong,
                                   {graph::text_cell(graph::CellType::ROUTE_METHOD,
                                                     std::string(method))}});
    graph::define(st.nav, id, label, label, graph::NodeKind::ROUTE, std::nullopt);
  }
  st.edges.push_back(graph::Edge{id, handler, graph::EdgeCategory::HANDLED_BY,
                                 graph::Confidence::Strong, {}});
  st.counters.spring_routes += 1;
}

namespace {

// Compared with the annotation's simple name exactly, including case.
constexpr std::string_view kStereotypes[] = {"Service",       "Component",      "Controller",
                                             "Repository",    "Configuration",  "HiltViewModel",
                                             "RestController", "AndroidEntryPoint"};

// Keeps one row per annotation in the same order. A row without a path means either no arguments
// or none that could be read as a string.
std::vector<code_domain::Annotation> route_annotations(const std::vector<KotlinAnnotation>& anns,
                                                       const KotlinFile& f) {
  std::vector<code_domain::Annotation> rows;
  rows.reserve(anns.size());
  for (const KotlinAnnotation& a : anns) {
    std::optional<std::string> path;
    if (!is_null(a.args)) path = route_path_argument(a.args, f);
    rows.push_back({a.name, std::move(path)});
  }
  return rows;
}

}  // namespace

ClassFrameworks class_frameworks(TSNode decl, std::string_view simple_name, NodeId class_id,
                                 const KotlinFile& f, KotlinState& st) {
  std::vector<KotlinAnnotation> anns = annotations(decl, f);
  std::vector<code_domain::Annotation> rows = route_annotations(anns, f);
  ClassFrameworks out;
  // Must finish before `primary_constructor_injection`, which is handed `managed_bean`. The break
  // counts a class once even if it carries several stereotypes.
  for (const KotlinAnnotation& a : anns) {
    bool hit = false;
    for (std::string_view s : kStereotypes) hit = hit || a.name == s;
    if (hit) {
      st.counters.stereotypes += 1;
      out.managed_bean = true;
      break;
    }
  }
  // A Feign interface's mappings are the calls it makes, not routes of its own.
  if (has_token(decl, "interface")) out.feign = feign_client(anns, f);
  // For a Feign interface both the class routes and `route_prefix` are left out.
  if (!out.feign)
    for (const code_domain::RouteEntry& r : code_domain::annotation_route(rows, ""))
      add_route(r.verb, r.path, class_id, f, st);
  data_entity(anns, simple_name, class_id, f, st);
  repository_bases(decl, class_id, f, st);
  primary_constructor_injection(decl, class_id, out.managed_bean, f, st);
  if (!out.feign) out.route_prefix = code_domain::class_route_annotation(rows);
  return out;
}

void method_routes(TSNode fn, NodeId fn_id, std::string_view prefix, const KotlinFile& f,
                   KotlinState& st) {
  std::vector<code_domain::Annotation> rows = route_annotations(annotations(fn, f), f);
  std::vector<code_domain::RouteEntry> routes = code_domain::annotation_route(rows, prefix);
  // Counts the routes built under a non-empty prefix, including those whose label already has a
  // node.
  if (!prefix.empty()) st.counters.composed += routes.size();
  for (const code_domain::RouteEntry& r : routes) add_route(r.verb, r.path, fn_id, f, st);
}

}  // namespace vesk::parsers::code::kotlin::spring
