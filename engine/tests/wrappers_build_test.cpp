// Wrapper grafts inside whole builds: the evidence of minted edges, and the inference report
// over hand-made Go trees (ambiguous names, forwarding depth, no Go at all).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace wrappers_build_test {

// Runs engine::generate on a fixture tree and on small temporary trees, then checks the resulting
// graph and the report lines printed to stderr. Graph checks go by qualified name:
// evidence_between and cells_of look names up through each repo's navigation map, so no test
// depends on node ids. Report checks capture stderr around the build and search the text for an
// exact line. TempTree owns the files of a temporary tree and has to outlive the build that reads
// them.
const std::string kMixed = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/grafts/wrappers_mixed";

// The evidence of the edge (category) from the node named `from` to the node named `to`.
std::optional<code_domain::Evidence> evidence_between(const graph::Graph& g, std::string_view from,
                                                      std::string_view to, graph::EdgeCategory category) {
  for (const auto& r : g.repos) {
    // An id without a name gives an empty string, which matches none of the names the tests ask
    // for.
    auto name = [&](graph::NodeId id) {
      auto q = r.nav.qnames.find(id);
      return q == r.nav.qnames.end() ? std::string() : q->second;
    };
    // The first matching edge decides, even when its cells hold no evidence; later edges between
    // the same two nodes are not looked at.
    for (const auto& e : r.edges)
      if (e.category == category && name(e.from) == from && name(e.to) == to)
        return code_domain::evidence_of(e.cells);
  }
  return std::nullopt;
}

std::string build_stderr(const std::string& root) {
  // Googletest allows one stderr capture at a time, so the captured text is fetched before
  // anything else can start another.
  testing::internal::CaptureStderr();
  auto r = engine::generate(root, false, true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.has_value());
  return err;
}

