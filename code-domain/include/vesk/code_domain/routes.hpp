// The shared text rules for HTTP verbs, route paths, client URLs and host-qualified names.
// Every producer of ROUTE and ENDPOINT nodes and every consumer that matches them goes
// through these, and qualified names feed node ids: changing a rule changes ids.
// All functions are pure, thread-safe and never fail. Returned views point into the input.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::code_domain {

// The special route texts that several rules pass through unchanged.
inline constexpr std::string_view kUnresolvedPath = "<unresolved>";

// ---- verbs: static texts ("GET" ... "OPTIONS"), or none ----
std::optional<std::string_view> canonical_http_method(std::string_view s);
// Spring and JAX-style annotation names: GetMapping, Get, ..., Head, Options.
std::optional<std::string_view> annotation_http_method(std::string_view name);
// RestTemplate-style client methods: getForObject, postForEntity, put, delete, ...
std::optional<std::string_view> rest_client_method(std::string_view name);
// "HttpMethod.Post" anywhere in the text gives "POST".
std::optional<std::string_view> http_method_from_enum(std::string_view expr);

// ---- paths ----
// Trim, drop leading '/', prefix one '/': " users/ " -> "/users/", "///" -> "/".
std::string normalize_route_path(std::string_view path);
// The kept-path rule: "", "/...", "${..." and "<unresolved>" stay; others are normalised.
std::string ensure_leading_slash(std::string_view path);
std::string join_route_path(std::string_view prefix, std::string_view path);
std::string compose_route(std::string_view prefix, std::string_view path);
// The singular of a resource name, for the parent id its nested routes take ("stories" ->
// "story", "addresses" -> "address", "users" -> "user").
std::string singular_resource(std::string_view name);
std::string join_scope_path(std::span<const std::string> segments, std::string_view tail);
// "GET /users"; an empty path gives "GET /".
std::string route_label(std::string_view verb, std::string_view path);
// "endpoint:GET:/users"
std::string endpoint_qname(std::string_view verb, std::string_view path);
// A Go route whose router came from outside the function: MountPrefix joins the prefix;
// MountParam{fn, index, known} and MountField{type, field, known} give
// "GET <mount:param:fn#0>/known/path" and "GET <mount:field:T.f>/known/path".
std::string mount_route_label(std::string_view verb, const graph::Mount& mount,
                              std::string_view path);

// ---- host suffix: "name @host" ----
std::string with_host_suffix(std::string_view name, std::string_view host);
struct HostSplit {
  std::string_view base;
  std::optional<std::string_view> host;
  bool operator==(const HostSplit&) const = default;
};
HostSplit split_host_suffix(std::string_view name);

// ---- URLs ----
std::string_view strip_query_fragment(std::string_view url);
struct HostPathView {
  std::optional<std::string_view> host;
  std::string_view path;
  bool operator==(const HostPathView&) const = default;
};
HostPathView split_host_path(std::string_view url);
struct UrlParts {
  std::optional<std::string> host;  // user-info removed; a port stays
  std::optional<std::string> path;  // present only when it starts with '/'
  bool operator==(const UrlParts&) const = default;
};
UrlParts split_url(std::string_view url);
std::optional<std::string> url_path(std::string_view url);
// Like split_url on the trimmed text, keeping the host only for an absolute URL whose host
// is well formed (letters, digits and - . : [ ] _ ~).
UrlParts parse_url(std::string_view url);
struct StrippedPath {
  std::string path;
  bool changed = false;
  bool operator==(const StrippedPath&) const = default;
};
StrippedPath strip_scheme_host(std::string_view url);

// ---- name tests ----
// The identifier that ends at `pos` (ASCII white space skipped back first).
std::string_view ident_before(std::string_view text, size_t pos);
// "_dio", "httpClient", "restApi", "api", "http".
bool is_http_client_name(std::string_view name);
// "configService", "config", "appSettings", "env": a receiver whose get(key) reads
// configuration, never a URL.
bool is_config_getter_name(std::string_view name);
// A receiver whose verb-named call registers no route: a type that builds file paths or
// URIs (`Paths.get("/tmp", name)`) or a configuration getter.
bool is_no_router_receiver(std::string_view name);
// The service a declarative client's name element names, as the registry knows it: none when
// it is empty, a configuration placeholder or holds '/', ':' or white space.
std::optional<std::string> client_service_name(std::string_view text);

// ---- JVM annotations ----
struct Annotation {
  std::string name;                  // simple name without '@': "GetMapping", "Path"
  std::optional<std::string> value;  // the path argument without its quotes
  bool operator==(const Annotation&) const = default;
};
struct RouteEntry {
  std::string_view verb;  // static: a verb of canonical_http_method, or "ANY"
  std::string path;
  bool operator==(const RouteEntry&) const = default;
};
std::string class_route_annotation(std::span<const Annotation> annotations);
std::vector<RouteEntry> annotation_route(std::span<const Annotation> annotations,
                                         std::string_view class_prefix);

// ---- JSON texts ----
// The JSON string escape of the project's one writer, without the quotes.
std::string json_escape(std::string_view s);
// An ENDPOINT_HIT cell {"via":...[,"host":...]}.
graph::Cell via_json(std::string_view via, std::optional<std::string_view> host);

}  // namespace vesk::code_domain
