// The route-path algebra every matcher of routes shares: the canonical route path (every
// parameter segment reads "{}"), placeholder classes, the API prefixes matching may strip,
// and client endpoint names. One implementation for the resolvers, page navigation and
// flows, so a route and a call meet under the same text wherever they are compared.
// Pure functions; api_prefixes() also reads the environment. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::graph::nav {

enum class PlaceholderKind : uint8_t { angle, splat, bracket };

// " /users/:id/ " -> "/users/{}"; "" and "///" -> "/".
std::string canonical_route_path(std::string_view path);
// The path a canonical client path names below the base it starts from: "/{}/orders" ->
// "/orders", "/{}" -> "/"; none for a path that starts with a literal segment.
std::optional<std::string> below_placeholder_base(std::string_view canonical);
// "{}" for a parameter segment (":id", "{id}", "x${id}", "<int:id>", "[slug]", "*rest").
std::string fold_segment(std::string_view segment);
std::optional<PlaceholderKind> placeholder_kind(std::string_view segment);

}  // namespace vesk::graph::nav

namespace vesk::graph::resolvers::http {

struct PlaceholderCounts {
  uint64_t angle = 0, splat = 0, bracket = 0;
  PlaceholderCounts& operator+=(const PlaceholderCounts& o) {
    angle += o.angle, splat += o.splat, bracket += o.bracket;
    return *this;
  }
  bool operator==(const PlaceholderCounts&) const = default;
};
// Angle, splat and bracket segments of a raw path text.
PlaceholderCounts count_placeholders(std::string_view raw);

// VESK_API_PREFIXES (comma list, trimmed of blanks and '/', lower-cased; "," gives none),
// else "protected", "api", "public", "internal", "v1", "v2", "v3". Read on every call.
std::vector<std::string> api_prefixes();
// The list a given variable value yields (nullptr: unset).
std::vector<std::string> api_prefixes_from(const char* value);
// "/api/v1/users" -> "/v1/users", "/users": at most two leading prefixes, never the last
// segment.
std::vector<std::string> strip_api_prefixes(std::string_view path,
                                            const std::vector<std::string>& prefixes);
// "", "<unresolved>", "/..." or "${...".
bool is_canonical_path_text(std::string_view text);
// "endpoint:post:/a:b @svc" -> ("POST", "/a:b").
std::optional<std::pair<std::string, std::string>> parse_endpoint_name(std::string_view name);

}  // namespace vesk::graph::resolvers::http
