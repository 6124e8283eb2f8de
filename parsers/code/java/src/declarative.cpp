// Declarative HTTP client interfaces (Feign, HTTP exchange, MicroProfile REST clients,
// Retrofit): recognising one, and turning its methods' annotations into client ENDPOINTs.
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "walk.hpp"

namespace vesk::parsers::code::java {
namespace {

// Host and path of a base value; a configuration placeholder gives the empty path.
HostPath base_and_path(std::string_view t) {
  t = trim_ws(t);
  if (t.find("://") != std::string_view::npos) return url_host_path(t);
  if (t.find("${") != std::string_view::npos || t.find("#{") != std::string_view::npos)
    return {};
  return HostPath{std::nullopt, std::string(t)};
}

// Joins two base parts, passing over an empty one: a trailing '/' would keep every bare
// method path ("/v1/") from meeting the route it calls ("/v1").
std::string join_nonempty(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return code_domain::join_route_path(a, b);
}

const AnnotationRef* first_named(const std::vector<AnnotationRef>& anns, std::string_view name) {
  for (const AnnotationRef& a : anns)
    if (a.name == name) return &a;
  return nullptr;
}

template <class Test>
bool any_member_annotation(const std::vector<TSNode>& members, std::string_view src, Test&& test) {
  for (TSNode m : members)
    for (const AnnotationRef& a : annotations_of(m, src))
      if (test(a)) return true;
  return false;
}

// `@FeignClient(name = "service-b")`, `value =` or the older `serviceId =`, or the bare
// `@FeignClient("service-b")`; none when it is a configuration placeholder.
std::optional<std::string> feign_service_name(TSNode annotation, std::string_view src) {
  auto name = annotation_string_argument(annotation, {"name", "value", "serviceId"}, src);
  if (!name) return std::nullopt;
  return code_domain::client_service_name(*name);
}

struct ClientRequest {
  std::string_view method;
  std::optional<std::string> path;
  TSNode annotation{};
};

std::optional<std::string_view> element_verb(TSNode annotation, std::string_view src) {
  TSNode m = annotation_element(annotation, "method", src);
  if (!present(m)) return std::nullopt;
  return first_verb_word(text(m, src));
}

std::vector<ClientRequest> client_requests(const std::vector<AnnotationRef>& anns,
                                           ClientKind kind_of_client, std::string_view src) {
  std::vector<ClientRequest> out;
  switch (kind_of_client) {
    case ClientKind::Feign:
      for (const AnnotationRef& a : anns) {
        if (a.name.size() > 6 && a.name.ends_with("Mapping")) {
          if (auto verb = code_domain::annotation_http_method(a.name)) {
            out.push_back({*verb, annotation_string_argument(a.node, {"value", "path"}, src), a.node});
            continue;
          }
        }
        if (a.name == "RequestLine") {
          auto s = annotation_string_argument(a.node, {"value"}, src);
          if (!s) continue;
          std::vector<std::string_view> words = split_ws(*s);
          if (words.size() < 2) continue;
          auto verb = first_verb_word(words[0]);
          if (!verb) continue;
          out.push_back({*verb, std::string(words[1]), a.node});
        } else if (a.name == "RequestMapping") {
          std::string_view verb = element_verb(a.node, src).value_or("GET");
          out.push_back({verb, annotation_string_argument(a.node, {"value", "path"}, src), a.node});
        }
      }
      break;
    case ClientKind::HttpExchange:
      for (const AnnotationRef& a : anns) {
        if (auto verb = exchange_verb(a.name)) {
          out.push_back({*verb, annotation_string_argument(a.node, {"value", "url"}, src), a.node});
        } else if (a.name == "HttpExchange") {
          if (auto verb = element_verb(a.node, src))
            out.push_back({*verb, annotation_string_argument(a.node, {"value", "url"}, src), a.node});
        }
      }
      break;
    case ClientKind::MicroProfile:
      for (const AnnotationRef& a : anns) {
        auto verb = jaxrs_verb(a.name);
        if (!verb) continue;
        std::optional<std::string> path;
        if (const AnnotationRef* p = first_named(anns, "Path"))
          path = annotation_string_argument(p->node, {"value"}, src);
        out.push_back({*verb, std::move(path), a.node});
        break;
      }
      break;
    case ClientKind::Retrofit:
      for (const AnnotationRef& a : anns) {
        if (auto verb = jaxrs_verb(a.name)) {
          if (auto p = annotation_string_argument(a.node, {"value"}, src))
            out.push_back({*verb, std::move(p), a.node});
        } else if (a.name == "HTTP") {
          auto verb2 = element_verb(a.node, src);
          auto p = element_string(annotation_element(a.node, "path", src), src);
          if (verb2 && p) out.push_back({*verb2, std::move(p), a.node});
        }
      }
      break;
  }
  return out;
}

}  // namespace

std::optional<DeclarativeClient> detect_declarative_client(TSNode decl, std::string_view src,
                                                           const JavaWalk& walk) {
  std::vector<AnnotationRef> anns = annotations_of(decl, src);
  std::vector<TSNode> members = named_children(field(decl, "body"));
  if (const AnnotationRef* feign = first_named(anns, "FeignClient")) {
    DeclarativeClient c{ClientKind::Feign, {}, std::nullopt};
    std::string url_path;
    if (auto url = element_string(annotation_element(feign->node, "url", src), src)) {
      HostPath hp = url_host_path(*url);
      c.host = std::move(hp.host);
      url_path = std::move(hp.path);
    }
    // Without a URL host (none, or a placeholder set at deployment) the client names the
    // service it calls, as the registry knows it.
    if (!c.host) c.host = feign_service_name(feign->node, src);
    std::string element_path;
    if (auto p = element_string(annotation_element(feign->node, "path", src), src))
      element_path = base_and_path(*p).path;
    std::string mapping_path;
    if (const AnnotationRef* rm = first_named(anns, "RequestMapping"))
      if (auto p = annotation_string_argument(rm->node, {"value", "path"}, src))
        mapping_path = base_and_path(*p).path;
    c.base_path = join_nonempty(join_nonempty(url_path, element_path), mapping_path);
    return c;
  }
  if (const AnnotationRef* ex = first_named(anns, "HttpExchange")) {
    DeclarativeClient c{ClientKind::HttpExchange, {}, std::nullopt};
    if (auto v = annotation_string_argument(ex->node, {"value", "url"}, src)) {
      HostPath hp = base_and_path(*v);
      c.host = std::move(hp.host);
      c.base_path = std::move(hp.path);
    }
    return c;
  }
  if (any_member_annotation(members, src, [](const AnnotationRef& a) {
        return a.name == "HttpExchange" || exchange_verb(a.name).has_value();
      }))
    return DeclarativeClient{ClientKind::HttpExchange, {}, std::nullopt};
  if (const AnnotationRef* mp = first_named(anns, "RegisterRestClient")) {
    DeclarativeClient c{ClientKind::MicroProfile, {}, std::nullopt};
    std::string url_path;
    if (auto url = element_string(annotation_element(mp->node, "baseUri", src), src)) {
      HostPath hp = url_host_path(*url);
      c.host = std::move(hp.host);
      url_path = std::move(hp.path);
    }
    std::string path;
    if (const AnnotationRef* p = first_named(anns, "Path"))
      if (auto v = annotation_string_argument(p->node, {"value", "path"}, src))
        path = base_and_path(*v).path;
    c.base_path = join_nonempty(url_path, path);
    return c;
  }
  if (walk.imports_retrofit && any_member_annotation(members, src, [&](const AnnotationRef& a) {
        if (jaxrs_verb(a.name)) return annotation_string_argument(a.node, {"value"}, src).has_value();
        return a.name == "HTTP" &&
               element_string(annotation_element(a.node, "method", src), src).has_value();
      }))
    return DeclarativeClient{ClientKind::Retrofit, {}, std::nullopt};
  if (walk.imports_feign && any_member_annotation(members, src, [](const AnnotationRef& a) {
        return a.name == "RequestLine";
      }))
    return DeclarativeClient{ClientKind::Feign, {}, std::nullopt};
  return std::nullopt;
}

void client_endpoints(const std::vector<AnnotationRef>& annotations,
                      const DeclarativeClient& client, std::string_view src,
                      std::string_view path, NodeId method, RepoId repo, JavaWalk& walk) {
  uint64_t minted = 0;
  for (ClientRequest& r : client_requests(annotations, client.kind, src)) {
    std::string p;
    if (r.path) {
      p = *r.path;
    } else if (client.base_path.empty()) {
      continue;
    }
    std::optional<std::string> host;
    std::string joined;
    if (p.find("://") != std::string::npos) {
      HostPath hp = url_host_path(p);
      host = std::move(hp.host);
      joined = std::move(hp.path);
    } else {
      host = client.host;
      joined = code_domain::compose_route(client.base_path, p);
    }
    auto kept = code_domain::url_path(joined);
    if (!kept) continue;
    TSPoint at = ts_node_start_point(r.annotation);
    code_domain::HttpEndpointCall call{std::string(r.method), std::move(*kept), std::string(path),
                                       uint64_t(at.row) + 1, uint64_t(at.column) + 1,
                                       graph::Confidence::Strong};
    code_domain::add_http_endpoint(repo, call, {std::nullopt, std::move(host)}, method,
                                   walk.out.nodes, walk.out.edges, walk.out.nav,
                                   walk.endpoint_seen);
    ++minted;
  }
  switch (client.kind) {
    case ClientKind::Feign: walk.declarative_feign += minted; break;
    case ClientKind::HttpExchange: walk.declarative_exchange += minted; break;
    case ClientKind::MicroProfile: walk.declarative_microprofile += minted; break;
    case ClientKind::Retrofit: walk.declarative_retrofit += minted; break;
  }
}

}  // namespace vesk::parsers::code::java
