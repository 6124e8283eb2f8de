// Feature keys and feature flows over hand-made graphs: slugs, feature words per entry kind,
// unique entry keys, callers and steps with their confidences, services and data sources.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/feature_flows.hpp"

namespace vesk::engine::feature_flows {
namespace feature_flows_test {

using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

// Derives feature keys from entry points, gathers the callers, steps and data sources behind each
// entry, and stores the flows as files. The first two tests check keys and flows on in-memory
// data; the last two pass ready-made flow records to the writer in temporary directories. The key
// links both halves: it groups entries into a feature and later becomes the name of that feature's
// YAML file. This is why its characters and length are limited and why duplicates are settled
// early.
TEST(FeatureKeys, SlugsWordsAndGrouping) {
  // Letters are lower-cased, each run of other characters becomes one dash, and the ends are
  // trimmed. The two non-ASCII letters are dropped the same way: the first vanishes at the start
  // and the second leaves the dash in "n-code". Text with nothing usable gives an empty slug.
  const std::pair<const char*, const char*> slugs[] = {
      {"--Hello World!!--", "hello-world"}, {"..x..", "x"}, {"\xC3\x9Cn\xC3\xAF" "code", "n-code"},
      {"!?!", ""}, {"a/b:c d", "a-b-c-d"}};
  for (auto [in, want] : slugs) EXPECT_EQ(slug(in), want) << in;
  EXPECT_EQ(slug(std::string(70, 'a')), std::string(64, 'a'));
  // An empty slug leaves the prefix alone, without a dangling dash.
  EXPECT_EQ(prefixed_slug("queue", ""), "queue");
  EXPECT_EQ(prefixed_slug("queue", "!!!"), "queue");
  // The limit of 64 covers prefix and dash too, not just the part after them.
  EXPECT_EQ(prefixed_slug("queue", std::string(100, 'x')).size(), 64u);
  struct KeyCase {
    NodeKind kind;
    const char *qname, *name, *want;
  };
  // A route takes its first telling path segment. A leading "api", a version and parameters are
  // skipped, so "GET /api/v3/users/{id}/orders" gives "users". Just one "api" is skipped, which is
  // why "/api/api/x" gives "api". The query is cut off, and a path with nothing left gives "root".
  const KeyCase keys[] = {
      {NodeKind::ROUTE, "GET /api/orders/:id", "", "orders"},
      {NodeKind::ROUTE, "page:/orders", "", "orders"},
      {NodeKind::ROUTE, "GET /api/v1/users/{id}", "", "users"},
      {NodeKind::ROUTE, "GET /api/v3/users/{id}/orders", "", "users"},
      {NodeKind::ROUTE, "GET /", "", "root"},
      {NodeKind::ROUTE, "POST /api/api/x", "", "api"},
      {NodeKind::ROUTE, "GET /$lang/Checkout?step=1", "", "checkout"},
      {NodeKind::WS_HANDLER, "ws:/chat", "", "chat"},
      {NodeKind::WS_HANDLER, "ws:/chat", "onMessage", "onmessage"},
      {NodeKind::QUEUE_CONSUMER, "queue_consumer:Orders.Created", "", "queue-orders.created"},
      {NodeKind::GRPC_SERVICE, "grpc:shop.orders.OrderService", "", "grpc-orderservice"},
      {NodeKind::GRAPHQL_RESOLVER, "graphql_resolver:Query.x", "x", "graphql"},
      {NodeKind::CRON_JOB, "cron:nightly-report", "nightly", "cron-nightly-report"},
      {NodeKind::EVENT_HANDLER, "event_handle:user.signup", "", "event-user.signup"},
      {NodeKind::EVENT_HANDLER, "event_handle:user.signup", "onSignup", "event-onsignup"},
      {NodeKind::GRPC_SERVER, "x", "Billing Server", "grpc_server-billing-server"},
  };
  // For the other kinds a name can replace the qname, as "onMessage" does for a socket, but a cron
  // job keeps its qname even when named. GRPC_SERVER shows the fallback, where the kind's own name
  // is the prefix.
  for (const KeyCase& k : keys) EXPECT_EQ(feature_key(k.kind, k.qname, k.name), k.want) << k.qname << " " << k.name;
  // Both names reduce to the key "get_order", and the entries are given in the wrong order on
  // purpose.
  std::vector<FeatureEntryPoint> e{{"Get Order", "b::x", 2, NodeKind::ROUTE, entry_key("Get Order")},
                                   {"get-order", "a::x", 1, NodeKind::ROUTE, entry_key("get-order")}};
  // Reorders the vector in place. a::x moves to the front and keeps the plain key, while b::x gets
  // "-2", so the result does not depend on input order.
  unique_entry_keys(e);
  EXPECT_EQ((std::pair{e[0].qname, e[0].key}), (std::pair<std::string, std::string>{"a::x", "get_order"}));
  EXPECT_EQ((std::pair{e[1].qname, e[1].key}), (std::pair<std::string, std::string>{"b::x", "get_order-2"}));
  // Spaces and case are ignored, but the word must match in full; anything else gives no value
  // instead of a default.
  EXPECT_EQ(parse_group_by(" Entry "), FeatureGrouping::entry);
  EXPECT_FALSE(parse_group_by("entries"));
  EXPECT_FALSE(parse_group_by(""));
}

TEST(FeatureFlows, StepsCallersServicesAndData) {
  SplitFixture f;
  // This route and node 8 differ in method and path, yet both give the key "orders" and so end up
  // in one feature.
  f.node(1, NodeKind::ROUTE, "GET /api/orders");
  f.node(2, NodeKind::MODULE, "svc", "svc.py");
  f.node(3, NodeKind::FUNCTION, "svc::handler", "svc.py", 2);
  f.node(4, NodeKind::FUNCTION, "svc::load", "svc.py", 2);
  f.node(5, NodeKind::DATABASE, "db:orders");
  f.node(6, NodeKind::DATABASE, "db:cache");
  f.node(7, NodeKind::FUNCTION, "cli::caller", "cli.py");
  f.node(8, NodeKind::ROUTE, "POST /orders");
  f.edge(1, 3, EdgeCategory::HANDLED_BY);
  // The one weak edge in the graph; it should lower the confidence of the step it leads to and of
  // the whole entry. Setting it this way works on the edge that the fixture returns.
  f.edge(3, 4, EdgeCategory::CALLS).confidence = graph::Confidence::Weak;
  f.edge(3, 1, EdgeCategory::CALLS);  // a cycle back to the entry
  f.edge(4, 5, EdgeCategory::ACCESSES_DATA);
  f.edge(3, 5, EdgeCategory::ACCESSES_DATA);
  f.edge(2, 3, EdgeCategory::DEFINES);
  f.edge(2, 4, EdgeCategory::DEFINES);
  // The module itself touches db:cache, and no step leads there. It can be found just through the
  // module that defines the handler.
  f.edge(2, 6, EdgeCategory::ACCESSES_DATA);
  f.edge(7, 1, EdgeCategory::HTTP_CALLS);
  auto a = f.answer();
  ::testing::internal::CaptureStderr();
  auto flows = feature_flows(a, f.labels, {});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(flows.size(), 1u);
  const FeatureFlow& fl = flows[0];
  EXPECT_EQ(fl.feature, "orders");
  EXPECT_EQ(fl.services, (std::vector<std::string>{"app"}));
  ASSERT_EQ(fl.entries.size(), 2u);
  const FeatureEntryRow& get = fl.entries[0];
  EXPECT_EQ(get.entry.qname, "GET /api/orders");
  // An entry is as strong as its weakest step: the handler is strong, load is weak.
  EXPECT_EQ(get.weakest, "weak");
  // The cycle does not bring the route back as a step of its own. db:orders and svc::load are both
  // at depth 2, so the qname puts the database first.
  ASSERT_EQ(get.steps.size(), 3u);
  EXPECT_EQ((std::tuple{get.steps[0].qname, get.steps[0].depth, *get.steps[0].via}),
            (std::tuple{std::string("svc::handler"), 1ull, std::string("HANDLED_BY")}));
  EXPECT_EQ(get.steps[1].qname, "db:orders");
  EXPECT_EQ(get.steps[2].qname, "svc::load");
  EXPECT_EQ(get.steps[2].confidence, "weak");
  ASSERT_EQ(get.callers.size(), 2u);
  EXPECT_EQ(get.callers[0].qname, "cli::caller");
  // The back edge of the cycle makes the handler a caller as well as a step.
  EXPECT_EQ(get.callers[1].qname, "svc::handler");
  // POST /orders has no edges at all, and with nothing to weaken it the value stays strong.
  EXPECT_EQ(fl.entries[1].weakest, "strong");
  ASSERT_EQ(fl.data_sources.size(), 2u);
  // Found by way of the defining module, so it is marked HEURISTIC: the module uses the cache, but
  // this entry may not.
  EXPECT_EQ(fl.data_sources[0], (FeatureDataSource{"db:cache", "DATABASE", "DEFINES", "HEURISTIC", "svc"}));
  // Both handler and load access db:orders, yet there is one row, credited to the handler, which
  // is nearer to the entry.
  EXPECT_EQ(fl.data_sources[1], (FeatureDataSource{"db:orders", "DATABASE", "ACCESSES_DATA", "FACT", "svc::handler"}));
  EXPECT_NE(err.find("[feature-flows] features=1 entries=2 steps=3 callers=2 sinks=2 (fact=1 heuristic=1) grouping=feature"),
            std::string::npos);

  FeatureFlowOptions o;
  o.grouping = FeatureGrouping::entry;
  // The wanted feature is slugged before it is compared. Here that lower-cases the letters, keeps
  // the underscore and turns each slash into a dash.
  o.feature = "GET_/api/orders";
  ::testing::internal::CaptureStderr();
  flows = feature_flows(a, f.labels, o);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_EQ(flows[0].feature, "get_-api-orders");
  // Slugs to an empty string, which must match no feature; treating it as "no filter" would return
  // everything.
  o.feature = "!!";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(feature_flows(a, f.labels, o).empty());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vesk::engine::feature_flows

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vesk::engine::feature_flows {
namespace feature_flows_test {

namespace fs = std::filesystem;

// Gives each test its own directory and deletes it with all its content at scope end. Links inside
// are removed as links, and their targets are not followed.
struct TempDir {
  fs::path path;
  TempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char tmpl[] = "/tmp/vesk-flowfiles-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small flow with one entry and one step. The step's qname holds a tab and quotes so that the
// YAML check covers escaping, and fields left unset show how absent values are written.
FeatureFlow record(const std::string& key) {
  FeatureFlow f;
  f.feature = key;
  f.services = {"svc"};
  FeatureEntryRow e;
  e.entry.qname = "GET /orders", e.entry.kind = "ROUTE";
  FeatureStep s;
  s.qname = "a\t\"b\"", s.kind = "FUNCTION", s.via = "CALLS", s.depth = 1, s.file = "x.py", s.line = 3;
  e.steps = {s};
  f.entries = {e};
  return f;
}

TEST(FeatureFlowFiles, WritesOnceRemovesOnlyListedFiles) {
  TempDir t;
  const fs::path dir = t.path / "out";
  std::vector<FeatureFlow> recs{record("orders"), record("users")};
  ::testing::internal::CaptureStderr();
  auto r = write_feature_flows({}, dir, recs, FeatureGrouping::feature);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((std::tuple{r->written, r->unchanged, r->removed}), (std::tuple<uint64_t, uint64_t, uint64_t>{2, 0, 0}));
  // The same records again: both files are compared with what is on disk and left alone, so
  // nothing counts as written.
  r = write_feature_flows({}, dir, recs, FeatureGrouping::feature);
  EXPECT_EQ((std::tuple{r->written, r->unchanged, r->removed}), (std::tuple<uint64_t, uint64_t, uint64_t>{0, 2, 0}));
  const std::string yaml = slurp(dir / "orders.yaml");
  // Entries and steps are written as JSON objects inside the YAML. Unset fields appear as null,
  // and the tab and quotes are escaped.
  EXPECT_NE(yaml.find("\nfeature: \"orders\"\ngrouping: feature\nservices: [\"svc\"]\nentries:\n  - entry: "
                      "{\"qname\":\"GET /orders\",\"kind\":\"ROUTE\",\"service\":null,\"via\":null,\"confidence\":"
                      "\"strong\",\"cross_service\":false,\"depth\":0,\"file\":null,\"line\":null}\n    weakest: strong\n"
                      "    callers: []\n    steps:\n      - {\"qname\":\"a\\t\\\"b\\\"\""),
            std::string::npos);
  EXPECT_TRUE(yaml.ends_with("\ndata_sources: []\n"));
  // A hand-made file and files the index may not name survive; a dropped feature goes.
  std::ofstream(dir / "mine.yaml") << "x";
  std::ofstream(t.path / "x.yaml") << "outside";
  // Replaces the index, the list from which the writer learns what it may delete. users.yaml is a
  // real earlier output; the others climb out of the directory, use a capital letter or start with
  // a dot, and must be ignored.
  std::ofstream(dir / "index.json")
      << R"({"features":[{"file":"users.yaml"},{"file":"../x.yaml"},{"file":"X.yaml"},{"file":".h.yaml"}]})";
  std::ofstream(dir / "X.yaml") << "upper";
  r = write_feature_flows({}, dir, std::vector<FeatureFlow>{record("orders")}, FeatureGrouping::feature);
  // Just users.yaml goes: orders.yaml is still wanted, and mine.yaml is not in the index.
  EXPECT_EQ(r->removed, 1u);
  EXPECT_FALSE(fs::exists(dir / "users.yaml"));
  EXPECT_TRUE(fs::exists(dir / "mine.yaml") && fs::exists(t.path / "x.yaml") && fs::exists(dir / "X.yaml"));
  // With no records the remaining listed file, orders.yaml, is removed, while the index is still
  // written with the new grouping and an empty list.
  r = write_feature_flows({}, dir, {}, FeatureGrouping::entry);
  EXPECT_EQ(r->removed, 1u);
  EXPECT_NE(slurp(dir / "index.json").find("\"grouping\": \"entry\",\n  \"features\": []\n}\n"), std::string::npos);
  ::testing::internal::GetCapturedStderr();
}

TEST(FeatureFlowFiles, RefusalsAndLinks) {
  TempDir t;
  const fs::path repo = t.path / "repo";
  fs::create_directories(repo / "src");
  const fs::path roots[] = {repo};
  const std::vector<FeatureFlow> recs{record("orders")};
  ::testing::internal::CaptureStderr();
  // A directory among the repo's sources is refused, and the check below shows that this happens
  // before any directory is created.
  auto r = write_feature_flows(roots, repo / "src" / "flows", recs, FeatureGrouping::feature);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("feature flows: refusing to write to "));
  EXPECT_FALSE(fs::exists(repo / "src" / "flows"));
  // The path is normalised before the comparison, so a detour through ".." still counts as inside
  // the repo.
  EXPECT_FALSE(write_feature_flows(roots, repo / "x" / ".." / "src", recs, FeatureGrouping::feature));
  // The default directory is the one place inside a repo that is accepted.
  EXPECT_TRUE(write_feature_flows(roots, default_flows_dir(repo), recs, FeatureGrouping::feature));
  // "repo-sibling" starts with the same letters as "repo" but lies beside it. A plain
  // string-prefix test would refuse it wrongly.
  EXPECT_TRUE(write_feature_flows(roots, t.path / "repo-sibling", recs, FeatureGrouping::feature));
  // Keys are checked before the disk is touched, so one bad key means no output at all; the
  // directory is not even made.
  EXPECT_EQ(write_feature_flows(roots, t.path / "o", std::vector<FeatureFlow>{record("Orders")},
                                FeatureGrouping::feature).error().message,
            "feature flows: `Orders` is not a file-safe feature key; nothing written to " + (t.path / "o").string());
  EXPECT_FALSE(fs::exists(t.path / "o"));
  // Both records would go to a.yaml and the second would replace the first, so the whole call is
  // refused.
  EXPECT_EQ(write_feature_flows(roots, t.path / "o", std::vector<FeatureFlow>{record("a"), record("a")},
                                FeatureGrouping::feature).error().message,
            "feature flows: feature `a` appears twice; nothing written to " + (t.path / "o").string());

  // A committed .vesk link must not carry the writes out of the repository.
  const fs::path other = t.path / "repo2", away = t.path / "away";
  fs::create_directories(other);
  fs::create_directories(away);
  // The default directory lies under .vesk, so following this link would put the files into away
  // although the path looks like one inside the repo.
  fs::create_directory_symlink(away, other / ".vesk");
  const fs::path roots2[] = {other};
  r = write_feature_flows(roots2, default_flows_dir(other), recs, FeatureGrouping::feature);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("is a symbolic link inside the repo"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(away));

  // Planted links at the file and temporary names redirect nothing; a FIFO target is replaced.
  const fs::path dir = t.path / "plain";
  fs::create_directories(dir);
  std::ofstream(t.path / "victim") << "keep";
  // This is the temporary name for orders.yaml. Opening it through the link would overwrite
  // victim.
  fs::create_symlink(t.path / "victim", dir / ".orders.yaml.tmp");
  fs::create_symlink(t.path / "victim", dir / "index.json");
  // Opening a FIFO can block until another process opens the other end, so the writer has to
  // replace it without reading the old content.
  ASSERT_EQ(::mkfifo((dir / "orders.yaml").c_str(), 0644), 0);
  r = write_feature_flows({}, dir, recs, FeatureGrouping::feature);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(slurp(t.path / "victim"), "keep");
  // symlink_status looks at the entry itself, so a link left in place would fail here even if it
  // pointed to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "orders.yaml")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "index.json")));
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vesk::engine::feature_flows