// The process id keeps parallel test processes apart, and the tag separates trees within one
// process. The constructor clears leftovers under the same name but creates nothing; write makes
// the folders as they are needed.
struct TempTree {
  fs::path dir;
  explicit TempTree(const std::string& tag)
      : dir(fs::temp_directory_path() / ("vesk-wrappers-" + tag + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
  }
  // Runs even when a failed ASSERT leaves the test early, so no tree stays behind.
  ~TempTree() { fs::remove_all(dir); }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((dir / rel).parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before a build starts.
    std::ofstream(dir / rel) << text;
  }
};

TEST(WrapperBuild, MintedEdgesCarryWrapperEvidence) {
  testing::internal::CaptureStderr();
  auto r = engine::generate(kMixed, false, true);
  // The text is thrown away, but the capture has to end before the ASSERT below, which may return
  // from the test.
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  struct Case {
    const char* from;
    const char* to;
    graph::EdgeCategory category;
    code_domain::Evidence evidence;
  };
  using code_domain::EvidenceBasis;
  // The rule names the stanza by its number in the overlay, and the line is that of the call, not
  // of the function around it.
  const Case kCases[] = {
      {"billing::invoices::close", "queue_producer:invoices.closed", graph::EdgeCategory::USES,
       {"overlay:wrapper", "wrapper#3", "billing/invoices.py", 4, EvidenceBasis::site}},
      {"billing::invoices::close", "data_entity:sql:invoices", graph::EdgeCategory::ACCESSES_DATA,
       {"overlay:wrapper", "wrapper#4", "billing/invoices.py", 5, EvidenceBasis::site}},
      {"web::cart::loadUser", "endpoint:GET:/users/me", graph::EdgeCategory::CALLS,
       {"overlay:wrapper", "wrapper#1", "web/cart.ts", 6, EvidenceBasis::site}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    auto ev = evidence_between(r->graph, c.from, c.to, c.category);
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(*ev, c.evidence);
  }
  // The Go method's qualified name depends on the Go parser; find the entity edge by target.
  bool inferred = false;
  // The category is tested before the name lookup because at() throws for a target without a name.
  // Every matching edge has to carry the inferred evidence, not just one of them.
  for (const auto& repo : r->graph.repos)
    for (const auto& e : repo.edges)
      if (e.category == graph::EdgeCategory::ACCESSES_DATA && repo.nav.qnames.at(e.to) == "data_entity:nosql:users") {
        auto ev = code_domain::evidence_of(e.cells);
        ASSERT_TRUE(ev.has_value());
        EXPECT_EQ(ev->emitter, "pass:inferred_wrapper");
        EXPECT_EQ(ev->rule, "inferred:coll");
        inferred = true;
      }
  // Without this flag the loop would pass even if the build had made no such edge.
  EXPECT_TRUE(inferred);
}

// Two receiver types are declared so that the ambiguous case can define coll once on each.
constexpr const char* kGoHead = "package store\n\ntype A struct{}\ntype B struct{}\n\n";

TEST(WrapperBuild, InferenceReport) {
  struct Case {
    const char* name;
    std::string go;
    const char* line;  // the expected inference line, or "" for none
  };
  // Two methods named coll make the name ambiguous, so neither becomes a wrapper and one skip is
  // counted. In the deep chain coll is direct, lvl2 and lvl3 forward to it, and lvl4 is one level
  // too far. The three sites are the calls inside lvl2, lvl3 and lvl4, each passing a variable and
  // so nonliteral. The literal "users" goes to lvl4, which is no wrapper, so nothing is minted.
  const Case kCases[] = {
      {"ambiguous name",
       std::string(kGoHead) +
           "func (a *A) coll(name string) *C { return a.db.Collection(name) }\n"
           "func (b *B) coll(name string) *C { return b.db.Collection(name) }\n",
       "wrappers=0 (direct=0 forwarding=0) sites=0 minted=0 duplicate=0 skipped_nonliteral=0 "
       "skipped_comment=0 skipped_invalid=0 shadowed_by_overlay=0 skipped_ambiguous=1 skipped_unparsed=0"},
      {"four levels deep",
       std::string(kGoHead) +
           "func (a *A) coll(name string) *C {\n\treturn a.db.Collection(name)\n}\n"
           "func (a *A) lvl2(n string) *C {\n\treturn a.coll(n)\n}\n"
           "func (a *A) lvl3(n string) *C {\n\treturn a.lvl2(n)\n}\n"
           "func (a *A) lvl4(n string) *C {\n\treturn a.lvl3(n)\n}\n"
           "func (a *A) Users() *C {\n\treturn a.lvl4(\"users\")\n}\n",
       "wrappers=3 (direct=1 forwarding=2) sites=3 minted=0 duplicate=0 skipped_nonliteral=3 "
       "skipped_comment=0 skipped_invalid=0 shadowed_by_overlay=0 skipped_ambiguous=0 skipped_unparsed=0"},
      {"literal and commented calls",
       std::string(kGoHead) +
           "func (a *A) users() *C {\n\treturn a.db.Collection(\"users\")\n}\n"
           "func (a *A) old(name string) *C {\n\t// return a.db.Collection(name)\n\treturn nil\n}\n",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The row's index serves as the tag, which works because c refers to the array element itself
    // and is not a copy.
    TempTree t(std::to_string(&c - kCases));
    t.write("store/repo.go", c.go);
    std::string err = build_stderr(t.dir.string());
    std::string prefix = "[wrappers] inferred repo=" + t.dir.string() + " ";
    // An empty expectation means that no inference line may appear for any repo, not even one full
    // of zeros.
    if (*c.line)
      EXPECT_NE(err.find(prefix + c.line + "\n"), std::string::npos) << err;
    else
      EXPECT_EQ(err.find("[wrappers]"), std::string::npos) << err;
    EXPECT_EQ(err.find("[overlay] wrappers"), std::string::npos) << err;
  }
}

// The cells of the node named `qname` of the given type, in order.
std::vector<std::string> cells_of(const graph::Graph& g, std::string_view qname, graph::CellType type) {
  std::vector<std::string> out;
  for (const auto& r : g.repos)
    for (const auto& n : r.nodes) {
      auto q = r.nav.qnames.find(n.id);
      // Nodes without a name are skipped, and cells of several nodes that share the name end up in
      // one list.
      if (q == r.nav.qnames.end() || q->second != qname) continue;
      for (const auto& c : n.cells)
        if (c.kind == type) out.push_back(c.payload.data);
    }
  return out;
}

TEST(WrapperBuild, BrokerSitesAndModuleCallers) {
  TempTree t("broker");
  t.write(".vesk/overlay.toml",
          "version = 1\n\n[[wrapper]]\ncall = \"consume\"\nkind = \"queue_consumer\"\ntopic_arg = 0\n"
          "broker = \"Kafka\"\norigin = \"human\"\n\n"
          "[[wrapper]]\ncall = \"get_json\"\nkind = \"http\"\nmethod = \"GET\"\npath_arg = 0\n");
  std::string body = "def handle():\n";
  for (int i = 0; i < 20; ++i) body += "    consume(\"orders.paid\")\n";
  // This call stands outside any function, so its edge has to start at the module node
  // app::worker.
  body += "\n\nget_json(\"/health\")\n";
  t.write("app/worker.py", body);
  testing::internal::CaptureStderr();
  auto r = engine::generate(t.dir.string(), false, true);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto code = cells_of(r->graph, "queue_consumer:orders.paid", graph::CellType::CODE);
  // All twenty calls use the same topic and share one cell instead of adding one each.
  ASSERT_EQ(code.size(), 1u);
  // The framework keeps the spelling from the overlay, while the family is in lower case.
  EXPECT_TRUE(code[0].starts_with(R"({"framework":"Kafka","family":"kafka","sites":[{"file":"app/worker.py","line":1},)"))
      << code[0];
  EXPECT_TRUE(code[0].ends_with(R"({"file":"app/worker.py","line":16}]})")) << code[0];
  // The edge runs from the queue to the function that consumes it, and its evidence keeps the line
  // of the first call.
  auto handled = evidence_between(r->graph, "queue_consumer:orders.paid", "app::worker::handle",
                                  graph::EdgeCategory::HANDLED_BY);
  ASSERT_TRUE(handled.has_value());
  EXPECT_EQ(handled->line, 1u);
  EXPECT_TRUE(evidence_between(r->graph, "app::worker", "endpoint:GET:/health", graph::EdgeCategory::CALLS))
      << err;
  // The totals are not cut by the limit on listed sites: 20 consume calls and one get_json call
  // make 21. Repeated calls on the same topic count as minted, not as duplicates.
  EXPECT_NE(err.find("[overlay] wrappers repo=" + t.dir.string() +
                     " stanzas=2 sites=21 minted=21 duplicate=0 skipped_nonliteral=0 skipped_comment=0 "
                     "skipped_invalid=0 (http=1 queue_producer=0 queue_consumer=20 data_entity=0 receiver=0)\n"),
            std::string::npos)
      << err;
}

}  // namespace
