/*
 * Pins down how route paths, URLs, verbs and annotations are turned into the labels and keys that
 * identify an endpoint. Most tests walk a table of literal inputs and expected outputs, naming the
 * row through SCOPED_TRACE, while the rest check single calls. The smaller rules come first
 * (slashes, joining, verbs, host suffixes), and annotation routes then combine verbs with joined
 * paths. No state is shared between tests. Many expectations separate an absent value from an
 * empty one, a difference callers can observe.
 */
#include "vesk/code_domain/routes.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk::code_domain {
namespace routes_test {

// One row for functions of differing arity: fn has a single two-argument signature, and b is left
// "" where the function under test takes one argument.
struct PathCase {
  const char* name;
  std::string (*fn)(std::string_view, std::string_view);
  const char* a;
  const char* b;
  const char* want;
};

// These adapters give each library function the pointer type PathCase needs; the first two drop
// their second argument.
std::string norm(std::string_view a, std::string_view) { return normalize_route_path(a); }
std::string keep(std::string_view a, std::string_view) { return ensure_leading_slash(a); }
std::string label(std::string_view a, std::string_view b) { return route_label(a, b); }
std::string qname(std::string_view a, std::string_view b) { return endpoint_qname(a, b); }
std::string join(std::string_view a, std::string_view b) { return join_route_path(a, b); }
std::string compose(std::string_view a, std::string_view b) { return compose_route(a, b); }
std::string host(std::string_view a, std::string_view b) { return with_host_suffix(a, b); }

// Normalizing collapses only leading slashes, so "///a//b" becomes "/a//b" and a trailing slash
// survives. Joining leaves a missing leading slash missing ("" and "x" give "x"), whereas
// composing adds it ("api" and "" give "/api"). Text starting with "${" or "<unresolved>" gets no
// slash, yet "$x" does.
TEST(Routes, PathRules) {
  const PathCase kCases[] = {
      {"normalize empty", norm, "", "", "/"},
      {"normalize slashes only", norm, "///", "", "/"},
      {"normalize trailing kept", norm, "a/b/", "", "/a/b/"},
      {"normalize trims", norm, "  /x  ", "", "/x"},
      {"normalize inner kept", norm, "///a//b", "", "/a//b"},
      {"keep template", keep, "${BASE}/x", "", "${BASE}/x"},
      {"keep unresolved", keep, "<unresolved>", "", "<unresolved>"},
      {"keep empty", keep, "", "", ""},
      {"keep dollar", keep, "$x", "", "/$x"},
      {"keep double slash", keep, "//a/", "", "//a/"},
      {"join slash both", join, "/api/", "/users", "/api/users"},
      {"join no slash", join, "/api", "users", "/api/users"},
      {"join root path keeps prefix", join, "/api//", "/", "/api//"},
      {"join empty path is the prefix", join, "/api", "", "/api"},
      {"join empty path keeps the prefix's slash", join, "/admin/", "", "/admin/"},
      {"join empty prefix", join, "", "x", "x"},
      {"compose empty path", compose, "api", "", "/api"},
      {"compose", compose, "/api/", "x/", "/api/x/"},
      {"label", label, "GET", "users", "GET /users"},
      {"label empty path is the root", label, "GET", "", "GET /"},
      {"qname", qname, "POST", "api/x", "endpoint:POST:/api/x"},
      {"qname template", qname, "GET", "${API}/users", "endpoint:GET:${API}/users"},
      {"host suffix", host, "GET /a", "h", "GET /a @h"},
      {"host suffix empty", host, "GET /a", "", "GET /a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fn(c.a, c.b), c.want);
  }
}

TEST(Routes, ScopeAndMount) {
  std::vector<std::string> segs = {"/api", "admin/"};
  // Each seam ends up with one slash whichever side supplied it: "/api", "admin/" and "users" give
  // "/api/admin/users". A leading slash on the last part, as in "/x" below, does not restart from
  // the root.
  EXPECT_EQ(join_scope_path(segs, "users"), "/api/admin/users");
  EXPECT_EQ(join_scope_path({}, ""), "/");
  EXPECT_EQ(join_scope_path(segs, "/x"), "/api/admin/x");
  // A mount point known only as a parameter is written as a placeholder holding the function name
  // and the parameter index, followed by the known prefix and the path. A field mount works alike,
  // and a plain prefix needs no placeholder.
  EXPECT_EQ(mount_route_label("GET", graph::MountParam{"Register", 0, "/api"}, "/users"),
            "GET <mount:param:Register#0>/api/users");
  EXPECT_EQ(mount_route_label("POST", graph::MountField{"Server", "r", ""}, "x"),
            "POST <mount:field:Server.r>/x");
  EXPECT_EQ(mount_route_label("GET", graph::MountPrefix{"/v1/"}, "/a"), "GET /v1/a");
}

TEST(Routes, Verbs) {
  // Matching is case-sensitive and limited to real verbs: "ANY" is refused here although
  // annotation_route can return it as a method.
  EXPECT_EQ(canonical_http_method("GET"), "GET");
  EXPECT_FALSE(canonical_http_method("get"));
  EXPECT_FALSE(canonical_http_method("ANY"));
  EXPECT_EQ(annotation_http_method("PatchMapping"), "PATCH");
  EXPECT_EQ(annotation_http_method("Options"), "OPTIONS");
  EXPECT_FALSE(annotation_http_method("HeadMapping"));
  EXPECT_EQ(rest_client_method("getForObject"), "GET");
  // A familiar verb at the start is not enough; the rest of the name has to be known too, so
  // "putX" fails while "put" passes.
  EXPECT_FALSE(rest_client_method("deleteForX"));
  EXPECT_FALSE(rest_client_method("putX"));
  EXPECT_EQ(rest_client_method("put"), "PUT");
  // The enum may sit anywhere in the text, its name ends at the comma or parenthesis, and the
  // result is upper-cased. The "HttpMethod." qualifier is required, so "Method.GET" gives nothing.
  EXPECT_EQ(http_method_from_enum("x(HttpMethod.Post, y)"), "POST");
  EXPECT_EQ(http_method_from_enum("HttpMethod.GET)"), "GET");
  EXPECT_FALSE(http_method_from_enum("HttpMethod.Any"));
  EXPECT_FALSE(http_method_from_enum("Method.GET"));
}

// The reverse of with_host_suffix. The last " @" splits the text, so "GET /a @x @h" keeps "GET /a
// @x" as its base. When what follows is empty or contains a space, the input comes back whole with
// no host.
TEST(Routes, HostSuffixSplit) {
  struct Case {
    const char* name;
    const char* in;
    const char* base;
    const char* host;  // nullptr: none
  };
  constexpr Case kCases[] = {
      {"last separator", "GET /a @x @h", "GET /a @x", "h"},
      {"space after", "send @ once", "send @ once", nullptr},
      {"nothing after", "a @", "a @", nullptr},
      {"host with space", "a @b c", "a @b c", nullptr},
      {"no space before", "a@b", "a@b", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HostSplit s = split_host_suffix(c.in);
    EXPECT_EQ(s.base, c.base);
    if (c.host) EXPECT_EQ(s.host, std::optional<std::string_view>(c.host));
    else EXPECT_FALSE(s.host);
  }
}

TEST(Routes, Urls) {
  struct Case {
    const char* name;
    const char* in;
    bool parse;  // parse_url instead of split_url
    const char* host;
    const char* path;
  };
  constexpr Case kCases[] = {
      {"userinfo with at", "https://u:p@ss@host.io/x?q=1", false, "host.io", "/x"},
      {"host only", "https://api.io", false, "api.io", "/"},
      {"scheme only", "https://", false, nullptr, "/"},
      {"protocol relative", "//cdn.io/a", false, nullptr, "//cdn.io/a"},
      {"query only", "?a=b", false, nullptr, nullptr},
      {"redirect query", "/login?next=http://x/y", false, nullptr, "/login"},
      {"port kept", "http://h:8080/a#f", false, "h:8080", "/a"},
      {"relative", "users", false, nullptr, nullptr},
      {"parse absolute", " https://api.io/v1 ", true, "api.io", "/v1"},
      {"parse digit scheme", "1http://api.io/v1", true, nullptr, "/v1"},
      {"parse no scheme", "://api.io/v1", true, nullptr, "/v1"},
      {"parse template host", "https://${BASE}/v1", true, nullptr, "/v1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    UrlParts u = c.parse ? parse_url(c.in) : split_url(c.in);
    // The null check has to come first, since building a std::string from a null pointer is
    // undefined.
    EXPECT_EQ(u.host, c.host ? std::optional<std::string>(c.host) : std::nullopt);
    EXPECT_EQ(u.path, c.path ? std::optional<std::string>(c.path) : std::nullopt);
  }
  EXPECT_EQ(url_path("  https://a.io/p  "), "/p");
  // The flag is true in the rows that yield a path starting with a slash. Otherwise the input is
  // returned as it was with false, including the empty string.
  EXPECT_EQ(strip_scheme_host("/a?x=1"), (StrippedPath{"/a", true}));
  EXPECT_EQ(strip_scheme_host("users"), (StrippedPath{"users", false}));
  EXPECT_EQ(strip_scheme_host("https://h/a"), (StrippedPath{"/a", true}));
  EXPECT_EQ(strip_scheme_host("<unresolved>"), (StrippedPath{"<unresolved>", false}));
  EXPECT_EQ(strip_scheme_host(""), (StrippedPath{"", false}));
}

TEST(Routes, NameTests) {
  // Offset 6 is the dot, and the blank before it is skipped to reach the name. An offset past the
  // end, as in the next check, acts like the end of the text.
  EXPECT_EQ(ident_before("axios .get(", 6), "axios");
  EXPECT_EQ(ident_before("x", 99), "x");
  EXPECT_EQ(ident_before("\xC3\xA9x", 1), "");  // inside a multi-byte character
  for (const char* yes : {"_dio", "httpClient", "restApi", "api", "http"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(is_http_client_name(yes));
  }
  // "https" shows that beginning with "http" is not sufficient, and "___" that a name of
  // underscores alone does not count.
  for (const char* no : {"$http", "https", "fetcher", "___"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(is_http_client_name(no));
  }
}

TEST(Routes, AnnotationRoutes) {
  using V = std::vector<RouteEntry>;
  std::vector<Annotation> get_id = {{"GetMapping", "/{id}"}};
  EXPECT_EQ(annotation_route(get_id, "/users"), (V{{"GET", "/users/{id}"}}));
  // Without a verb the mapping answers to "ANY", and without a path of its own it takes the prefix
  // alone.
  std::vector<Annotation> req = {{"RequestMapping", std::nullopt}};
  EXPECT_EQ(annotation_route(req, "/a"), (V{{"ANY", "/a"}}));
  // Verb and path may come from two separate annotations, which together make one route.
  std::vector<Annotation> jaxrs = {{"GET", std::nullopt}, {"Path", "items"}};
  EXPECT_EQ(annotation_route(jaxrs, "/api/"), (V{{"GET", "/api/items"}}));
  // With an empty prefix, a missing value yields no route at all, while the explicit empty value
  // below yields "/".
  std::vector<Annotation> bare = {{"GetMapping", std::nullopt}};
  EXPECT_EQ(annotation_route(bare, ""), V{});
  std::vector<Annotation> empty_value = {{"GetMapping", ""}};
  EXPECT_EQ(annotation_route(empty_value, ""), (V{{"GET", "/"}}));
  std::vector<Annotation> verb_only = {{"POST", std::nullopt}};
  EXPECT_EQ(annotation_route(verb_only, "/base"), (V{{"POST", "/base"}}));
  // The empty value on "Controller" must not be taken as the class prefix; the mapping annotation
  // supplies it.
  std::vector<Annotation> cls = {{"Controller", ""}, {"RequestMapping", "/v1"}};
  EXPECT_EQ(class_route_annotation(cls), "/v1");
}

TEST(Routes, JsonTexts) {
  std::string s = json_escape("a\tb\n\"c\\\x01");
  // Passing false turns off exceptions, so badly escaped text becomes a discarded value and fails
  // the is_string check instead of throwing.
  auto doc = nlohmann::json::parse("\"" + s + "\"", nullptr, false);
  ASSERT_TRUE(doc.is_string());
  EXPECT_EQ(doc.get<std::string>(), "a\tb\n\"c\\\x01");
  EXPECT_EQ(json_escape("é/x"), "é/x");
  graph::Cell c = via_json("grpc:orders", std::nullopt);
  EXPECT_EQ(c.kind, graph::CellType::ENDPOINT_HIT);
  // The payload is compared as text, so key order matters: "via" precedes "host", and an absent
  // host leaves out its key rather than writing null.
  EXPECT_EQ(c.payload.data, R"({"via":"grpc:orders"})");
  EXPECT_EQ(via_json("a\"b", "h").payload.data, R"({"via":"a\"b","host":"h"})");
}

}  // namespace
}  // namespace vesk::code_domain
