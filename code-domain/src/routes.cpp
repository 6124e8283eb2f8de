// Route, URL and host-suffix rules shared by every HTTP producer and consumer.
#include "vesk/code_domain/routes.hpp"

#include <array>

#include "text.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {

namespace {

// Turns annotation names, client call names, URLs and path fragments into the verbs and paths that
// endpoints are labelled with. On the route side, annotation_route picks a verb and sends each
// path through compose_route, which joins it to the class prefix and normalizes the slashes; the
// label functions then format the result. On the URL side, strip_query_fragment runs before
// split_host_path, and split_url, parse_url and strip_scheme_host build on that pair. Nothing here
// keeps mutable state. Verbs come back as views of constant text, while the split functions return
// views into their argument, which must outlive them.
constexpr std::array<std::string_view, 7> kVerbs = {"GET",   "POST", "PUT",    "DELETE",
                                                    "PATCH", "HEAD", "OPTIONS"};
// Stands in where an annotation gives a path but no verb. It is not in kVerbs, so
// canonical_http_method does not accept it.
constexpr std::string_view kAny = "ANY";

// Paths that must not get a slash put in front: "${base}/x" would otherwise become "/${base}/x",
// and the unresolved marker would no longer compare equal to itself.
bool kept_as_is(std::string_view p) {
  return p.empty() || p.starts_with('/') || p.starts_with("${") || p == kUnresolvedPath;
}

// The route path of one annotation under a class prefix, or none.
std::optional<std::string> annotation_path(const Annotation& a, std::string_view prefix) {
  // A value that is present but empty still makes a route: prefix "/api" with "" gives "/api".
  // Only a missing value together with an empty prefix gives none.
  if (a.value) return compose_route(prefix, *a.value);
  if (prefix.empty()) return std::nullopt;
  return normalize_route_path(prefix);
}

}  // namespace

// The match is exact, so "get" gives none. The result is the table's own view, not `s`, so it
// stays valid after the argument is gone.
std::optional<std::string_view> canonical_http_method(std::string_view s) {
  for (auto v : kVerbs)
    if (v == s) return v;
  return std::nullopt;
}

// Names match with their case. A bare "GET" is not in this table; annotation_route finds it
// through canonical_http_method instead.
std::optional<std::string_view> annotation_http_method(std::string_view name) {
  struct Row {
    std::string_view name, verb;
  };
  static constexpr Row kRows[] = {
      {"Get", "GET"},       {"GetMapping", "GET"},       {"Post", "POST"},
      {"PostMapping", "POST"}, {"Put", "PUT"},           {"PutMapping", "PUT"},
      {"Delete", "DELETE"}, {"DeleteMapping", "DELETE"}, {"Patch", "PATCH"},
      {"PatchMapping", "PATCH"}, {"Head", "HEAD"},       {"Options", "OPTIONS"},
  };
  for (const auto& r : kRows)
    if (r.name == name) return r.verb;
  return std::nullopt;
}

std::optional<std::string_view> rest_client_method(std::string_view name) {
  // The numbers index kVerbs, so reordering that array changes the answers here. The "...For"
  // names match by prefix ("getForObject" gives GET), but "put" and "delete" must be the whole
  // name.
  if (name.starts_with("getFor")) return kVerbs[0];
  if (name == "delete") return kVerbs[3];
  if (name.starts_with("postFor")) return kVerbs[1];
  if (name.starts_with("headFor")) return kVerbs[5];
  if (name.starts_with("patchFor")) return kVerbs[4];
  if (name.starts_with("optionsFor")) return kVerbs[6];
  if (name == "put") return kVerbs[2];
  return std::nullopt;
}

// Reads the letters after the first marker: "HttpMethod.Post)" stops at ")" and gives POST.
// Letters that spell no known verb give none.
std::optional<std::string_view> http_method_from_enum(std::string_view expr) {
  constexpr std::string_view kMarker = "HttpMethod.";
  size_t at = expr.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + kMarker.size(), end = start;
  while (end < expr.size() && text::is_alpha(expr[end])) ++end;
  return canonical_http_method(text::ascii_upper(expr.substr(start, end - start)));
}

