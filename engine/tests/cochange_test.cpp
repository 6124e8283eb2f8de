// The co-change answers: query paths normalised, pairwise rules from CO_CHANGES edges and
// churn, multi-file rules mined from a history snapshot (the 30-file cap, renames, files gone
// or outside the root), the best rule per file, row order and links, the absences and lines,
// and the answer against a git revision of a real working tree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "git_fixture.hpp"
#include "split_fixture.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/engine/cochange.hpp"

namespace vesk::engine::cochange {
namespace cochange_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;
namespace snap = code_domain::snapshots;
namespace fs = std::filesystem;

// The doubled braces are fmt escapes for literal JSON braces. Only the commit count varies,
// because it is the divisor of a pairwise rule: 4 co-changes over a record of 10 commits give 400
// per mille.
std::string churn(uint32_t commits) {
  return fmt::format(R"({{"source":"git","commits":{},"lines_added":1,"lines_deleted":1,"first":1,"last":2,)"
                     R"("window_commits":50}})",
                     commits);
}

// Writes to the node added last, so call it straight after the node() call that adds the file's
// module. A later node would receive the record instead, and a repository without nodes has no
// back() to write to.
void cell(SplitFixture& f, const std::string& payload) {
  f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(CellType::ATTN, payload));
}

// The stored ratio stays at 500 whatever n is. Tests that expect 400 from 4 of 10 therefore show
// that the confidence is computed from the two counts and not read from this cell.
void cochanges(SplitFixture& f, uint64_t a, uint64_t b, uint32_t n) {
  f.edge(a, b, EdgeCategory::CO_CHANGES, true)
      .cells.push_back(graph::json_cell(CellType::ATTN, fmt::format(R"({{"cochanges":{},"ratio_permille":500,)"
                                                                    R"("window_commits":50}})",
                                                                    n)));
}

struct Asked {
  CochangeAnswer answer;
  std::string err;
};
// With the default empty roots no history snapshot can be located, so the multi-file figures stay
// at zero and the answer rests on the graph's edges alone.
Asked run(SplitFixture& f, std::vector<std::string> files, const CochangeOptions& o = {},
        const std::map<graph::RepoId, std::string>& roots = {}) {
  ::testing::internal::CaptureStderr();
  // The answer is computed in its own statement, between starting and ending the capture, so that
  // the lines it prints land in err and not in the test output.
  CochangeAnswer a = cochange(f.answer(), roots, files, o);
  return {std::move(a), ::testing::internal::GetCapturedStderr()};
}

// Without a newline, find gives npos and substr returns the whole text.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(CochangeAnswer, NormalizePaths) {
  // Blanks are trimmed, including the wide and no-break spaces around d, then leading "./" pairs
  // are removed repeatedly. What ends up empty is dropped, while a lone "." has no slash and
  // stays. ".//c" loses one pair and keeps its second slash, giving "/c".
  const std::vector<std::string> in = {"  a.py ", "./a.py", "a.py", "././b", "./", "././", ".", ".//c",
                                       "\u3000d\u00a0", "", "   "};
  // The result is sorted by bytes and free of duplicates: "." comes before "/", which comes before
  // letters, and the three spellings of a.py become one entry.
  EXPECT_EQ(normalize_paths(in), (std::vector<std::string>{".", "/c", "a.py", "b", "d"}));
}

