// The one-step routines other analyses call: summaries, recorded roots, feature-flow names
// and keys, module sets, test edges, route mounts and the timeline's text table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/key_groups.hpp"
#include "vesk/engine/support.hpp"

namespace vesk::engine {
namespace support_test {

// Every key's hash is the same, so each lookup walks the probe chain past other keys.
struct OneHash {
  size_t operator()(std::string_view) const { return 7; }
};
// Keys that differ only in length share a hash: a key must be told from its prefixes.
struct LengthBlindHash {
  size_t operator()(std::string_view k) const { return k.empty() ? 0 : size_t(k[0]); }
};

// Feeds the same pairs to KeyGroups and to a std::map of vectors, then checks that both agree on
// the number of keys, on each key's values in order, and on keys that are not there.
template <class Hash>
void expect_groups_match_map(const std::vector<std::pair<std::string, uint32_t>>& adds) {
  typename KeyGroups<uint32_t, Hash>::Builder b;
  std::map<std::string, std::vector<uint32_t>> ref;
  for (const auto& [k, v] : adds) {
    b.add(k, v);
    ref[k].push_back(v);
  }
  // Finishing consumes the builder; lookups are made only on the finished table.
  const KeyGroups<uint32_t, Hash> t = std::move(b).finish();
  EXPECT_EQ(t.key_count(), ref.size());
  for (const auto& [k, rows] : ref) {
    SCOPED_TRACE(k);
    const auto got = t.find(k);
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), rows);
  }
  // Some of these probes are real keys in some cases, such as the empty key or b, so the reference
  // map decides which ones are truly absent.
  for (std::string_view absent : {std::string_view("zz-absent"), std::string_view("a\0", 2), std::string_view("aaaa"),
                                  std::string_view("b"), std::string_view()})
    if (!ref.contains(std::string(absent))) {
      SCOPED_TRACE(absent);
      // A missing key gives an empty range, also in the first case, where the table has no keys at
      // all.
      EXPECT_TRUE(t.find(absent).empty());
    }
}

TEST(KeyGroups, LookupsGiveEachKeysValuesInTheOrderAdded) {
  std::vector<std::pair<std::string, uint32_t>> many;
  // Every third value goes to hot, 100 of the 300, and the others spread over k0 to k36. That
  // makes 38 keys, with values of different keys interleaved as they are added.
  for (uint32_t i = 0; i < 300; ++i) many.emplace_back(i % 3 == 0 ? "hot" : "k" + std::to_string(i % 37), i);
  const std::vector<std::pair<std::string, uint32_t>> kCases[] = {
      {},
      {{"", 4}, {"", 2}, {"x", 1}},                                  // the empty key
      {{"a", 9}, {"a", 9}, {"a", 3}, {"b", 1}, {"a", 0}},            // duplicates kept, in order
      {{"a", 1}, {"aa", 2}, {"aaa", 3}, {std::string("a\0", 2), 4}},  // prefixes and a NUL byte
      many,                                                          // many rows per key
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    // The ordinary hash covers normal use; the two below force collisions on the same data.
    expect_groups_match_map<std::hash<std::string_view>>(kCases[i]);
    expect_groups_match_map<OneHash>(kCases[i]);
    expect_groups_match_map<LengthBlindHash>(kCases[i]);
  }
}

TEST(Support, SummaryText) {
  suspected::SuspectedSummary s{5, 2, 9, 3, {{"calls", 2}, {"imports", 1}}};
  EXPECT_EQ(suspected::summary_text(s), "[suspected] triples=5 orphans=2 candidates=9 kept=3 by=calls:2,imports:1");
  // With no categories the by= key stays, with nothing after it.
  EXPECT_EQ(suspected::summary_text({}), "[suspected] triples=0 orphans=0 candidates=0 kept=0 by=");
}

TEST(Support, RecordedRootsTrustOnlyTheLayoutsRepository) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / "vesk_roots_test";
  // create_directories accepts directories that already exist, so leftovers from an earlier run do
  // no harm.
  fs::create_directories(base / "repo" / ".vesk" / "graph");
  fs::create_directories(base / "other");
  const fs::path layout = base / "repo" / ".vesk" / "graph";
  // Relative roots are resolved from the layout directory: ../.. leads from repo/.vesk/graph to
  // repo. Row 2 points outside that repository, row 3 records no root, and row 4 names a directory
  // that does not exist.
  const persist::RootRow rows[] = {
      {1, "../.."}, {2, (base / "other").string()}, {3, std::nullopt}, {4, "../../gone"}};
  auto r = persist::recorded_roots(layout, rows, {});
  ASSERT_EQ(r.roots.size(), 1u);
  // The expected path is made canonical because the temporary directory may itself be reached
  // through a symbolic link.
  EXPECT_EQ(r.roots.at(1), fs::weakly_canonical(base / "repo").string());
  // Three rows give no root but only two warnings appear, so one of them is skipped silently.
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_TRUE(r.warnings[0].starts_with("[gmap] recorded root not trusted, skipped: id=2 root="));
  // Listing the directory explicitly admits row 2 beside row 1.
  const fs::path trusted[] = {base / "other"};
  EXPECT_EQ(persist::recorded_roots(layout, rows, trusted).roots.size(), 2u);
  EXPECT_EQ(persist::load_error_text("bad layout", std::nullopt), "bad layout");
  EXPECT_EQ(persist::load_error_text("bad layout", "truncated"), "bad layout - truncated");
  fs::remove_all(base);
}