// Leaves exactly one slash in front and keeps trailing ones: "//users/" becomes "/users/", and an
// empty path becomes "/".
std::string normalize_route_path(std::string_view path) {
  std::string_view t = text::trim(path);
  while (t.starts_with('/')) t.remove_prefix(1);
  std::string out;
  out.reserve(t.size() + 1);
  out += '/';
  out.append(t);
  return out;
}

// Unlike normalize_route_path, this leaves an empty path empty and "//x" as it is; only a path
// without a root is trimmed and given a slash.
std::string ensure_leading_slash(std::string_view path) {
  if (kept_as_is(path)) return std::string(path);
  return normalize_route_path(path);
}

std::string join_route_path(std::string_view prefix, std::string_view path) {
  // An empty path is the prefix's own route: routers serve "" under their prefix as the
  // prefix itself, with no slash added.
  if (prefix.empty() || path.empty()) return std::string(prefix.empty() ? path : prefix);
  // A lone "/" adds nothing, and the prefix comes back untouched, its own trailing slash included.
  if (path == "/") return std::string(prefix);
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  // The prefix has lost its trailing slashes by now, so "/api/" with "users" or "/users" gives
  // "/api/users" either way. A prefix of "/" is reduced to nothing and the path supplies the
  // slash.
  std::string out(prefix);
  if (!path.starts_with('/')) out += '/';
  out += path;
  return out;
}

// Normalizing after the join roots a prefix written without a slash: "api/" and "users" give
// "/api/users". Two empty parts give "/".
std::string compose_route(std::string_view prefix, std::string_view path) {
  if (path.empty()) return normalize_route_path(prefix);
  return normalize_route_path(join_route_path(prefix, path));
}

std::string singular_resource(std::string_view name) {
  // "categories" becomes "category". The length test keeps the bare word "ies" from turning into
  // "y".
  if (name.size() > 3 && name.ends_with("ies")) return std::string(name.substr(0, name.size() - 3)) + "y";
  // These endings lose two letters, so "boxes" gives "box" and "addresses" gives "address". They
  // must be tried before the plain "s" rule, which would leave "boxe".
  for (std::string_view tail : {"sses", "xes", "ches", "shes"})
    if (name.ends_with(tail)) return std::string(name.substr(0, name.size() - 2));
  if (name.ends_with('s') && !name.ends_with("ss")) return std::string(name.substr(0, name.size() - 1));
  return std::string(name);
}

// Segments "/api/", "" and "v1" with tail "users" give "/api/v1/users". An empty tail still adds a
// slash, so the same segments alone end in "/api/v1/".
std::string join_scope_path(std::span<const std::string> segments, std::string_view tail) {
  std::string out;
  for (std::string_view seg : segments) {
    if (seg.empty()) continue;
    if (!seg.starts_with('/')) out += '/';
    while (seg.ends_with('/')) seg.remove_suffix(1);
    out += seg;
  }
  if (tail.empty() || !tail.starts_with('/')) out += '/';
  out += tail;
  return out;
}

std::string route_label(std::string_view verb, std::string_view path) {
  // An empty path is the router's own: the prefix it was joined to, else the root.
  return std::string(verb) + " " + (path.empty() ? std::string("/") : ensure_leading_slash(path));
}

// An empty path stays empty here, giving "endpoint:GET:", whereas route_label writes "/" for it.
std::string endpoint_qname(std::string_view verb, std::string_view path) {
  return "endpoint:" + std::string(verb) + ":" + ensure_leading_slash(path);
}

// A mount with a known prefix gives an ordinary label. The other kinds get a placeholder naming
// the parameter or field, followed by the part of the path that is known: function "f", index 0,
// suffix "/v1" and path "users" give "GET <mount:param:f#0>/v1/users".
std::string mount_route_label(std::string_view verb, const graph::Mount& mount,
                              std::string_view path) {
  std::string key, known;
  if (const auto* p = std::get_if<graph::MountPrefix>(&mount))
    return route_label(verb, join_route_path(p->prefix, path));
  if (const auto* p = std::get_if<graph::MountParam>(&mount)) {
    key = "param:" + p->fn_qname + "#" + std::to_string(p->index);
    known = p->suffix;
  } else {
    // std::get throws for any alternative not tested above, so a new kind of mount needs its own
    // branch.
    const auto& f = std::get<graph::MountField>(mount);
    key = "field:" + f.owner + "." + f.field;
    known = f.suffix;
  }
  return std::string(verb) + " <mount:" + key + ">" +
         ensure_leading_slash(join_route_path(known, path));
}