TEST(CochangeAnswer, PairwiseRulesAndTheirFloors) {
  struct Case {
    const char* name;
    uint32_t cochanges;
    // An empty optional adds no churn cell at all, while 0 adds a record of zero commits. Both
    // must end without a rule, since neither gives a divisor.
    std::optional<uint32_t> commits;  // the query module's churn record
    size_t rows;
    std::string line, note;
  };
  // The floors are support 3 and confidence 300. 4 of 10 passes with 400; 2 of 10 misses both,
  // with support 2 and confidence 200, yet its file still counts as a candidate.
  const Case cases[] = {
      {"support 4 of 10", 4, 10, 1,
       "[cochange-suggest] query_files=1 unmapped=0 candidates=1 rows=1 unlinked=1 source=multi antecedents=0 "
       "commits_scanned=0",
       ""},
      {"support 2 is under the floor but counted", 2, 10, 0,
       "[cochange-suggest] query_files=1 unmapped=0 candidates=1 rows=0 unlinked=0 source=multi antecedents=0 "
       "commits_scanned=0",
       "no co-change rule from the 1 query file (1 a MODULE; 0 multi-file antecedents over 0 commits) passes "
       "min_support=3 min_confidence_permille=300"},
      {"no churn record: counted, no rule", 4, std::nullopt, 0, "", ""},
      {"zero commits: counted, no rule", 4, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitFixture f;
    f.node(1, NodeKind::MODULE, "q", "q.py");
    // Must run before node 2 is added, so that the record lands on q.py. The divisor is the query
    // file's commit count, not the candidate's.
    if (c.commits) cell(f, churn(*c.commits));
    f.node(2, NodeKind::MODULE, "p", "p.py");
    // The edge starts at the candidate and ends at the query file. The rule is still found, so the
    // answer must look at co-change edges from both ends.
    cochanges(f, 2, 1, c.cochanges);
    Asked r = run(f, {"q.py"});
    ASSERT_EQ(r.answer.rows.size(), c.rows);
    if (!c.line.empty()) {
      EXPECT_EQ(first_line(r.err), c.line);
    }
    // Checked for the cases without an expected line too: a file that yields no rule is still
    // counted as a candidate.
    EXPECT_NE(r.err.find("candidates=1 "), std::string::npos);
    if (c.rows) {
      EXPECT_EQ(r.answer.rows[0], (CochangeRow{"p.py", "p", {"q.py"}, 4, 10, 400, "none", "pairwise",
                                               "no static link joins them (a blind spot, or coupling outside code)"}));
      EXPECT_FALSE(r.answer.absence);
    } else {
      ASSERT_TRUE(r.answer.absence);
      EXPECT_EQ(r.answer.absence->reason, "no_match");
      EXPECT_EQ(r.answer.absence->query, "q.py");
      EXPECT_EQ(r.answer.absence->mechanisms, (std::vector<std::string>{"CO_CHANGES"}));
      if (!c.note.empty()) {
        EXPECT_EQ(r.answer.absence->note, c.note);
      }
    }
  }
}

// q.py is the query; p.py calls into it, r.py reaches it through a file-less endpoint,
// s.py has no static link, and a.yaml names no MODULE.
struct Linked {
  SplitFixture f;
  Linked() {
    f.module_fn(1, "q", "q.py");
    // Ten commits for q.py turn the supports 5, 6 and 5 below into confidences of 500, 600 and
    // 500. p.py and s.py thus tie, and the row order has to settle it.
    cell_at(1, churn(10));
    f.module_fn(3, "p", "p.py");
    f.module_fn(5, "r", "r.py");
    f.module_fn(7, "s", "s.py");
    f.node(9, NodeKind::ENDPOINT, "GET /x");
    f.edge(4, 2, EdgeCategory::CALLS);
    f.edge(6, 9, EdgeCategory::CALLS);
    f.edge(9, 2, EdgeCategory::HANDLED_BY);
    f.edge(8, 2, EdgeCategory::DEFINES);  // never a link
    cochanges(f, 1, 3, 5);
    // Stored in the opposite direction to its two neighbours, so the mapping has to accept either
    // end as the query file.
    cochanges(f, 5, 1, 6);
    cochanges(f, 1, 7, 5);
  }
  // Finds the node by id instead of taking the last one, so it works whatever module_fn added
  // after the module. An unknown id changes nothing and raises no failure.
  void cell_at(uint64_t id, const std::string& payload) {
    for (auto& n : f.g.repos[0].nodes)
      if (n.id == id) n.cells.push_back(graph::json_cell(CellType::ATTN, payload));
  }
};

TEST(CochangeAnswer, LinksOrderAndCut) {
  Linked l;
  // Three spellings of q.py count as one query file. nothing.md has no module, so it is reported
  // as unmapped but stays in the query list and does not stop q.py from being answered.
  Asked r = run(l.f, {"q.py", "./q.py", " q.py", "nothing.md"});
  EXPECT_EQ(r.answer.query_files, (std::vector<std::string>{"nothing.md", "q.py"}));
  EXPECT_EQ(r.answer.unmapped, (std::vector<std::string>{"nothing.md"}));
  std::vector<std::tuple<std::string, std::string, uint32_t>> got;
  for (const CochangeRow& row : r.answer.rows) got.emplace_back(row.file, row.link, row.confidence_permille);
  // r.py leads with 600. p.py and s.py tie on confidence and support, and the direct link gives
  // p.py no advantage that the path order would not give as well.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, uint32_t>>{
                     {"r.py", "bridged", 600}, {"p.py", "direct", 500}, {"s.py", "none", 500}}));
  EXPECT_EQ(first_line(r.err),
            "[cochange-suggest] query_files=2 unmapped=1 candidates=3 rows=3 unlinked=1 source=multi antecedents=0 "
            "commits_scanned=0");
  const std::string json = cochange_json(r.answer);
  // Compares the text itself, which fixes the key order and shows that a linked row carries a null
  // note.
  EXPECT_TRUE(json.starts_with(
      R"({"query_files":["nothing.md","q.py"],"unmapped":["nothing.md"],"rows":[{"file":"r.py","module_qname":"r",)"
      R"("antecedent":["q.py"],"support":6,"antecedent_commits":10,"confidence_permille":600,"link":"bridged",)"
      R"("source":"pairwise","tier":"heuristic","note":null},)"))
      << json;
  // The literal needs its own delimiter because the note ends in a closing parenthesis followed by
  // a quote, which would end a plain raw string early.
  EXPECT_TRUE(json.ends_with(R"x("note":"no static link joins them (a blind spot, or coupling outside code)"}],"absence":null})x"))
      << json;

  CochangeOptions o;
  o.unlinked_only = true;
  // If the cut came before the filter, r.py with 600 would take the single place, the filter would
  // then remove it, and no row would be left.
  o.top = 1;
  r = run(l.f, {"q.py"}, o);
  ASSERT_EQ(r.answer.rows.size(), 1u);  // the linked rows do not use up top
  EXPECT_EQ(r.answer.rows[0].file, "s.py");

  struct Empty {
    const char* name;
    std::vector<std::string> files;
    uint64_t top;
    bool unlinked_only;
    std::string query, note;
  };
  const std::string tail = "no co-change rule from the 1 query file (1 a MODULE; 0 multi-file antecedents over 0 "
                           "commits) passes min_support=3 min_confidence_permille=300";
  // In the last case s.py is itself a query file and can no longer be a candidate. That leaves
  // p.py and r.py, both linked, so the filter removes everything. The filter and a zero top are
  // named at the end of the note because they, and not the floors, emptied the answer.
  const Empty empties[] = {
      {"no query file", {" ", "./"}, 20, false, "", "no query file was given"},
      {"top 0", {"q.py"}, 0, false, "q.py", tail + " top=0"},
      {"unlinked only, all linked", {"q.py", "s.py"}, 20, true, "q.py, s.py",
       "no co-change rule from the 2 query files (2 a MODULE; 0 multi-file antecedents over 0 commits) passes "
       "min_support=3 min_confidence_permille=300 unlinked_only"},
  };
  for (const Empty& e : empties) {
    SCOPED_TRACE(e.name);
    CochangeOptions eo;
    eo.top = e.top;
    eo.unlinked_only = e.unlinked_only;
    r = run(l.f, e.files, eo);
    EXPECT_TRUE(r.answer.rows.empty());
    ASSERT_TRUE(r.answer.absence);
    EXPECT_EQ(r.answer.absence->reason, "no_match");
    EXPECT_EQ(r.answer.absence->query, e.query);
    EXPECT_EQ(r.answer.absence->note, e.note);
    // The leading newline shows that the absence line follows the summary line instead of
    // replacing it.
    EXPECT_NE(r.err.find("\n[absence] primitive=cochange reason=no_match mechanisms=CO_CHANGES"), std::string::npos);
  }

  // Without any co-change edge the reason is no_history, which tells a graph built without history
  // apart from one whose rules all fell under the floors.
  SplitFixture bare;
  bare.node(1, NodeKind::MODULE, "q", "q.py");
  r = run(bare, {"q.py"});
  ASSERT_TRUE(r.answer.absence);
  EXPECT_EQ(r.answer.absence->reason, "no_history");
  EXPECT_EQ(r.answer.absence->note,
            "no CO_CHANGES edge in this graph: it was built without a git-history snapshot (run `vesk history sync "
            "<repo>`, then rebuild)");
}

