/*
 * Checks the history and test snapshots kept in folders under .vesk, from single rows and files up
 * to whole folders. A snapshot is laid either by the writer or by hand, then read back. A meta
 * file holds the row counts and a hash of the row files, so a snapshot laid by hand needs that
 * hash computed from the same bytes. Parsers and writers hand back a value or an error text, while
 * the folder readers give nothing and print the reason to standard error. That is why many tests
 * run the reader inside stderr_of and compare the line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tmp_tree.hpp"
#include "vesk/code_domain/snapshots.hpp"

namespace {

using namespace vesk::code_domain;
using namespace vesk::code_domain::snapshots;
using vesk::test::TmpTree;

// Binary mode, because the tests compare exact bytes, line ends included. A file that cannot be
// opened gives an empty string and no error.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `f` with standard error captured.
template <class F>
std::string stderr_of(F&& f) {
  // Captures do not nest: googletest allows one on standard error at a time, so f must not call
  // stderr_of itself. Results of f have to leave through variables its lambda captures by
  // reference.
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// The hash runs over the buffers as if they were joined, so neither their number nor the places
// where they are cut may change it. No buffer, one empty buffer and two empty ones give the same
// value. The history reader depends on this when blame.jsonl is missing.
TEST(SnapshotFolder, DataHashIsOneStreamOverTheBuffers) {
  const std::string empty = hash_bytes("");
  EXPECT_EQ(empty, "ef46db3751d8e999");
  const std::string_view none[] = {""};
  EXPECT_EQ(data_hash({}), empty);
  const std::string_view two_empty[] = {"", ""};
  EXPECT_EQ(data_hash(two_empty), empty);
  EXPECT_EQ(data_hash(none), empty);
  // The same 48 characters, cut after 44 and after 10.
  const std::string_view a[] = {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH", "tail"};
  const std::string_view b[] = {"abcdefghij", "klmnopqrstuvwxyz0123456789ABCDEFGHtail"};
  EXPECT_EQ(data_hash(a), data_hash(b));
  EXPECT_EQ(data_hash(a).size(), 16u);
}

TEST(SnapshotFolder, FilesReadWriteAndRemove) {
  TmpTree t;
  // The error gives the file's name without its folder; the readers put the folder in their own
  // line.
  EXPECT_EQ(read_snapshot_file(t.path("meta.json")).error(), "meta.json absent");
  t.mkdir("dir.json");
  EXPECT_TRUE(read_snapshot_file(t.path("dir.json")).error().starts_with("dir.json: "));
  ASSERT_TRUE(write_atomic(t.path("a.jsonl"), "one\n"));
  // The second write must replace the first and leave no temporary file beside it.
  ASSERT_TRUE(write_atomic(t.path("a.jsonl"), "two\n"));
  EXPECT_EQ(*read_snapshot_file(t.path("a.jsonl")), "two\n");
  EXPECT_FALSE(std::filesystem::exists(t.path("a.jsonl.tmp")));
  // The parent folder is not created. The message names the .tmp path because that is the file the
  // write tries to open.
  auto bad = write_atomic(t.path("nowhere/a.jsonl"), "x");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("write " + t.path("nowhere/a.jsonl.tmp").string() + ": "));
  // A file that is already gone is no error, but a folder is refused, even an empty one.
  EXPECT_TRUE(remove_if_present(t.path("missing")));
  EXPECT_TRUE(remove_if_present(t.path("a.jsonl")));
  EXPECT_TRUE(remove_if_present(t.path("dir.json")).error().starts_with("remove "));
}

TEST(SnapshotFolder, RowReaderCountsBlankLinesAndRefusesStrictly) {
  const std::string row = R"({"c":"a","t":1,"files":[]})";
  // Two blank lines in front, one of spaces between the rows, and no line end after the last row:
  // still two rows.
  auto two = parse_commit_rows("\n\n" + row + "\n   \n" + row);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->size(), 2u);
  EXPECT_TRUE(parse_commit_rows(row + "\r\n"));
  struct Case {
    std::string bytes;
    std::string starts;
  };
  const Case cases[] = {
      {"\n\n" + row + "\n   \n{", "commits.jsonl:5: "},
      {row + " {}", "commits.jsonl:1: trailing characters"},
      {R"({"c":"a","t":1,"files":[],"x":1})", "commits.jsonl:1: unknown field `x`"},
      {R"({"c":"a","c":"b","t":1,"files":[]})", "commits.jsonl:1: duplicate field `c`"},
      {R"({"c":"a","files":[]})", "commits.jsonl:1: missing field `t`"},
      {R"({"c":"a","t":1.5,"files":[]})", "commits.jsonl:1: invalid type"},
      {R"({"c":"a","t":1,"files":[{"p":"x","a":-1,"d":0}]})", "commits.jsonl:1: invalid value"},
      {R"(["a",1])", "commits.jsonl:1: invalid length 2, expected struct HistoryCommit with 3 elements"},
      {std::string(200, '[') + std::string(200, ']'), "commits.jsonl:1: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto got = parse_commit_rows(c.bytes);
    ASSERT_FALSE(got) << c.bytes;
    EXPECT_TRUE(got.error().starts_with(c.starts)) << got.error();
  }
  // The file row stops after three values, so the old name is absent. A null count is kept apart
  // from 0 and reads as no value.
  auto arr = parse_commit_rows(R"(["a",1,[["p",null,3]]])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ((*arr)[0].files[0], (HistoryFile{"p", std::nullopt, 3, std::nullopt}));
}

TEST(HistoryStore, WritesSortedRowsAndReadsThemBack) {
  TmpTree t;
  // The commits are stored in the order given, b before a, and compare equal after reading. The
  // second file of the first commit has no counts, and the rename in the second commit has an old
  // name.
  std::vector<HistoryCommit> commits = {
      {std::string(40, 'b'), 20, {{"a\tb\xc3\xa9.txt", 1, 0, std::nullopt}, {"img.png", std::nullopt, std::nullopt, std::nullopt}}},
      {std::string(40, 'a'), 10, {{"new.js", 3, std::nullopt, std::string("old.js")}}},
  };
  // Out of order on purpose: the writer sorts blame by path, to a, a/y, b/x.
  std::vector<BlameFile> blame = {{"b/x", {{1, 2, 5}}}, {"a/y", {}}, {"a", {{1, 1, 3}}}};
  // The meta passed in knows the head, the limits and the prefix. The writer fills in the counts
  // and the hash and returns the completed meta, which the later checks use.
  auto meta = write_history_snapshot(t.root(), new_history_meta(std::string(40, 'b'), 50, "2 weeks ago", "sub/"),
                                     commits, blame);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->commits, 2u);
  EXPECT_EQ(meta->blame_files, 3u);
  const auto dir = t.path(".vesk/history-snapshot");
  // The tab is escaped and the two bytes of the accented letter are written as they are. Missing
  // counts appear as null, while from is left out when there is no old name.
  EXPECT_EQ(slurp(dir / "commits.jsonl"),
            "{\"c\":\"" + std::string(40, 'b') +
                "\",\"t\":20,\"files\":[{\"p\":\"a\\tb\xc3\xa9.txt\",\"a\":1,\"d\":0},{\"p\":\"img.png\",\"a\":null,"
                "\"d\":null}]}\n{\"c\":\"" +
                std::string(40, 'a') + "\",\"t\":10,\"files\":[{\"p\":\"new.js\",\"a\":3,\"d\":null,\"from\":\"old.js\"}]}\n");
  EXPECT_EQ(slurp(dir / "blame.jsonl"),
            "{\"p\":\"a\",\"runs\":[[1,1,3]]}\n{\"p\":\"a/y\",\"runs\":[]}\n{\"p\":\"b/x\",\"runs\":[[1,2,5]]}\n");
  EXPECT_EQ(slurp(dir / "meta.json"),
            "{\n  \"version\": 1,\n  \"generator\": \"vesk history sync\",\n  \"head\": \"" + std::string(40, 'b') +
                "\",\n  \"commits\": 2,\n  \"max_commits\": 50,\n  \"since\": \"2 weeks ago\",\n  \"relative_to\": "
                "\"sub/\",\n  \"blame_files\": 3,\n  \"data_hash\": \"" +
                meta->data_hash + "\"\n}\n");
  std::string err;
  std::optional<HistorySnapshot> back;
  err = stderr_of([&] { back = read_history_snapshot(t.root()); });
  ASSERT_TRUE(back);
  EXPECT_EQ(err, "");
  EXPECT_EQ(back->commits, commits);
  // The blame rows come back in sorted order, so they would not compare equal to the input vector.
  EXPECT_EQ(back->blame.front().p, "a");
  EXPECT_EQ(back->meta, *meta);
}

TEST(HistoryStore, ReaderRefusesWhatDoesNotMatchItsMeta) {
  TmpTree t;
  const auto dir = t.path(".vesk/history-snapshot");
  std::vector<HistoryCommit> commits = {{std::string(40, 'a'), 1, {}}};
  ASSERT_TRUE(write_history_snapshot(t.root(), new_history_meta("h", 1, std::nullopt, ""), commits, {}));
  // No blame.jsonl and a hash of the commits alone: still a snapshot.
  std::filesystem::remove(dir / "blame.jsonl");
  // The meta claims no blame files, and an empty blame buffer adds nothing to the hash, so both
  // checks hold without the file.
  EXPECT_TRUE(read_history_snapshot(t.root()));
  const std::string good_meta = slurp(dir / "meta.json");
  const std::string good_commits = slurp(dir / "commits.jsonl");
  struct Case {
    std::string meta, commits, reason;
  };
  std::string v2 = good_meta;
  // The searched text is 12 characters long and so is its replacement; the rest of the meta stays
  // as written.
  v2.replace(v2.find("\"version\": 1"), 12, "\"version\": 2");
  std::string counts = good_meta;
  // The hash covers the row files and not the meta, so a false count passes the hash check and
  // must be caught by counting.
  counts.replace(counts.find("\"commits\": 1"), 12, "\"commits\": 2");
  std::string changed = good_commits;
  // The text ends in a bracket, a brace and a line feed, so this overwrites the bracket. The row
  // is then broken JSON too, but the expected reason is the hash, which shows that it is compared
  // before rows are decoded.
  changed[changed.size() - 3] = '9';
  const Case cases[] = {
      {"", good_commits, "meta.json absent"},
      {v2, good_commits, "meta.json: version 2 (reader wants 1)"},
      {counts, good_commits, "row counts commits=1 blame_files=0 != meta commits=2 blame_files=0"},
      {good_meta, changed, "data_hash "},
  };
  for (const auto& c : cases) {
    // The meta is removed first, so the case without one does not find the file of the last round.
    std::filesystem::remove(dir / "meta.json");
    if (!c.meta.empty()) std::ofstream(dir / "meta.json", std::ios::binary) << c.meta;
    std::ofstream(dir / "commits.jsonl", std::ios::binary) << c.commits;
    std::optional<HistorySnapshot> got;
    const std::string err = stderr_of([&] { got = read_history_snapshot(t.root()); });
    EXPECT_FALSE(got);
    // rfind with position 0 looks at the start alone, so this is a prefix test. The text of the
    // hash case goes on after the part compared.
    EXPECT_EQ(err.rfind("[history] snapshot incomplete dir=" + dir.string() + " reason=" + c.reason, 0), 0u) << err;
  }
  TmpTree none;
  // A missing folder and a plain file in its place both mean that there is no snapshot, and
  // neither may print a line.
  std::string err = stderr_of([&] { EXPECT_FALSE(read_history_snapshot(none.root())); });
  none.write(".vesk/history-snapshot", "a file");
  err += stderr_of([&] { EXPECT_FALSE(read_history_snapshot(none.root())); });
  EXPECT_EQ(err, "");
}

// A test snapshot written by hand: one meta and the two row files with a matching hash.
void lay_test_snapshot(const TmpTree& t, std::string meta_template, const std::string& cases,
                       const std::string& lcov) {
  // The hash is taken over the cases and then the lcov rows, and it replaces the word HASH in the
  // meta. A template without that word is written as it is. To make the data disagree with its
  // hash, a test has to change a file after this call.
  const auto dir = t.mkdir(".vesk/test-snapshot");
  std::ofstream(dir / "cases.jsonl", std::ios::binary) << cases;
  std::ofstream(dir / "lcov.jsonl", std::ios::binary) << lcov;
  const std::string_view both[] = {cases, lcov};
  const auto at = meta_template.find("HASH");
  if (at != std::string::npos) meta_template.replace(at, 4, data_hash(both));
  std::ofstream(dir / "meta.json", std::ios::binary) << meta_template;
}

TEST(TestStore, MetaAndLcovSerialiseInTheirFixedLayout) {
  // The version is not set here and still comes out as 2. The top-level counts repeat those of the
  // newest run, seq 1, as the reader demands.
  TestsMeta m;
  m.window = 3;
  m.reports = {"a.xml"};
  m.cases_total = 1;
  m.failed = 1;
  m.runs = {{0, std::nullopt, {}, 0, 0, 0, 0, 0}, {1, std::nullopt, {"a.xml"}, 1, 1, 0, 0, 0}};
  m.data_hash = "ef46db3751d8e999";
  // An empty list stays on one line as [], while a filled one is spread over several.
  EXPECT_EQ(*serialize_tests_meta(m),
            "{\n  \"version\": 2,\n  \"window\": 3,\n  \"run\": null,\n  \"reports\": [\n    \"a.xml\"\n  ],\n"
            "  \"cases_total\": 1,\n  \"failed\": 1,\n  \"errors\": 0,\n  \"skipped\": 0,\n  \"passed\": 0,\n"
            "  \"lcov_files\": 0,\n  \"runs\": [\n    {\n      \"seq\": 0,\n      \"run\": null,\n      \"reports\": [],\n"
            "      \"cases_total\": 0,\n      \"failed\": 0,\n      \"errors\": 0,\n      \"skipped\": 0,\n"
            "      \"passed\": 0\n    },\n    {\n      \"seq\": 1,\n      \"run\": null,\n      \"reports\": [\n"
            "        \"a.xml\"\n      ],\n      \"cases_total\": 1,\n      \"failed\": 1,\n      \"errors\": 0,\n"
            "      \"skipped\": 0,\n      \"passed\": 0\n    }\n  ],\n  \"data_hash\": \"ef46db3751d8e999\"\n}\n");
  auto back = parse_tests_meta(*serialize_tests_meta(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
  LcovFileRecord a{"src/app.js", std::nullopt, {{3, 3}, {9, 1}}};
  // No lines and a relative path: lines is still written as [], whereas rel is left out of the row
  // that has none.
  LcovFileRecord b{"/r/x.js", std::string("x.js"), {}};
  const LcovFileRecord* rows[] = {&a, &b};
  EXPECT_EQ(*serialize_lcov_rows(rows),
            "{\"sf\":\"src/app.js\",\"lines\":[[3,3],[9,1]]}\n{\"sf\":\"/r/x.js\",\"rel\":\"x.js\",\"lines\":[]}\n");
  // Optional values without content are left out, while the empty name and the seq of 0 are
  // written.
  TestCaseRecord r;
  r.source = "junit";
  r.report = "r.xml";
  r.status = "failed";
  EXPECT_EQ(test_case_row(r), R"({"seq":0,"source":"junit","report":"r.xml","name":"","status":"failed"})");
}

// The capital words stand for values. v2_meta fills in all but HASH, which lay_test_snapshot
// replaces once the row files are known.
constexpr const char* kV2 =
    R"({"version":2,"window":WIN,"run":null,"reports":[],"cases_total":CT,"failed":F,"errors":0,"skipped":0,
"passed":0,"lcov_files":L,"runs":RUNS,"data_hash":"HASH"})";

std::string v2_meta(std::string_view win, std::string_view ct, std::string_view f, std::string_view l,
                    std::string_view runs) {
  std::string s = kV2;
  // Each word is replaced where it first occurs. This works because the field names are in small
  // letters and no remaining word contains F or L. The runs go in last, so their text is not
  // searched.
  for (auto [k, v] : {std::pair{"WIN", win}, {"CT", ct}, {"F", f}, {"L", l}, {"RUNS", runs}}) {
    const auto at = s.find(k);
    s.replace(at, std::string_view(k).size(), v);
  }
  return s;
}

TEST(TestStore, ReaderChecksEveryInvariantInOrder) {
  const std::string run0 = R"({"seq":0,"run":null,"reports":[],"cases_total":0,"failed":0,"errors":0,"skipped":0,"passed":0})";
  // Agrees with row1 below: one failed case in run 1. Cases break the agreement by leaving out the
  // row, the run or the matching top-level counts.
  const std::string run1f = R"({"seq":1,"run":null,"reports":[],"cases_total":1,"failed":1,"errors":0,"skipped":0,"passed":0})";
  const std::string row1 = R"({"seq":1,"source":"junit","report":"r","name":"t","status":"failed"})" "\n";
  struct Case {
    // Bytes added to cases.jsonl after the snapshot is laid, so that they are not in the hash.
    std::string meta, cases, lcov, reason, appended = {};
  };
  // The first case is valid and has no reason; the others each end at one check. Run 0 listed
  // twice gives seqs 0 and 0, which do not increase. One run exceeds a window of 0. For the
  // doubled data_hash, substr(1) drops the opening brace so that another field can go in front. A
  // skipped case may be counted in the meta but may not have a row.
  const Case cases[] = {
      {v2_meta("3", "1", "1", "0", "[" + run0 + "," + run1f + "]"), row1, "", ""},
      {R"({"version":3,"reports":[],"cases_total":0,"failed":0,"errors":0,"skipped":0,"passed":0,"lcov_files":0,"data_hash":"HASH"})",
       "", "", "meta.json: version 3 (reader wants 2 or 1)"},
      {"{\"data_hash\":\"0123456789abcdef\"," + v2_meta("3", "1", "1", "0", "[" + run1f + "]").substr(1), row1,
       "", "meta.json: duplicate field `data_hash`"},
      // Changed after the meta was written: the hash is checked before the bad row is decoded.
      {v2_meta("3", "1", "1", "0", "[" + run1f + "]"), row1, "", "data_hash ", "x\n"},
      {v2_meta("3", "0", "0", "0", "[]"), "", "", "meta.json: no run"},
      {v2_meta("0", "0", "0", "0", "[" + run0 + "]"), "", "", "meta.json: 1 runs exceed the window of 0"},
      {v2_meta("3", "0", "0", "0", "[" + run0 + "," + run0 + "]"), "", "", "meta.json: run seqs are not increasing"},
      {v2_meta("3", "1", "1", "0", "[" + run1f + "]"),
       R"({"seq":1,"source":"junit","report":"r","name":"t\"q","status":"skipped"})" "\n", "",
       R"(cases.jsonl: case "t\"q" has status "skipped")"},
      {v2_meta("3", "1", "1", "0", "[" + run1f + "]"), "", "",
       "run 1 row counts failed=0 errors=0 cases_total=0 != meta failed=1 errors=0 cases_total=1"},
      {v2_meta("3", "0", "0", "0", "[" + run0 + "]"), row1, "", "cases.jsonl: rows of run 1, which meta.json does not list"},
      {v2_meta("3", "1", "1", "0", "[" + run0 + "]"), "", "",
       "meta.json: the top-level fields are not the newest run's (seq 0)"},
      {v2_meta("3", "0", "0", "2", "[" + run0 + "]"), "", "{\"sf\":\"a\",\"lines\":[]}\n", "lcov rows 1 != meta lcov_files=2"},
      {v2_meta("3", "0", "0", "0", "[" + run0 + "]") + "x", "", "", "meta.json: "},
  };
  for (const auto& c : cases) {
    // A new tree for each case, so no file of an earlier one is left in the folder.
    TmpTree t;
    lay_test_snapshot(t, c.meta, c.cases, c.lcov);
    if (!c.appended.empty())
      std::ofstream(t.path(".vesk/test-snapshot/cases.jsonl"), std::ios::app | std::ios::binary) << c.appended;
    std::optional<TestSnapshot> got;
    const std::string err = stderr_of([&] { got = read_test_snapshot(t.root()); });
    if (c.reason.empty()) {
      EXPECT_TRUE(got) << err;
      continue;
    }
    EXPECT_FALSE(got) << c.reason;
    const std::string want =
        "[tests] snapshot incomplete dir=" + t.path(".vesk/test-snapshot").string() + " reason=" + c.reason;
    EXPECT_EQ(err.rfind(want, 0), 0u) << err;
  }
}

// A folder the ingest made before its first snapshot holds none of the three files: that is
// no snapshot, and nothing is said; a folder holding any of them lacks the others.
TEST(TestStore, AFolderWithoutSnapshotFilesIsNoSnapshotAndSaysNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // laid empty in the folder
    const char* reason;              // "" when nothing is said
  };
  // The temporary file does not count as a snapshot file. Row files without a meta do, and since
  // the meta is read first, its absence is the reason given.
  const Case kCases[] = {
      {"empty folder", {}, ""},
      {"only the ingest's temporary file", {"meta.json.tmp"}, ""},
      {"rows without meta", {"cases.jsonl", "lcov.jsonl"}, "meta.json absent"},
      {"lcov without meta", {"lcov.jsonl"}, "meta.json absent"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TmpTree t;
    const auto dir = t.mkdir(".vesk/test-snapshot");
    for (const char* f : c.files) std::ofstream(dir / f, std::ios::binary) << "";
    std::optional<TestSnapshot> got;
    const std::string err = stderr_of([&] { got = read_test_snapshot(t.root()); });
    EXPECT_FALSE(got);
    if (*c.reason == 0) {
      EXPECT_EQ(err, "");
    } else {
      // The whole output is compared, line end included, so a second message would fail the test.
      EXPECT_EQ(err, "[tests] snapshot incomplete dir=" + dir.string() + " reason=" + c.reason + "\n");
    }
  }
}

TEST(TestStore, ArrayFormsNameTheFirstMissingRequiredValue) {
  struct Case {
    std::string line, error;
  };
  // The length in the error is the position of the first required value that is missing, not the
  // number of values given. ["a"] has one value, but rel at position 1 may be absent, so the error
  // names 2, where lines belongs.
  const Case cases[] = {
      {R"([])", "lcov.jsonl:1: invalid length 0, expected struct LcovFileRecord with 3 elements"},
      {R"(["a"])", "lcov.jsonl:1: invalid length 2, expected struct LcovFileRecord with 3 elements"},
      {R"(["a",null,[[1,2]],4])", "lcov.jsonl:1: invalid length 4, expected struct LcovFileRecord with 3 elements"},
      {R"(["a",null,[[1,2,3]]])", "lcov.jsonl:1: invalid length 3"},
      {R"(["a",null,[[1,-2]]])", "lcov.jsonl:1: invalid value"},
  };
  for (const auto& c : cases) {
    auto got = parse_lcov_rows(c.line);
    ASSERT_FALSE(got) << c.line;
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
  // The same rule on twelve values: after [0,"junit","r"] positions 3 and 4 are optional and the
  // name at 5 is missing. With the name given, 6 and 7 are optional and the status at 8 is
  // missing. An object may leave out seq but not set it to null.
  const Case case_rows[] = {
      {R"([0])", "cases.jsonl:1: invalid length 1, expected struct TestCaseRecord with 12 elements"},
      {R"([0,"junit","r"])", "cases.jsonl:1: invalid length 5, expected struct TestCaseRecord with 12 elements"},
      {R"([0,"junit","r",null,null,"n"])", "cases.jsonl:1: invalid length 8, expected struct TestCaseRecord with 12 elements"},
      {R"({"seq":null,"source":"junit","report":"r","name":"n","status":"failed"})", "cases.jsonl:1: invalid type: null"},
  };
  for (const auto& c : case_rows) {
    auto got = parse_case_rows(c.line);
    ASSERT_FALSE(got) << c.line;
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
  // Nine of the twelve values are enough, since the row reaches the status and the last three may
  // be left out.
  auto short_form = parse_case_rows(R"([3,"junit","r",null,null,"n",null,null,"error"])");
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_EQ(short_form->front().seq, 3u);
  EXPECT_EQ(short_form->front().status, "error");
}

TEST(TestStore, VersionOneReadsAsOneRunNumberedZero) {
  TmpTree t;
  const std::string row = R"({"source":"junit","report":"r","name":"t","status":"error"})" "\n";
  // The runs list of a version 1 meta must be ignored, so its seq 9 does not appear. The single
  // run is built from the top-level fields instead. The row has no seq and falls to 0, the number
  // of that run. The total of 3 is one error, one skipped and one passed, and the error alone has
  // a row.
  lay_test_snapshot(t,
                    R"({"version":1,"run":"ci-7","reports":["r"],"cases_total":3,"failed":0,"errors":1,"skipped":1,
"passed":1,"lcov_files":0,"runs":[{"seq":9,"reports":[],"cases_total":0,"failed":0,"errors":0,"skipped":0,"passed":0}],
"data_hash":"HASH"})",
                    row, "");
  auto got = read_test_snapshot(t.root());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->meta.window, 1u);
  ASSERT_EQ(got->meta.runs.size(), 1u);
  EXPECT_EQ(got->meta.runs[0], (TestRun{0, "ci-7", {"r"}, 3, 0, 1, 1, 1}));
  EXPECT_EQ(got->cases.size(), 1u);
}

}  // namespace

namespace {

TEST(SnapshotFolder, LinksOutOfTheRepositoryAreNeitherWrittenNorRead) {
  TmpTree outside, repo;
  outside.mkdir("history-snapshot");
  // The link leads to a folder that already holds history-snapshot, so a writer that followed it
  // would succeed. The check for an empty folder shows that nothing was written through it.
  repo.link(".vesk", outside.root());
  auto w = write_history_snapshot(repo.root(), new_history_meta("h", 1, std::nullopt, ""), {}, {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "create " + repo.path(".vesk").string() + ": is a symbolic link");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path("history-snapshot")));
  // A snapshot laid out through the link is not read either, and a line says so.
  ASSERT_TRUE(write_history_snapshot(outside.path("r"), new_history_meta("h", 1, std::nullopt, ""), {}, {}));
  TmpTree linked;
  linked.link(".vesk", outside.path("r/.vesk"));
  std::string err = stderr_of([&] { EXPECT_FALSE(read_history_snapshot(linked.root())); });
  EXPECT_EQ(err, "[snapshots] refused " + linked.path(".vesk").string() + ": a link, not a folder\n");
  TmpTree inner;
  inner.mkdir(".vesk");
  // The link is now one level down, at the snapshot folder itself.
  inner.link(".vesk/test-snapshot", outside.root());
  EXPECT_EQ(create_snapshot_dir(inner.root(), "test-snapshot").error(),
            "create " + inner.path(".vesk/test-snapshot").string() + ": is a symbolic link");
  inner.mkdir(".vesk/history-snapshot");
  // Here both folders are real and the meta file is the link. The reader then gives its usual
  // incomplete line, not the refusal of a folder.
  inner.link(".vesk/history-snapshot/meta.json", outside.path("r/.vesk/history-snapshot/meta.json"));
  err = stderr_of([&] { EXPECT_FALSE(read_history_snapshot(inner.root())); });
  EXPECT_NE(err.find("reason=meta.json: a link, not a regular file\n"), std::string::npos) << err;
  // A FIFO in place of the file is named for what it is, and never waited on.
  std::filesystem::remove(inner.path(".vesk/history-snapshot/meta.json"));
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a reader that
  // opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(inner.path(".vesk/history-snapshot/meta.json").c_str(), 0600), 0);
  err = stderr_of([&] { EXPECT_FALSE(read_history_snapshot(inner.root())); });
  EXPECT_NE(err.find("reason=meta.json: not a regular file\n"), std::string::npos) << err;
}

}  // namespace

// Rows as the writer lays them out must read back equal, and text close to that layout must still
// be refused. The refused lines keep the general shape but break one detail each: a leading zero,
// a count above 32 bits, a form feed, which is no JSON whitespace, a trailing comma, text after
// the object, a repeated field, and a raw control character in a string.
TEST(TestStore, LcovRowsInTheWritersLayoutReadAsTheStrictReaderReadsThem) {
  // The values sit at the edges: a count of 0, the largest 32-bit number, a row without lines,
  // letters of two bytes, and a quote and a backslash that have to be escaped and read back.
  std::vector<LcovFileRecord> rows = {{"/ci/src/a.js", "src/a.js", {{1, 0}, {2, 4294967295u}}},
                                      {"b.js", std::nullopt, {}},
                                      {"d\xC3\xA9j\xC3\xA0.js", "q\"uote\\d", {{7, 1}}}};
  // The serialiser takes pointers into rows, so rows must not grow or move until it has returned.
  std::vector<const LcovFileRecord*> ptrs;
  for (const auto& r : rows) ptrs.push_back(&r);
  auto text = serialize_lcov_rows(ptrs);
  ASSERT_TRUE(text);
  // The text already ends in a line feed, so the added characters form a blank line with a
  // carriage return, which must not become a row.
  auto back = parse_lcov_rows(*text + " \r\n");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, rows);
  // What the strict reader refuses stays refused, whichever reader saw the line first.
  for (std::string_view bad : {R"({"sf":"a","lines":[[01,2]]})", R"({"sf":"a","lines":[[1,4294967296]]})",
                               "{\"sf\":\"a\",\"lines\":[]}\f", R"({"sf":"a","lines":[[1,2],]})",
                               R"({"sf":"a","lines":[]}x)", R"({"sf":"a","rel":"b","lines":[],"rel":"c"})",
                               "{\"sf\":\"a\x01\",\"lines\":[]}"})
    EXPECT_FALSE(parse_lcov_rows(bad)) << bad;
}
