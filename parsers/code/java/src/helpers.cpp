// Annotation routes of a declaration, injections of a parameter list and the client
// ENDPOINT of an HTTP call whose URL is written in the call.
#include <algorithm>

#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

constexpr std::string_view kPlaceholder = "${\u2026}";

// Unwraps new URI(x), URI.create(x), HttpUrl.get(x) and HttpUrl.parse(x).
TSNode unwrap_url(TSNode e, std::string_view src) {
  // Each pass peels one wrapper and moves to its argument, a node further down the tree, so the
  // loop ends at the first expression that is not one of the listed calls.
  for (;;) {
    std::string_view k = kind(e);
    bool wrapper = false;
    if (k == "object_creation_expression") {
      std::string_view t = text(field(e, "type"), src);
      wrapper = t == "URI" || t == "java.net.URI";
    } else if (k == "method_invocation") {
      std::string_view obj = text(field(e, "object"), src);
      std::string_view name = text(field(e, "name"), src);
      wrapper = ((obj == "URI" || obj == "java.net.URI") && name == "create") ||
                ((obj == "HttpUrl" || obj == "okhttp3.HttpUrl") &&
                 (name == "get" || name == "parse"));
    }
    if (!wrapper) return e;
    TSNode args = field(e, "arguments");
    // A wrapper is opened only when it has exactly one argument. A form such as new URI(scheme,
    // host, path, fragment) comes back as it stands, and client_call_endpoint then drops it
    // because it is neither a literal nor a '+' expression.
    if (!present(args) || ts_node_named_child_count(args) != 1) return e;
    e = ts_node_named_child(args, 0);
  }
}

// The operands of a '+' chain in source order; the grammar nests a + b + c to the left,
// so nested '+' operands are opened while any other expression stays one operand.
void concat_operands(TSNode e, std::string_view src, std::vector<TSNode>& out) {
  // An explicit stack keeps a long chain from using one call frame for each '+'.
  std::vector<TSNode> stack{e};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    bool open = n.id == e.id ||
                (kind(n) == "binary_expression" && text(field(n, "operator"), src) == "+");
    if (!open) {
      out.push_back(n);
      continue;
    }
    std::vector<TSNode> kids = named_children(n);
    // Children go on in reverse so the leftmost is popped first. For a + b + c the stack holds c
    // below (a + b); opening (a + b) yields a and b before c, which keeps the URL text in source
    // order.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

// Returns the number of ROUTE nodes added. All output goes to the given walk, so a caller that
// wants just the count can pass a scratch one, as walk_method does for declarative clients.
uint64_t method_routes(TSNode decl, std::string_view src, NodeId handler, RepoId repo,
                       std::string_view prefix, JavaWalk& walk) {
  std::vector<code_domain::Annotation> rows;
  for (const AnnotationRef& a : annotations_of(decl, src)) {
    TSNode args = field(a.node, "arguments");
    // An annotation without an argument list still gets a row, with no path, so that
    // annotation_route can see its name.
    rows.push_back({a.name, present(args) ? annotation_path_argument(args, src) : std::nullopt});
  }
  uint64_t n = 0;
  for (const code_domain::RouteEntry& r : code_domain::annotation_route(rows, prefix)) {
    std::string label = std::string(r.verb) + " " + r.path;
    NodeId id = add_node(walk.out, repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
                         {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(r.verb))});
    // The edge runs from the route to its handler, not the other way round.
    add_edge(walk.out, id, handler, graph::EdgeCategory::HANDLED_BY);
    ++n;
  }
  return n;
}

void record_injection(NodeId from, NodeId module, std::string_view name, InjectionShape shape,
                      uint32_t line, JavaWalk& walk) {
  // The key is the pair of injecting node and type name, without the shape. The first record
  // therefore wins: a type Foo injected through a field and again through a constructor gives one
  // reference, counted under whichever shape was seen first.
  if (!walk.injection_seen.emplace(from, std::string(name)).second) return;
  count_injection(shape);
  walk.out.unresolved.push_back(graph::UnresolvedRef{
      from, module, graph::QBare{std::string(name)}, graph::EdgeCategory::INJECTS,
      line});
}

void parameter_injections(TSNode params, std::string_view src, NodeId from, NodeId module,
                          InjectionShape shape, JavaWalk& walk) {
  for_each_child(params, [&](TSNode p, TSFieldId) {
    // Anonymous tokens such as commas and parentheses are skipped, and so are named children of
    // another kind, for example a varargs parameter or a comment.
    if (!ts_node_is_named(p) || kind(p) != "formal_parameter") return;
    TSNode type = field(p, "type");
    if (!present(type)) return;
    // Primitives, built-in types and generics that are not known wrappers give no name, so such
    // parameters leave no trace. The position recorded is that of the type, not of the parameter.
    if (auto name = injectable_type_name(type, src))
      record_injection(from, module, *name, shape, row(type), walk);
  });
}

void client_call_endpoint(TSNode call, std::string_view method, TSNode url, ClientFamily family,
                          std::string_view src, NodeId caller, RepoId repo,
                          std::string_view path, JavaWalk& walk) {
  if (!present(url)) return;
  TSNode e = unwrap_url(url, src);
  std::string url_text;
  graph::Confidence confidence = graph::Confidence::Strong;
  std::string_view k = kind(e);
  if (k == "string_literal") {
    url_text = strip_quotes(text(e, src));
  } else if (k == "binary_expression") {
    std::vector<TSNode> parts;
    concat_operands(e, src, parts);
    // Tracks whether the chain holds at least one literal. An expression like base + path would
    // otherwise become nothing but placeholders.
    bool literal = false;
    for (TSNode p : parts) {
      if (kind(p) == "string_literal") {
        url_text += strip_quotes(text(p, src));
        literal = true;
      } else {
        url_text += kPlaceholder;
      }
    }
    if (!literal) return;
    // Part of the URL is known only at run time, so the endpoint ranks below one written as a
    // single literal.
    confidence = graph::Confidence::Medium;
  } else {
    return;
  }
  // Only an absolute URL names the service it calls; a bare path could be any base.
  code_domain::UrlParts parts = code_domain::parse_url(url_text);
  // Both optionals are needed below: the path is dereferenced, and the host is what identifies the
  // service.
  if (!parts.host || !parts.path) return;
  TSPoint at = ts_node_start_point(call);
  code_domain::HttpEndpointCall req{std::string(method), std::move(*parts.path), std::string(path),
                                    uint64_t(at.row) + 1, uint64_t(at.column) + 1, confidence};
  code_domain::HttpEndpointExtras extras{std::nullopt, std::move(parts.host)};
  code_domain::add_http_endpoint(repo, req, extras, caller, walk.out.nodes, walk.out.edges,
                                 walk.out.nav, walk.endpoint_seen);
  // The tallies feed the client report line that parse_file writes at the end. A call of the Other
  // family still gets its endpoint but is not tallied.
  switch (family) {
    case ClientFamily::Jdk: ++walk.clients_jdk; break;
    case ClientFamily::OkHttp: ++walk.clients_okhttp; break;
    case ClientFamily::Apache: ++walk.clients_apache; break;
    case ClientFamily::Other: break;
  }
}

}  // namespace vesk::parsers::code::java