TEST(CochangeAnswer, BestRuleAndRowOrder) {
  BestRules rules;
  // The last three numbers are support, antecedent commits and confidence. Each call below is
  // judged against the survivor of the calls before it, so their order matters.
  const CochangeRule pairwise{std::nullopt, "x.py", {"a.py"}, 1, 5, 10, 500};
  keep_best_rule(rules, pairwise);
  keep_best_rule(rules, {std::nullopt, "x.py", {"a.py", "b.py"}, 1, 5, 10, 500});
  EXPECT_EQ(rules.begin()->second.antecedent.size(), 2u) << "more antecedent files win a tie";
  // Both lists hold two files, so size no longer decides and the lists are compared element by
  // element: the second "a.py" sorts before "b.py". The repeated name is not merged.
  keep_best_rule(rules, {std::nullopt, "x.py", {"a.py", "a.py"}, 1, 5, 10, 500});
  EXPECT_EQ(rules.begin()->second.antecedent, (std::vector<std::string>{"a.py", "a.py"})) << "the smaller list wins";
  // Support 6 beats 5, but confidence is compared first and 499 loses to 500.
  keep_best_rule(rules, {std::nullopt, "x.py", {"z.py"}, 1, 6, 10, 499});
  EXPECT_EQ(rules.begin()->second.confidence_permille, 500u);

  SplitFixture f;
  f.node(1, NodeKind::MODULE, "mod_c", "c.py");
  QueryMapping m;
  // Added out of order on purpose of the check: a.py leads with 1000 although its support is 3
  // against b.py's 50, and c.py and d.py tie on 500 and 5, so the path decides. The rule for c.py
  // carries node id 1, from which its row gets the module name.
  for (const CochangeRule& r : {CochangeRule{std::nullopt, "b.py", {"q.py"}, 1, 50, 55, 900},
                                CochangeRule{std::nullopt, "a.py", {"q.py"}, 1, 3, 3, 1000},
                                CochangeRule{std::nullopt, "d.py", {"q.py"}, 1, 5, 10, 500},
                                CochangeRule{1, "c.py", {"q.py", "r.py"}, 1, 5, 10, 500}})
    keep_best_rule(m.rules, r);
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> query = {"q.py", "r.py"};
  // Feeds a ready-made mapping straight to the row step, so the outcome depends on neither edges
  // nor a snapshot. The captured output is discarded.
  CochangeAnswer a = cochange_rows(f.answer(), query, m, {}, {}, std::nullopt);
  ::testing::internal::GetCapturedStderr();
  std::vector<std::string> order, qnames, sources;
  for (const CochangeRow& r : a.rows) order.push_back(r.file), qnames.push_back(r.module_qname), sources.push_back(r.source);
  EXPECT_EQ(order, (std::vector<std::string>{"a.py", "b.py", "c.py", "d.py"}));
  EXPECT_EQ(qnames, (std::vector<std::string>{"", "", "mod_c", ""}));
  EXPECT_EQ(sources, (std::vector<std::string>{"pairwise", "pairwise", "multi", "pairwise"}));
}