std::string with_host_suffix(std::string_view name, std::string_view host) {
  std::string out(name);
  if (!host.empty()) out.append(" @").append(host);
  return out;
}

// Undoes with_host_suffix. The last " @" is the one that counts, so an earlier one stays in the
// name.
HostSplit split_host_suffix(std::string_view name) {
  size_t at = name.rfind(" @");
  if (at == std::string_view::npos) return {name, std::nullopt};
  std::string_view host = name.substr(at + 2);
  // A tail that is empty or contains a space is not a host, and the whole name comes back unsplit.
  if (host.empty() || text::has_unicode_space(host)) return {name, std::nullopt};
  return {name.substr(0, at), host};
}

std::string_view strip_query_fragment(std::string_view url) {
  // npos is the largest size_t, so the minimum is the earlier of the two marks, or the whole
  // string when neither occurs: "/a#b?c" gives "/a".
  return url.substr(0, std::min(url.find('?'), url.find('#')));
}

HostPathView split_host_path(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || url.substr(0, sep).find('/') != std::string_view::npos)
    return {std::nullopt, url};
  std::string_view rest = url.substr(sep + 3);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {rest, "/"};
  return {rest.substr(0, slash), rest.substr(slash)};
}

// The query goes first so that an "@" or "://" inside it cannot be taken for part of the address.
UrlParts split_url(std::string_view url) {
  HostPathView hp = split_host_path(strip_query_fragment(url));
  UrlParts out;
  if (hp.host) {
    std::string_view h = *hp.host;
    // Drops user information but keeps the port: "user@h:80" leaves "h:80".
    if (size_t at = h.rfind('@'); at != std::string_view::npos) h.remove_prefix(at + 1);
    if (!h.empty()) out.host = std::string(h);
  }
  // A relative "users/1" sets neither host nor path.
  if (!hp.path.empty() && hp.path.starts_with('/')) out.path = std::string(hp.path);
  return out;
}

std::optional<std::string> url_path(std::string_view url) {
  return split_url(text::trim(url)).path;
}

UrlParts parse_url(std::string_view url) {
  std::string_view t = text::trim(url);
  UrlParts out = split_url(t);
  if (!out.host) return out;
  size_t sep = t.find("://");
  bool absolute = sep != std::string_view::npos && sep >= 1 && text::is_alpha(t[0]);
  for (size_t i = 1; absolute && i < sep; ++i) {
    char c = t[i];
    absolute = text::is_alnum(c) || c == '+' || c == '-' || c == '.';
  }
  bool well_formed = true;
  for (char c : *out.host)
    if (!(text::is_alnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']' ||
          c == '_' || c == '~'))
      well_formed = false;
  if (!absolute || !well_formed) out.host.reset();
  return out;
}

StrippedPath strip_scheme_host(std::string_view url) {
  if (url.empty() || url == kUnresolvedPath) return {std::string(url), false};
  HostPathView hp = split_host_path(strip_query_fragment(url));
  // The flag says whether anything was removed, a query included: "/a?q" gives "/a" and true. A
  // URL that is only a query has no path left and is returned unchanged below.
  if (!hp.path.empty()) return {std::string(hp.path), hp.path != url};
  return {std::string(url), false};
}

// Skips blanks leftwards from `pos`, then takes the run of letters, digits and underscores ending
// there: for "client .get" and the position of the dot it gives "client". A position past the end
// is clamped.
std::string_view ident_before(std::string_view s, size_t pos) {
  size_t end = std::min(pos, s.size());
  while (end > 0) {
    char c = s[end - 1];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') --end;
    else break;
  }
  // A boundary inside a multi-byte character gives nothing.
  if (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) return {};
  size_t start = end;
  while (start > 0 && (text::is_alnum(s[start - 1]) || s[start - 1] == '_')) --start;
  return s.substr(start, end - start);
}

