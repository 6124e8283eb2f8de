// Feign client interfaces: the base their calls share, and a client endpoint per request
// mapping of their methods, as the Java parser reads them.
#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::kotlin::spring {
namespace {

// The result points into `anns`, so it is valid only while that vector lives unchanged. The first
// match wins when the annotation is repeated.
const KotlinAnnotation* first_annotation(const std::vector<KotlinAnnotation>& anns, std::string_view name) {
  for (const KotlinAnnotation& a : anns)
    if (a.name == name) return &a;
  return nullptr;
}

std::optional<std::string> named_or_none(TSNode args, std::string_view name, const KotlinFile& f) {
  if (is_null(args)) return std::nullopt;
  return named_argument_value(args, name, f);
}

// Looks for the opening marks anywhere in the text, so `/api/${version}` counts as a placeholder
// as a whole and `element_path` gives "" for it, not `/api/`.
bool placeholder(std::string_view t) {
  return t.find("${") != std::string_view::npos || t.find("#{") != std::string_view::npos;
}

// A path element: a configuration placeholder gives the empty path.
std::string element_path(std::optional<std::string> v) {
  if (!v) return {};
  std::string_view t = trim_ws(*v);
  return placeholder(t) ? std::string() : std::string(t);
}

// Joins two base parts, passing over an empty one.
std::string join_nonempty(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return code_domain::join_route_path(a, b);
}

// The verb of a RequestMapping's `method = [RequestMethod.POST]`; GET without one.
std::string_view mapping_verb(TSNode args, const KotlinFile& f) {
  for (TSNode c : named_kids(args)) {
    // The `=` token tells a named argument from a positional one; only a named one can be
    // `method`.
    if (!is(c, "value_argument") || !has_token(c, "=")) continue;
    std::vector<TSNode> kids = named_kids(c);
    if (kids.size() < 2 || text(f, kids.front()) != "method") continue;
    std::string_view t = text(f, kids.back());
    size_t dot = t.find("RequestMethod.");
    // A value without the `RequestMethod.` qualifier, such as a directly imported `POST`, ends the
    // search and falls back to GET.
    if (dot == std::string_view::npos) break;
    // 14 is the length of "RequestMethod.". For `[RequestMethod.POST, RequestMethod.PUT]`, `dot`
    // is 1, `start` 15 and `end` stops at the comma at 19, giving POST; later verbs in the list
    // are not read.
    size_t start = dot + 14, end = start;
    while (end < t.size() && t[end] >= 'A' && t[end] <= 'Z') ++end;
    if (auto v = code_domain::canonical_http_method(t.substr(start, end - start))) return *v;
    break;
  }
  return "GET";
}

}  // namespace

// Gathers host and base path separately. The host comes from the url and only failing that from
// the service name; the path joins the url's path, the `path` element and the RequestMapping, in
// that order.
std::optional<FeignBase> feign_client(const std::vector<KotlinAnnotation>& anns, const KotlinFile& f) {
  const KotlinAnnotation* feign = first_annotation(anns, "FeignClient");
  if (!feign) return std::nullopt;
  FeignBase out;
  std::string url_path;
  if (auto url = named_or_none(feign->args, "url", f)) {
    std::string_view t = trim_ws(*url);
    std::string full = t.find("://") != std::string_view::npos ? std::string(t) : "http://" + std::string(t);
    code_domain::UrlParts parts = code_domain::parse_url(full);
    out.host = std::move(parts.host);
    url_path = parts.path.value_or(std::string());
  }
  // Without a URL host (none, or a placeholder set at deployment) the client names the
  // service it calls, as the registry knows it.
  if (!out.host && !is_null(feign->args)) {
    std::optional<std::string> name;
    // The keys are tried in this order and the first one that yields a value is kept, so `name`
    // wins over `value` and `serviceId`.
    for (std::string_view key : {"name", "value", "serviceId"})
      if (!name) name = named_argument_value(feign->args, key, f);
    if (!name) {  // the bare `@FeignClient("core")`
      for (TSNode c : named_kids(feign->args))
        if (is(c, "value_argument") && !has_token(c, "=")) {
          // Only the first positional argument is considered: the loop ends here even when its
          // value cannot be read as a string, and the host then stays absent.
          name = annotation_string_value(last_named(c), f);
          break;
        }
    }
    if (name) out.host = code_domain::client_service_name(*name);
  }
  std::string mapping;
  if (const KotlinAnnotation* rm = first_annotation(anns, "RequestMapping"); rm && !is_null(rm->args))
    mapping = element_path(route_path_argument(rm->args, f));
  // With url path `/v1`, no `path` element and mapping `/users`, the inner join returns `/v1`
  // unchanged and the outer one adds `/users`.
  out.base_path =
      join_nonempty(join_nonempty(url_path, element_path(named_or_none(feign->args, "path", f))), mapping);
  return out;
}

// Each mapping annotation on the method is handled on its own, so a method with two of them can
// yield two endpoints.
void feign_endpoints(TSNode fn, NodeId fn_id, const FeignBase& base, const KotlinFile& f,
                     KotlinState& st) {
  for (const KotlinAnnotation& a : annotations(fn, f)) {
    std::string_view verb;
    if (a.name == "RequestMapping") {
      verb = is_null(a.args) ? std::string_view("GET") : mapping_verb(a.args, f);
    } else if (a.name.size() > 6 && a.name.ends_with("Mapping")) {
      // Annotations that merely end in "Mapping" and stand for no HTTP method are passed over
      // here.
      auto v = code_domain::annotation_http_method(a.name);
      if (!v) continue;
      verb = *v;
    } else {
      continue;
    }
    std::optional<std::string> path;
    if (!is_null(a.args)) path = route_path_argument(a.args, f);
    // A mapping without a path still names an endpoint when the client has a base path; with
    // neither there is nothing to record.
    if (!path && base.base_path.empty()) continue;
    std::string p = path.value_or(std::string());
    // Copied for every annotation because it is moved away at the end of the turn, while `base` is
    // shared by all methods of the interface.
    std::optional<std::string> host = base.host;
    std::string joined;
    // An absolute URL in the mapping replaces both the host and the base path of the client; one
    // without a path stands for "/".
    if (p.find("://") != std::string::npos) {
      code_domain::UrlParts parts = code_domain::parse_url(p);
      host = std::move(parts.host);
      joined = parts.path.value_or("/");
    } else {
      joined = code_domain::compose_route(base.base_path, p);
    }
    auto kept = code_domain::url_path(joined);
    if (!kept) continue;
    auto [t, templated] = normalise_templates(*kept);
    // The endpoint is placed at the annotation, not at the function, and counts as plain only when
    // its path held no template.
    emit_client_endpoint(a.node, verb, t, std::move(host), !templated, fn_id, f, st);
    st.counters.spring_clients += 1;
  }
}

}  // namespace vesk::parsers::code::kotlin::spring