// A repository root with a history snapshot; `files` exist under the root.
struct SnapshotRoot {
  // Must stay declared before root, which is initialised from its path. The root is a subdirectory
  // so that a test can place a real file beside it, outside the repository.
  test_git::TempDir dir;
  fs::path root;
  SnapshotRoot() : root(dir.path / "repo") { fs::create_directories(root); }
  void files(std::initializer_list<const char*> paths) {
    for (const char* p : paths) test_git::write_file(root / p, "x = 1\n");
  }
  // Expects the newest commit first, as the time falls by one per row from 1000. Braced
  // initialisers are evaluated left to right, so the id is formatted before t-- lowers the value,
  // and both use the same number.
  void history(const std::vector<std::vector<snap::HistoryFile>>& commits) {
    std::vector<snap::HistoryCommit> rows;
    int64_t t = 1000;
    for (const auto& c : commits) rows.push_back({fmt::format("{:040x}", t), t--, c});
    auto meta = snap::write_history_snapshot(root, snap::new_history_meta(std::string(40, 'a'), 2000, std::nullopt, ""),
                                             rows, {});
    // A failed assertion leaves this method only; the calling test goes on without a snapshot.
    ASSERT_TRUE(meta) << meta.error();
  }
  std::map<graph::RepoId, std::string> roots() const { return {{1, root.string()}}; }
};