// Leading underscores and case do not matter. "dio" may stand anywhere in the name, "client" and
// "api" only at its end, and "http" must be the whole name.
bool is_http_client_name(std::string_view name) {
  while (name.starts_with('_')) name.remove_prefix(1);
  if (name.empty()) return false;
  std::string l = text::ascii_lower(name);
  return l.find("dio") != std::string::npos || l == "http" || l.ends_with("client") ||
         l.ends_with("api");
}

bool is_config_getter_name(std::string_view name) {
  while (name.starts_with('_')) name.remove_prefix(1);
  if (name.empty()) return false;
  const std::string l = text::ascii_lower(name);
  for (std::string_view end : {"config", "configservice", "configuration", "settings", "properties"})
    if (l.ends_with(end)) return true;
  // These two must be the whole name; as endings they do not count.
  return l == "env" || l == "environment";
}

// The type names match with their case, so "Paths" counts and "paths" does not, while config
// getter names match in any case.
bool is_no_router_receiver(std::string_view name) {
  for (std::string_view type : {"Paths", "Path", "URI", "Uri", "Files"})
    if (name == type) return true;
  return is_config_getter_name(name);
}

// Refuses placeholders and anything with a slash, colon or blank, so "orders" passes but
// "orders:80" and URLs do not.
std::optional<std::string> client_service_name(std::string_view t) {
  t = text::trim(t);
  if (t.empty() || t.find("${") != std::string_view::npos || t.find("#{") != std::string_view::npos ||
      t.find_first_of("/: \t") != std::string_view::npos)
    return std::nullopt;
  return std::string(t);
}

// An empty value does not end the search; a later annotation can still supply the prefix. The
// value is returned as written, and an empty result means no prefix.
std::string class_route_annotation(std::span<const Annotation> annotations) {
  for (const auto& a : annotations)
    if ((a.name == "Path" || a.name == "Controller" || a.name == "RequestMapping") && a.value &&
        !a.value->empty())
      return *a.value;
  return {};
}

std::vector<RouteEntry> annotation_route(std::span<const Annotation> annotations,
                                         std::string_view prefix) {
  std::vector<RouteEntry> out;
  for (const auto& a : annotations) {
    if (auto verb = annotation_http_method(a.name)) {
      if (auto p = annotation_path(a, prefix)) out.push_back({*verb, std::move(*p)});
    }
    if (a.name == "Controller" || a.name == "RequestMapping") {
      if (auto p = annotation_path(a, prefix)) out.push_back({kAny, std::move(*p)});
    }
  }
  if (annotations.empty()) return out;
  // JAX-RS: a bare verb annotation (GET, POST, ...) together with Path.
  std::optional<std::string_view> verb;
  // Stops at the first bare verb; `verb` stays empty when there is none, and a Path is then
  // recorded as ANY.
  for (const auto& a : annotations)
    if ((verb = canonical_http_method(a.name))) break;
  const Annotation* path_ann = nullptr;
  for (const auto& a : annotations)
    if (a.name == "Path") {
      path_ann = &a;
      break;
    }
  if (path_ann) {
    if (auto p = annotation_path(*path_ann, prefix))
      out.push_back({verb.value_or(kAny), std::move(*p)});
  } else if (!prefix.empty() && verb) {
    // A bare verb without Path serves the class prefix itself; with no prefix either, there is no
    // path to record.
    out.push_back({*verb, normalize_route_path(prefix)});
  }
  return out;
}

std::string json_escape(std::string_view s) {
  std::string out;
  json::escape_into(out, s);
  return out;
}

graph::Cell via_json(std::string_view via, std::optional<std::string_view> host) {
  json::Writer w;
  w.begin_object().field("via", via);
  // An absent host leaves the field out rather than writing an empty or null one.
  if (host) w.field("host", *host);
  w.end_object();
  return graph::json_cell(graph::CellType::ENDPOINT_HIT, w.take());
}

}  // namespace vesk::code_domain