TEST(Support, FeatureFlowNamesAndKeys) {
  auto files = feature_flows::previous_flow_files(
      R"({"features":[{"file":"Users.yaml"},{"file":".hidden.yaml"},{"file":".yaml"},{"file":"users.yml"},)"
      R"({"file":"user-flows_v2.yaml"},{"name":"x"}]})");
  // One name survives. Those with an upper-case letter, a leading dot or the .yml extension are
  // dropped, and so is the entry without a file.
  EXPECT_EQ(files, (std::set<std::string>{"user-flows_v2.yaml"}));
  EXPECT_EQ(feature_flows::entry_key("POST /orders"), "post_/orders");
  // Spaces and hyphens each become one underscore, so two spaces give two; runs are not merged.
  // The slash in the key above is kept.
  EXPECT_EQ(feature_flows::entry_key("Get-User  Name"), "get_user__name");
  EXPECT_EQ(feature_flows::entry_key(""), "");
  // Entry keys use the final form of sigma at the end of a word, unlike find::lowercase, which the
  // next test covers.
  EXPECT_EQ(feature_flows::entry_key("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
}

TEST(Support, LowercaseByCharacter) {
  // ASCII runs and other characters side by side, appended to what the text holds already;
  // invalid bytes stay as they are.
  struct Case {
    const char *in, *want;
  };
  // The literals are split after hex escapes because an escape takes in every hex digit that
  // follows: \x84 followed directly by BC would read as one number.
  const Case kCases[] = {
      {"", ""},
      {"Get_User::Name", "get_user::name"},
      {"\xC3\x84" "BC-D\xC3\xA9" "F", "\xC3\xA4" "bc-d\xC3\xA9" "f"},
      {"A\xCE\xA3" "B\xCE\xA3", "a\xCF\x83" "b\xCF\x83"},  // no final-sigma rule
      {"X\xFF" "Y\xC3", "x\xFF" "y\xC3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(find::lowercase(c.in), c.want);
    // The capital K must survive, which shows that only the appended part is lowercased.
    std::string out = "Kept";
    find::lowercase_into(out, c.in);
    EXPECT_EQ(out, std::string("Kept") + c.want);
  }
}

TEST(Support, RouteMountsAndTextTable) {
  graph::Graph g;
  // Every spelling of the repository root, blank ones included, comes out as a single dot.
  for (const char* s : {"./", "/", " . ", ""}) EXPECT_EQ(passes::route_prefix_scope(g, s), ".") << s;
  EXPECT_EQ(passes::route_prefix_scope(g, "web"), "web");
  timeline::StringTable t;
  // Numbers follow first appearance. A repeated text returns its earlier number, and the empty
  // string is an ordinary entry with a number of its own.
  EXPECT_EQ(timeline::intern(t, "a"), 0u);
  EXPECT_EQ(timeline::intern(t, "b"), 1u);
  EXPECT_EQ(timeline::intern(t, "a"), 0u);
  EXPECT_EQ(timeline::intern(t, ""), 2u);
  EXPECT_EQ(t.texts, (std::vector<std::string>{"a", "b", ""}));
}

TEST(Support, ModuleLevelTestEdges) {
  graph::Graph g;
  auto& r = g.repos.emplace_back();
  // Builds a TESTS edge whose evidence differs only in the rule, the field the selection turns on.
  auto edge = [&](uint64_t a, uint64_t b, std::optional<std::string> rule) {
    graph::Edge e;
    e.from = a;
    e.to = b;
    e.category = graph::EdgeCategory::TESTS;
    code_domain::set_evidence(e, {"pass:tests", std::move(rule), std::nullopt, std::nullopt, code_domain::EvidenceBasis::none});
    return e;
  };
  r.edges.push_back(edge(1, 2, "calls_into_tested_module"));
  r.edges.push_back(edge(1, 3, "other"));
  r.edges.push_back(edge(1, 4, std::nullopt));
  g.cross_edges.push_back(edge(1, 5, "calls_into_tested_module"));
  // Only the edge inside the repository with this exact rule is taken. The cross edge 1 to 5
  // carries the same rule and is still left out.
  EXPECT_EQ(tests_for::module_level_test_edges(g), (std::set<std::pair<uint64_t, uint64_t>>{{1, 2}}));
}

}  // namespace
}  // namespace vesk::engine