// The fourth field is the earlier path of a renamed file; it is empty here, so these rows describe
// plain edits.
std::vector<snap::HistoryFile> touch(std::vector<std::string> paths) {
  std::vector<snap::HistoryFile> out;
  for (auto& p : paths) out.push_back({std::move(p), 1, 0, std::nullopt});
  return out;
}

TEST(CochangeAnswer, MultiFileRulesFromTheSnapshot) {
  SnapshotRoot s;
  s.files({"a.py", "b.py", "x.py", "z.py"});
  // The file really exists, so "../evil.py" has to be refused for lying outside the root and not
  // for being missing.
  test_git::write_file(s.dir.path / "evil.py", "outside\n");
  std::vector<std::vector<snap::HistoryFile>> commits;
  // Newest first: old/x.py became x.py, so the older rows count it as x.py.
  commits.push_back({{"x.py", 1, 0, "old/x.py"}});
  for (int i = 0; i < 3; ++i) commits.push_back(touch({"a.py", "b.py", "old/x.py", "gone.py", "../evil.py"}));
  // Three names plus 28 fillers make 31 files, and three plus 27 make 30, one on each side of the
  // cap. y.py and the w files occur in the wide commit alone, so counting it would raise the
  // candidate number.
  std::vector<std::string> wide = {"a.py", "b.py", "y.py"}, thirty = {"a.py", "b.py", "z.py"};
  for (int i = 0; i < 28; ++i) wide.push_back(fmt::format("w{}.py", i));
  for (int i = 0; i < 27; ++i) thirty.push_back(fmt::format("t{}.py", i));
  commits.push_back(touch(wide));    // 31 files: left out
  commits.push_back(touch(thirty));  // 30 files: counted
  s.history(commits);

  SplitFixture f;
  f.node(1, NodeKind::MODULE, "x", "x.py");
  Asked r = run(f, {"a.py", "b.py", (s.dir.path / "evil.py").string()}, {}, s.roots());
  ASSERT_EQ(r.answer.rows.size(), 1u) << r.err;
  // a.py and b.py occur together in four counted commits: three edits and the 30-file one. x.py,
  // under its old name, is in three of them, hence 750. gone.py and evil.py reach the same 3 of 4
  // but get no row, while z.py stops at 1 of 4.
  EXPECT_EQ(r.answer.rows[0], (CochangeRow{"x.py", "x", {"a.py", "b.py"}, 3, 4, 750, "none", "multi",
                                           "no static link joins them (a blind spot, or coupling outside code)"}));
  // The absolute query path is no file under the root: two query files, one antecedent set;
  // x, gone, evil, z and the 27 fillers are candidates.
  EXPECT_EQ(first_line(r.err), "[cochange-suggest] query_files=3 unmapped=3 candidates=31 rows=1 unlinked=1 "
                               "source=multi antecedents=1 commits_scanned=5");

  struct Count {
    size_t files;
    uint64_t sets;
  };
  // One file gives no multi-file set and two give one. From three to eight the count is the number
  // of files plus one, which fits the whole query plus the query with one file left out: 3 + 1 = 4
  // and 8 + 1 = 9. At nine a single set remains.
  for (Count c : {Count{1, 0}, Count{2, 1}, Count{3, 4}, Count{4, 5}, Count{8, 9}, Count{9, 1}}) {
    SCOPED_TRACE(c.files);
    std::vector<std::string> query;
    for (size_t i = 0; i < c.files; ++i) query.push_back(fmt::format("t{}.py", i));
    r = run(f, query, {}, s.roots());
    EXPECT_NE(r.err.find(fmt::format(" antecedents={} commits_scanned=5\n", c.sets)), std::string::npos) << r.err;
  }
}

TEST(CochangeAnswer, SnapshotsTheReaderRefusesAreSkipped) {
  SnapshotRoot s;
  s.files({"a.py", "b.py"});
  s.history({touch({"a.py", "b.py"})});
  // Has to follow history(), which writes the snapshot: the changed commits file no longer agrees
  // with the rest of it. The reader reports this on stderr, and the answer ends as an absence
  // instead of failing.
  test_git::write_file(s.root / ".vesk/history-snapshot/commits.jsonl", "{\"c\":\"tampered\"}\n");
  SplitFixture f;
  Asked r = run(f, {"a.py", "b.py"}, {}, s.roots());
  EXPECT_NE(r.err.find("[history] snapshot incomplete"), std::string::npos) << r.err;
  ASSERT_TRUE(r.answer.absence);
  EXPECT_EQ(r.answer.absence->reason, "no_history");
}

