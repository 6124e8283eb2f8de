// ENDPOINT_HIT payloads as ordered pairs and the external-host classification.
#include <gtest/gtest.h>

#include "build/cell_object.hpp"

namespace vesk::engine::build::grafts {
namespace cell_object_test {

// Pairs are kept in a sequence rather than a map, so both "b" keys survive, nested keys stay
// unsorted and just the blanks between tokens are lost.
TEST(CellObject, RoundTripKeepsOrderAndDuplicates) {
  auto o = parse_cell_object(" {\"b\":1, \"a\":[1, {\"z\":2,\"y\":3}],\"b\":\"x\"} ");
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(write_cell_object(*o), R"({"b":1,"a":[1,{"z":2,"y":3}],"b":"x"})");
  // Setting a key replaces the first match in place and leaves the later duplicate alone; a key
  // not yet present goes to the end.
  set_cell_key(*o, "b", true);
  set_cell_key(*o, "external", true);
  EXPECT_EQ(write_cell_object(*o), R"({"b":true,"a":[1,{"z":2,"y":3}],"b":"x","external":true})");
}

TEST(CellObject, RefusesOtherShapes) {
  for (const char* t : {"[1]", "{\"a\":1} x", "{\"a\":}", "{\"a\":1,}", "", "{\"a\" 1}", "{\"a\":tru}"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(parse_cell_object(t).has_value());
  }
  // The depth limit counts the outer object: one object plus 127 arrays is 128 levels and parses,
  // while 128 arrays make 129 and are refused.
  std::string deep = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(parse_cell_object(deep).has_value());
  deep = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_FALSE(parse_cell_object(deep).has_value());
}

// Shared by the host table and the domain table; `want` is the normalised host in one and the
// registrable domain in the other.
struct HostCase {
  const char* in;
  const char* want;
};
// Everything up to the last "@" is cut, and a port goes only if it is empty or made of digits. So
// "A.B.COM.:8443" loses its port and then the dot, while in "a.b.com:8443." the dot ends the text,
// and removing it leaves the port standing. Several colons without brackets are left as they are.
constexpr HostCase kHosts[] = {
    {"A.B.COM.:8443", "a.b.com"}, {"a.b.com:8443.", "a.b.com:8443"}, {"[::1]:8080", "[::1]"},
    {"a:b:c", "a:b:c"},           {"h:", "h"},                       {"u:p@x@Host.io", "host.io"},
};
// Two labels are kept, or three when the last two form a known shared suffix: "a.b.co.uk" gives
// "b.co.uk", but "xy.uk" is no such suffix and "a.b.xy.uk" gives "xy.uk". A bare "co.uk" has no
// third label and comes back unchanged.
constexpr HostCase kDomains[] = {
    {"a.b.co.uk", "b.co.uk"}, {"a.b.com.au", "b.com.au"}, {"a.b.c.com", "c.com"},
    {"a.b.io", "b.io"},       {"co.uk", "co.uk"},         {"a.b.xy.uk", "xy.uk"},
};

TEST(CellObject, HostsAndDomains) {
  for (const auto& c : kHosts) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_host(c.in), c.want);
  }
  for (const auto& c : kDomains) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(registrable_domain(c.in), c.want);
  }
}

struct ClassCase {
  const char* payload;
  bool external;
};
// A template whose host part is a variable makes the call not external, even though a public host
// is recorded. With a literal host the template must agree after normalising, as "API.B.COM" does
// with "api.b.com.". Addresses, single labels and names under reserved or local suffixes are not
// external, and a payload already saying false stays false.
constexpr ClassCase kClasses[] = {
    {R"({"host":"api.b.com"})", true},
    {R"({"host":"api.b.com","template":"ws://${HOST}/x"})", false},
    {R"({"host":"api.b.com","template":"${BASE_URL}/users"})", false},
    {R"({"host":"api.b.com.","template":"ws://API.B.COM/x"})", true},
    {R"({"host":"api.b.com","external":false})", false},
    {R"({"host":"10.0.0.5"})", false},
    {R"({"host":"localhost"})", false},
    {R"({"host":"db.internal"})", false},
    {R"({"host":"printer.lan"})", false},
    {R"({"host":"svc.cluster.local"})", false},
    {R"({"host":"myapp.test"})", false},
    {R"({"host":"nas.home.arpa"})", false},
    {R"({"host":"a.example.org"})", false},
    {R"({"host":"[::ffff:1.2.3.4]"})", false},
    {R"({"host":"a.b.co.uk"})", false},  // b.co.uk is an own domain here
};

TEST(CellObject, ClassifyHost) {
  // The set holds registrable domains, so "a.b.co.uk" is first reduced to "b.co.uk" and then found
  // here.
  OwnDomainSet own{"b.co.uk"};
  for (const auto& c : kClasses) {
    SCOPED_TRACE(c.payload);
    auto o = parse_cell_object(c.payload);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(classify_host(*o, own), c.external);
  }
}

}  // namespace
}  // namespace vesk::engine::build::grafts

