// The route-path normal form, placeholder counts, API prefixes and endpoint names.
#include <gtest/gtest.h>

#include "vesk/graph/route_paths.hpp"

namespace vesk::graph {
namespace route_paths_test {

struct PathCase {
  const char* in;
  const char* out;
};
// The parameter spellings become {}, so routes of different frameworks compare equal. A ${...}
// turns its whole segment into {}, but plain braces inside a segment, as in b{c}, stay text. So do
// empty or unclosed brackets, a bare star, *1 and <unresolved>. Letter case is kept.
constexpr PathCase kCanon[] = {
    {"", "/"}, {"   ", "/"}, {"/", "/"}, {"///", "/"}, {"users", "/users"},
    {"/users/", "/users"}, {" /users ", "/users"}, {"/a//b", "/a/b"}, {"/Users", "/Users"},
    {"/users/:id", "/users/{}"}, {"/users/{id}", "/users/{}"}, {"/users/${id}", "/users/{}"},
    {"/users/<int:id>", "/users/{}"}, {"/users/[id]", "/users/{}"},
    {"/users/[...slug]", "/users/{}"}, {"/users/*rest", "/users/{}"}, {"/x/pre${id}post", "/x/{}"},
    {"/files/*", "/files/*"}, {"/files/*1", "/files/*1"}, {"/a/<>", "/a/<>"}, {"/a/[]", "/a/[]"},
    {"/a/{", "/a/{"}, {"/a/b{c}", "/a/b{c}"}, {"/a/<unresolved>", "/a/<unresolved>"},
};

TEST(RoutePaths, CanonicalRoutePath) {
  for (const PathCase& c : kCanon) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(nav::canonical_route_path(c.in), c.out);
  }
}

// The path has six placeholders and the three counts are 1 each, so not each spelling that the
// normal form rewrites is counted.
TEST(RoutePaths, PlaceholderCounts) {
  auto c = resolvers::http::count_placeholders("/u/<id>/*rest/[slug]/:x/{y}/${z}");
  EXPECT_EQ(c, (resolvers::http::PlaceholderCounts{1, 1, 1}));
}

struct StripCase {
  const char* in;
  std::vector<std::string> out;
};

TEST(RoutePaths, StripApiPrefixes) {
  // Prefixes come off the front one at a time, and each shorter path is a result: /api/v1/users
  // gives /v1/users, then /users. The last segment is never removed, so /api gives nothing. An
  // upper-case API is not a prefix.
  const StripCase kCases[] = {
      {"/api/v1/users", {"/v1/users", "/users"}}, {"/api/users", {"/users"}},
      {"/api/v1", {"/v1"}}, {"/api", {}}, {"/users/api", {}}, {"/API/users", {}},
  };
  // A null text stands for an unset variable and gives the built-in list.
  auto builtin = resolvers::http::api_prefixes_from(nullptr);
  for (const StripCase& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(resolvers::http::strip_api_prefixes(c.in, builtin), c.out);
  }
}

TEST(RoutePaths, ApiPrefixesFromTheEnvironmentText) {
  using resolvers::http::api_prefixes_from;
  // Items are trimmed of spaces and slashes and put in lower case, and empty ones are dropped.
  EXPECT_EQ(api_prefixes_from(" /Gateway/ , ,v9"), (std::vector<std::string>{"gateway", "v9"}));
  // A lone comma is a set value without items, so the list is empty and nothing is stripped. Blank
  // text, by contrast, falls back to the seven built-in prefixes.
  EXPECT_TRUE(api_prefixes_from(",").empty());
  EXPECT_EQ(api_prefixes_from("   ").size(), 7u);
  // The byte 0xff cannot occur in UTF-8, so the text is unreadable and the built-in list is used.
  EXPECT_EQ(api_prefixes_from("\xff").size(), 7u);
}

TEST(RoutePaths, EndpointNames) {
  using resolvers::http::parse_endpoint_name;
  // The method is put in upper case and ends at the first colon after the prefix, so the colon
  // inside /a:b stays in the path. The " @svc" ending is cut off.
  EXPECT_EQ(parse_endpoint_name("endpoint:post:/a:b @svc"),
            (std::pair<std::string, std::string>{"POST", "/a:b"}));
  EXPECT_EQ(parse_endpoint_name("endpoint:GET"), std::nullopt);
  EXPECT_EQ(parse_endpoint_name("route:GET:/x"), std::nullopt);
  // An empty method is accepted, while a missing path, as in endpoint:GET above, is not.
  EXPECT_EQ(parse_endpoint_name("endpoint::/x"), (std::pair<std::string, std::string>{"", "/x"}));
  EXPECT_TRUE(resolvers::http::is_canonical_path_text("${base}/x"));
  EXPECT_FALSE(resolvers::http::is_canonical_path_text("users/"));
}

}  // namespace
}  // namespace vesk::graph