// A git work tree with a committed history snapshot beside it, changed against HEAD.
struct WorkTree {
  test_git::TempDir dir;
  WorkTree() {
    test_git::init_repo(dir.path);
    for (const char* p : {"a.py", "b.py", "old.py"}) test_git::write_file(dir.path / p, "def f():\n    return 1\n");
    // Ignoring .vesk/ keeps the snapshot written further down from showing up as a change, so the
    // tree still equals HEAD when the test starts.
    test_git::write_file(dir.path / ".gitignore", "ign.py\n.vesk/\n");
    test_git::commit_all(dir.path, "init");
    std::vector<snap::HistoryCommit> rows;
    for (int i = 0; i < 4; ++i) rows.push_back({fmt::format("{:040x}", i + 1), 100 - i, touch({"a.py", "b.py"})});
    auto meta = snap::write_history_snapshot(dir.path, snap::new_history_meta(std::string(40, 'a'), 2000,
                                                                              std::nullopt, ""),
                                             rows, {});
    // ASSERT macros return from the enclosing function and cannot be used in a constructor, so
    // this check records the failure and carries on.
    EXPECT_TRUE(meta) << meta.error();
  }
};

TEST(CochangeAnswer, AgainstARevision) {
  WorkTree w;
  const std::string repo = w.dir.path.string();
  ::testing::internal::CaptureStderr();
  auto clean = cochange_vs_rev(repo, "HEAD", {});
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(clean) << clean.error();
  ASSERT_TRUE(clean->absence);
  EXPECT_EQ((std::tuple{clean->absence->reason, clean->absence->query, clean->absence->note}),
            (std::tuple<std::string, std::string, std::string>{"no_match", "rev HEAD",
                                                               "the working tree has no change against HEAD"}));

  test_git::write_file(w.dir.path / "a.py", "def f():\n    return 2\n");
  test_git::write_file(w.dir.path / "new.py", "def g():\n    return 1\n");
  // This file and the one under .vesk are ignored by git, so neither may appear among the changed
  // files, while the untracked new.py must.
  test_git::write_file(w.dir.path / "ign.py", "def h():\n    return 1\n");
  test_git::write_file(w.dir.path / ".vesk/overlay.toml", "# nothing\n");
  // A plain rename on disk that git is not told about: both the old and the new path count as
  // changed. old.py is no longer there to be parsed, so it ends up unmapped.
  fs::rename(w.dir.path / "old.py", w.dir.path / "moved.py");
  ::testing::internal::CaptureStderr();
  auto changed = cochange_vs_rev(repo, "HEAD", {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->query_files, (std::vector<std::string>{"a.py", "moved.py", "new.py", "old.py"}));
  EXPECT_EQ(changed->unmapped, (std::vector<std::string>{"old.py"}));
  // a.py and b.py changed together in all four commits: the churn record and the edge agree.
  ASSERT_EQ(changed->rows.size(), 1u) << err;
  EXPECT_EQ((std::tuple{changed->rows[0].file, changed->rows[0].support, changed->rows[0].antecedent_commits,
                        changed->rows[0].source}),
            (std::tuple<std::string, uint32_t, uint32_t, std::string>{"b.py", 4, 4, "pairwise"}));

  struct Bad {
    std::string repo, base, message;
  };
  const std::string file = (w.dir.path / "a.py").string();
  // The base is repeated in the message as given, so an empty one leaves a blank before the colon.
  // A file and a missing path share one message, which names the path and not the revision.
  for (const Bad& b : {Bad{repo, "-x", "not a git work tree or unknown rev -x: " + repo},
                       Bad{repo, "", "not a git work tree or unknown rev : " + repo},
                       Bad{file, "HEAD", "not a directory: " + file},
                       Bad{repo + "/missing", "HEAD", "not a directory: " + repo + "/missing"}}) {
    SCOPED_TRACE(b.message);
    auto r = cochange_vs_rev(b.repo, b.base, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), b.message);
  }
}

}  // namespace
}  // namespace vesk::engine::cochange