#include "build/owner_qualify.hpp"

namespace vesk::engine::build::grafts {
namespace cell_object_test {

TEST(OwnerRoots, LongestRootOwns) {
  std::vector<ProjectRootEntry> projects{{"app/sub", "", "", "npm"}, {"", "", "", "npm"},
                                         {"app", "", "", "pub"}, {"app", "", "", "npm"}};
  // The empty root is left out and the two projects at "app" give one entry, so files outside both
  // folders have no owner.
  auto roots = owner_roots(projects);
  EXPECT_EQ(roots, (std::vector<std::string>{"app", "app/sub"}));
  EXPECT_EQ(owner_of(roots, "app/sub/lib/a.dart"), "app/sub");
  // A root matches on whole path segments: "app/sub" is a textual prefix of "app/subway" but
  // doesn't own it, so the shorter "app" does.
  EXPECT_EQ(owner_of(roots, "app/subway/a.dart"), "app");
  EXPECT_EQ(owner_of(roots, "app"), "app");
  EXPECT_EQ(owner_of(roots, "apps/x"), std::nullopt);
  EXPECT_EQ(owner_of(roots, "app-x/y"), std::nullopt);
}

TEST(OwnerRoots, AbsorbedPlatformRootsOwnNothing) {
  // app/android and app/android/app fold into the npm app; app/server is no platform folder;
  // native/linux has no app project above it.
  std::vector<ProjectRootEntry> projects{{"app", "", "", "npm"},           {"app/android", "", "", "gradle"},
                                         {"app/android/app", "", "", "gradle"}, {"app/ios", "", "", "swift"},
                                         {"app/server", "", "", "maven"},   {"native/linux", "", "", "cmake"}};
  auto roots = owner_roots(projects);
  EXPECT_EQ(roots, (std::vector<std::string>{"app", "app/server", "native/linux"}));
  // Files below a folded root are not orphaned; the lookup falls back to "app", the nearest root
  // still in the list.
  EXPECT_EQ(owner_of(roots, "app/android/app/src/Main.kt"), "app");
  // Under an npm project at the repository root, linux/app folds, tools/linux does not.
  std::vector<ProjectRootEntry> at_root{{"", "", "", "npm"}, {"linux/app", "", "", "cmake"}, {"tools/linux", "", "", "cmake"}};
  EXPECT_EQ(owner_roots(at_root), (std::vector<std::string>{"tools/linux"}));
}

}  // namespace
}  // namespace vesk::engine::build::grafts

namespace vesk::engine::build::grafts {
namespace cell_object_test {

// Builds a record with a single node. The node row and its `nav` definition must carry the same id
// to describe one node, and the POSITION cell holds the file path. That path is pasted into the
// JSON unescaped, so it must not contain quotes or backslashes.
graph::FileParse record_with(graph::NodeId id, graph::NodeKind kind, const std::string& file) {
  graph::FileParse f;
  f.nodes.push_back({id, 1, graph::Confidence::Strong,
                     {graph::json_cell(graph::CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":1}")}});
  graph::define(f.nav, id, "n", "q" + std::to_string(id), kind, std::nullopt);
  return f;
}

TEST(ClientHosts, SpreadWithinTheOwner) {
  rpc_needles::LanguageGroups groups;
  auto a = record_with(1, graph::NodeKind::MODULE, "web/a.ts");
  // The facts go in before the record is moved into the group, as `a` must not be relied on
  // afterwards. The hosts are added out of alphabetical order so that the sorting shows in the
  // result.
  graph::add_nav_fact(a.nav, 1, graph::FactClientHost{"graphql", "api.x.io", 3});
  graph::add_nav_fact(a.nav, 1, graph::FactClientHost{"graphql", "a.x.io", 4});
  groups["typescript"].push_back(std::move(a));
  groups["typescript"].push_back(record_with(2, graph::NodeKind::GRAPHQL_OPERATION, "web/b.ts"));
  groups["typescript"].push_back(record_with(3, graph::NodeKind::GRAPHQL_OPERATION, "api/c.ts"));
  // Module and operation sit in separate records, so ownership is what links them: "web/b.ts"
  // shares the root "web" with the module, "api/c.ts" does not.
  auto line = spread_client_hosts(groups, {"api", "web"}, "r");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "[client-hosts] graphql=2 rpc=0 sides=1 repo=r");
  const auto& op = groups["typescript"][1].nodes[0];
  // The first cell is the POSITION cell from `record_with`; the host cell is appended after it.
  // The operation under "api" keeps its single cell.
  ASSERT_EQ(op.cells.size(), 2u);
  EXPECT_EQ(op.cells[1].payload.data, R"({"via":"graphql","hosts":["a.x.io","api.x.io"]})");
  EXPECT_EQ(groups["typescript"][2].nodes[0].cells.size(), 1u);
}

}  // namespace
}  // namespace vesk::engine::build::grafts
