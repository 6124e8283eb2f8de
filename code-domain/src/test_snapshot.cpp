// The test snapshot store: its record codecs, the meta and lcov serialisers, the verifier of
// a decoded folder and the reader that hands over a folder only when every check holds.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "snapshot_json.hpp"
#include "snapshot_rows.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain::snapshots {

namespace fs = std::filesystem;

namespace {

namespace J = vesk::json;
using sj::Json;

// Slot order matters: the decoders address members by position, so slot 11 here is data_hash and
// decode_tests_meta reads it as (*m)[11]. A name moved or inserted in one of these tables shifts
// the indices in its decoder too.
constexpr std::string_view kTestsMetaFields[] = {"version", "window", "run", "reports", "cases_total", "failed",
                                                 "errors", "skipped", "passed", "lcov_files", "runs", "data_hash"};
constexpr std::string_view kRunFields[] = {"seq", "run", "reports", "cases_total", "failed", "errors", "skipped",
                                           "passed"};
constexpr std::string_view kCaseFields[] = {"seq", "source", "report", "suite", "classname", "name",
                                            "file", "line", "status", "message", "trace", "redacted"};
constexpr std::string_view kLcovFields[] = {"sf", "rel", "lines"};
// Slots a case row cannot lack: source, report, name and status. decode_case loops over this same
// array before it dereferences them, so a slot dropped here would let a null pointer through.
constexpr size_t kCaseRequired[] = {1, 2, 5, 8};
constexpr size_t kLcovRequired[] = {0, 2};
const sj::RecordShape kTestsMetaShape{"struct TestsMeta", kTestsMetaFields, 12};
const sj::RecordShape kRunShape{"struct TestRun", kRunFields, 8};
const sj::RecordShape kCaseShape{"struct TestCaseRecord", kCaseFields, 9, kCaseRequired};
const sj::RecordShape kLcovShape{"struct LcovFileRecord", kLcovFields, 3, kLcovRequired};

// A missing member (null pointer) and an explicit JSON null both give an empty optional; a value
// that get_text refuses is still an error and is not treated as absent.
sj::Got<std::optional<std::string>> nullable_text(const Json* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto x = sj::get_text(*v);
  if (!x) return std::unexpected(x.error());
  return std::optional<std::string>(std::move(*x));
}

sj::Got<std::vector<std::string>> texts(const Json& v) {
  if (!v.is_array()) return std::unexpected("invalid type: expected a sequence of strings");
  std::vector<std::string> out;
  for (const Json& x : v) {
    auto s = sj::get_text(x);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

// The limit passed to get_u64 is what keeps the narrowing cast from losing bits.
sj::Got<uint32_t> u32(const Json& v) {
  auto x = sj::get_u64(v, UINT32_MAX);
  if (!x) return std::unexpected(x.error());
  return static_cast<uint32_t>(*x);
}

sj::Got<uint64_t> u64(const Json& v) { return sj::get_u64(v, UINT64_MAX); }

sj::Got<TestRun> decode_run(const Json& v) {
  auto m = sj::members(v, kRunShape);
  if (!m) return std::unexpected(m.error());
  // Only slot 1, run, may be missing, since nullable_text takes a null pointer. The other slots
  // are dereferenced below and must be checked first.
  for (size_t i = 0; i < 8; ++i)
    if (i != 1) SNAP_REQUIRE((*m), i, kRunShape);
  TestRun r;
  SNAP_TRY(r.seq, u32(*(*m)[0]));
  SNAP_TRY(r.run, nullable_text((*m)[1]));
  SNAP_TRY(r.reports, texts(*(*m)[2]));
  SNAP_TRY(r.cases_total, u64(*(*m)[3]));
  SNAP_TRY(r.failed, u64(*(*m)[4]));
  SNAP_TRY(r.errors, u64(*(*m)[5]));
  SNAP_TRY(r.skipped, u64(*(*m)[6]));
  SNAP_TRY(r.passed, u64(*(*m)[7]));
  return r;
}

sj::Got<TestsMeta> decode_tests_meta(const Json& v) {
  auto m = sj::members(v, kTestsMetaShape);
  if (!m) return std::unexpected(m.error());
  // The slots left out are window, run and runs. They are optional here because read_test_snapshot
  // fills window and runs itself for version 1; the listed ones are dereferenced without a further
  // check.
  for (size_t i : {0, 3, 4, 5, 6, 7, 8, 9, 11}) SNAP_REQUIRE((*m), i, kTestsMetaShape);
  TestsMeta t;
  SNAP_TRY(t.version, u32(*(*m)[0]));
  if ((*m)[1]) SNAP_TRY(t.window, u64(*(*m)[1]));
  SNAP_TRY(t.run, nullable_text((*m)[2]));
  SNAP_TRY(t.reports, texts(*(*m)[3]));
  SNAP_TRY(t.cases_total, u64(*(*m)[4]));
  SNAP_TRY(t.failed, u64(*(*m)[5]));
  SNAP_TRY(t.errors, u64(*(*m)[6]));
  SNAP_TRY(t.skipped, u64(*(*m)[7]));
  SNAP_TRY(t.passed, u64(*(*m)[8]));
  SNAP_TRY(t.lcov_files, u64(*(*m)[9]));
  // Without this member the runs stay empty, which verify_test_snapshot later refuses unless the
  // version 1 path has put a run in.
  if (const Json* runs = (*m)[10]) {
    if (!runs->is_array()) return std::unexpected("invalid type: expected a sequence of struct TestRun");
    for (const Json& r : *runs) {
      auto got = decode_run(r);
      if (!got) return std::unexpected(got.error());
      t.runs.push_back(std::move(*got));
    }
  }
  SNAP_TRY(t.data_hash, sj::get_text(*(*m)[11]));
  return t;
}

sj::Got<TestCaseRecord> decode_case(const Json& v) {
  auto m = sj::members(v, kCaseShape);
  if (!m) return std::unexpected(m.error());
  for (size_t i : kCaseRequired) SNAP_REQUIRE((*m), i, kCaseShape);
  TestCaseRecord r;
  // A row without seq keeps the record's default. An explicit null is handed to u32 here, whereas
  // for line below null means the same as missing.
  if ((*m)[0]) SNAP_TRY(r.seq, u32(*(*m)[0]));
  SNAP_TRY(r.source, sj::get_text(*(*m)[1]));
  SNAP_TRY(r.report, sj::get_text(*(*m)[2]));
  SNAP_TRY(r.suite, nullable_text((*m)[3]));
  SNAP_TRY(r.classname, nullable_text((*m)[4]));
  SNAP_TRY(r.name, sj::get_text(*(*m)[5]));
  SNAP_TRY(r.file, nullable_text((*m)[6]));
  if ((*m)[7] && !(*m)[7]->is_null()) SNAP_TRY(r.line, u32(*(*m)[7]));
  SNAP_TRY(r.status, sj::get_text(*(*m)[8]));
  SNAP_TRY(r.message, nullable_text((*m)[9]));
  SNAP_TRY(r.trace, nullable_text((*m)[10]));
  if ((*m)[11]) SNAP_TRY(r.redacted, sj::get_bool(*(*m)[11]));
  return r;
}

sj::Got<LcovFileRecord> decode_lcov(const Json& v) {
  auto m = sj::members(v, kLcovShape);
  if (!m) return std::unexpected(m.error());
  SNAP_REQUIRE((*m), 0, kLcovShape);
  SNAP_REQUIRE((*m), 2, kLcovShape);
  LcovFileRecord r;
  SNAP_TRY(r.sf, sj::get_text(*(*m)[0]));
  SNAP_TRY(r.rel, nullable_text((*m)[1]));
  const Json& lines = *(*m)[2];
  if (!lines.is_array()) return std::unexpected("invalid type: expected a sequence of pairs");
  for (const Json& p : lines) {
    if (!p.is_array() || p.size() != 2)
      return std::unexpected(fmt::format("invalid length {}, expected a pair", p.is_array() ? p.size() : 0));
    std::array<uint32_t, 2> pair{};
    SNAP_TRY(pair[0], u32(p[0]));
    SNAP_TRY(pair[1], u32(p[1]));
    r.lines.push_back(pair);
  }
  return r;
}

// The writer's compact layout, {"sf":..,"rel":..,"lines":[[l,h],..]} with printable ASCII
// texts free of escapes and plain decimal numbers: read in one pass. Anything else, valid or
// not, is left to the strict reader.
std::optional<LcovFileRecord> quick_lcov(std::string_view line) {
  // One cursor is shared by the three lambdas. A take that does not match leaves it where it was,
  // so an optional part can be tried and the next literal then tested at the same place.
  size_t i = 0;
  auto take = [&](std::string_view lit) {
    if (line.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  };
  // Starts after the opening quote, which the preceding literal has consumed, and steps past the
  // closing one. Giving up on a backslash or a byte outside printable ASCII means no unescaping or
  // UTF-8 check is needed here.
  auto text = [&]() -> std::optional<std::string> {
    const size_t start = i;
    while (i < line.size() && line[i] != '"') {
      const auto c = uint8_t(line[i]);
      if (c < 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
      ++i;
    }
    if (i == line.size()) return std::nullopt;
    return std::string(line.substr(start, i++ - start));
  };
  auto number = [&]() -> std::optional<uint32_t> {
    const size_t start = i;
    // The digit loop stops after 11, so the sum stays below 10^11 and cannot overflow 64 bits.
    // Eleven digits are then refused by count, 4294967296 by value and 07 for its leading zero,
    // while a lone 0 passes.
    uint64_t v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - start < 11) v = v * 10 + uint64_t(line[i++] - '0');
    const size_t n = i - start;
    if (n == 0 || n > 10 || (n > 1 && line[start] == '0') || v > UINT32_MAX) return std::nullopt;
    return uint32_t(v);
  };
  LcovFileRecord r;
  if (!take("{\"sf\":\"")) return std::nullopt;
  auto sf = text();
  if (!sf) return std::nullopt;
  r.sf = std::move(*sf);
  // An explicit null for rel does not match this literal, nor the lines literal after it, so such
  // a row goes to the strict reader.
  if (take(",\"rel\":\"")) {
    auto rel = text();
    if (!rel) return std::nullopt;
    r.rel = std::move(*rel);
  }
  if (!take(",\"lines\":[")) return std::nullopt;
  // An immediate bracket is the empty list. Otherwise each comma must be followed by another pair,
  // so a trailing comma ends the quick read.
  if (!take("]")) {
    do {
      if (!take("[")) return std::nullopt;
      auto l = number();
      if (!l || !take(",")) return std::nullopt;
      auto h = number();
      if (!h || !take("]")) return std::nullopt;
      r.lines.push_back({*l, *h});
    } while (take(","));
    if (!take("]")) return std::nullopt;
  }
  if (!take("}")) return std::nullopt;
  for (; i < line.size(); ++i)  // JSON white space only: the row reader's blank set is wider
    if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r') return std::nullopt;
  return r;
}

// Writes no indent before the opening bracket and no newline after the closing one, because the
// caller has just written the key and adds the comma itself. With an indent of two spaces the
// items stand at four.
void pretty_texts(std::string& out, std::string_view indent, const std::vector<std::string>& xs) {
  if (xs.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < xs.size(); ++i)
    out += fmt::format("{}  {}{}\n", indent, J::quote(xs[i]), i + 1 < xs.size() ? "," : "");
  out += indent;
  out += ']';
}

std::string opt_quote(const std::optional<std::string>& s) { return s ? J::quote(*s) : std::string("null"); }

}  // namespace

// Serves two ends: it builds the single run of a version 1 snapshot, and it gives
// verify_test_snapshot the value the newest run must equal. The initialiser is positional, so it
// follows the member order of TestRun.
TestRun top_level_run(const TestsMeta& m, uint32_t seq) {
  return TestRun{seq, m.run, m.reports, m.cases_total, m.failed, m.errors, m.skipped, m.passed};
}

// Sorts by rel where there is one and by sf otherwise, so both kinds mix in one order: sf "/w/z.c"
// with rel "a.c" comes before a bare sf "b.c". Equal keys fall back to sf, which keeps the order
// independent of the input for differing sf values.
bool lcov_row_less(const LcovFileRecord& a, const LcovFileRecord& b) {
  const std::string& ka = a.rel ? *a.rel : a.sf;
  const std::string& kb = b.rel ? *b.rel : b.sf;
  if (ka != kb) return ka < kb;
  return a.sf < b.sf;
}

// Unset optionals and a false redacted are left out rather than written as null or false, and
// decode_case accepts those gaps. No newline is added, unlike in serialize_lcov_rows.
std::string test_case_row(const TestCaseRecord& r) {
  J::Writer w;
  w.begin_object().field("seq", static_cast<uint64_t>(r.seq)).field("source", r.source).field("report", r.report);
  if (r.suite) w.field("suite", *r.suite);
  if (r.classname) w.field("classname", *r.classname);
  w.field("name", r.name);
  if (r.file) w.field("file", *r.file);
  if (r.line) w.field("line", static_cast<uint64_t>(*r.line));
  w.field("status", r.status);
  if (r.message) w.field("message", *r.message);
  if (r.trace) w.field("trace", *r.trace);
  if (r.redacted) w.field("redacted", true);
  w.end_object();
  return w.take();
}

// The layout is spelled out by hand, so field order and spacing are fixed by these format strings.
// An unset run is written as null, and empty lists as [].
Result<std::string> serialize_tests_meta(const TestsMeta& m) {
  std::string out;
  out.reserve(128);
  out += "{\n";
  out += fmt::format("  \"version\": {},\n  \"window\": {},\n  \"run\": {},\n  \"reports\": ", m.version, m.window,
                     opt_quote(m.run));
  pretty_texts(out, "  ", m.reports);
  out += fmt::format(",\n  \"cases_total\": {},\n  \"failed\": {},\n  \"errors\": {},\n  \"skipped\": {},\n"
                     "  \"passed\": {},\n  \"lcov_files\": {},\n  \"runs\": ",
                     m.cases_total, m.failed, m.errors, m.skipped, m.passed, m.lcov_files);
  if (m.runs.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < m.runs.size(); ++i) {
      const TestRun& r = m.runs[i];
      out += fmt::format("    {{\n      \"seq\": {},\n      \"run\": {},\n      \"reports\": ", r.seq, opt_quote(r.run));
      pretty_texts(out, "      ", r.reports);
      out += fmt::format(",\n      \"cases_total\": {},\n      \"failed\": {},\n      \"errors\": {},\n"
                         "      \"skipped\": {},\n      \"passed\": {}\n    }}{}\n",
                         r.cases_total, r.failed, r.errors, r.skipped, r.passed, i + 1 < m.runs.size() ? "," : "");
    }
    out += "  ]";
  }
  out += fmt::format(",\n  \"data_hash\": {}\n}}\n", J::quote(m.data_hash));
  return out;
}

// Rows are written in the order given, with no sorting here, and the pointers must not be null.
// The field order and compact spacing are what quick_lcov matches literally; another layout would
// send the rows to the strict reader.
Result<std::string> serialize_lcov_rows(std::span<const LcovFileRecord* const> rows) {
  std::string out;
  for (const LcovFileRecord* r : rows) {
    J::Writer w;
    w.begin_object().field("sf", r->sf);
    if (r->rel) w.field("rel", *r->rel);
    w.key("lines").begin_array();
    for (const auto& [line, hits] : r->lines)
      w.begin_array().value(static_cast<uint64_t>(line)).value(static_cast<uint64_t>(hits)).end_array();
    w.end_array().end_object();
    out += w.str();
    out += '\n';
  }
  return out;
}

Result<std::vector<TestCaseRecord>> parse_case_rows(std::string_view bytes) {
  return rows::parse_rows<TestCaseRecord>("cases.jsonl", bytes, decode_case);
}

// Both readers are handed over, so a row that quick_lcov accepts must give the same record as
// decode_lcov would.
Result<std::vector<LcovFileRecord>> parse_lcov_rows(std::string_view bytes) {
  return rows::parse_rows<LcovFileRecord>("lcov.jsonl", bytes, decode_lcov, quick_lcov);
}

// Success means only that the JSON has the right shape. The version, the hash and the agreement
// between counts are checked in read_test_snapshot.
Result<TestsMeta> parse_tests_meta(std::string_view bytes) {
  auto v = sj::parse_strict(bytes);
  if (!v) return std::unexpected(v.error());
  return decode_tests_meta(*v);
}

// Returns the first reason found, or nothing when all checks hold. A version 1 meta must have its
// window and run filled in beforehand.
std::optional<std::string> verify_test_snapshot(const TestsMeta& m, std::span<const TestCaseRecord> cases) {
  // Also guards the call to back() further down.
  if (m.runs.empty()) return std::string("meta.json: no run");
  if (m.runs.size() > m.window)
    return fmt::format("meta.json: {} runs exceed the window of {}", m.runs.size(), m.window);
  // Strictly increasing seqs rule out duplicates, which matters because the tally entry of a run
  // is erased once used, and they make the last run the newest.
  for (size_t i = 1; i < m.runs.size(); ++i)
    if (m.runs[i - 1].seq >= m.runs[i].seq) return std::string("meta.json: run seqs are not increasing");
  // Maps a run's seq to its failed and error rows. Only those two statuses may appear as rows;
  // passed and skipped cases exist just as counts in the meta.
  std::map<uint32_t, std::pair<uint64_t, uint64_t>> tally;
  for (const auto& c : cases) {
    if (c.status == "failed") ++tally[c.seq].first;
    else if (c.status == "error") ++tally[c.seq].second;
    else return fmt::format("cases.jsonl: case {} has status {}", quoted_text(c.name), quoted_text(c.status));
  }
  for (const auto& r : m.runs) {
    std::pair<uint64_t, uint64_t> got{0, 0};
    if (auto it = tally.find(r.seq); it != tally.end()) {
      got = it->second;
      tally.erase(it);
    }
    // For example, 2 failed rows and 1 error row with skipped 3 and passed 10 make 16, which
    // cases_total must equal.
    const uint64_t total = got.first + got.second + r.skipped + r.passed;
    if (got.first != r.failed || got.second != r.errors || total != r.cases_total)
      return fmt::format("run {} row counts failed={} errors={} cases_total={} != meta failed={} errors={} cases_total={}",
                         r.seq, got.first, got.second, total, r.failed, r.errors, r.cases_total);
  }
  // Matched entries were erased above, so what remains belongs to seqs the meta lacks; the ordered
  // map names the lowest one.
  if (!tally.empty())
    return fmt::format("cases.jsonl: rows of run {}, which {} does not list", tally.begin()->first, "meta.json");
  // The seq is copied from the last run, so the comparison really tests the other seven fields.
  const TestRun& last = m.runs.back();
  if (!(last == top_level_run(m, last.seq)))
    return fmt::format("meta.json: the top-level fields are not the newest run's (seq {})", last.seq);
  return std::nullopt;
}

std::optional<TestSnapshot> read_test_snapshot(const fs::path& root) {
  const fs::path dir = snapshot_dir(root, "test-snapshot");
  if (!rows::is_snapshot_dir(root, "test-snapshot")) return std::nullopt;
  auto fail = [&](std::string_view reason) {
    rows::incomplete("tests", dir, reason);
    return std::nullopt;
  };
  // The ingest makes the folder (and takes its lock) before the first snapshot is written: a
  // folder without any of the three files holds no snapshot yet, which is no damage.
  const auto absent = [&](const char* name) {
    // With lstat a dangling link counts as present, and so does a failure other than ENOENT. Such
    // a folder goes on to the reads below instead of passing as empty.
    struct stat st{};
    return ::lstat((dir / name).c_str(), &st) != 0 && errno == ENOENT;
  };
  if (absent("meta.json") && absent("cases.jsonl") && absent("lcov.jsonl")) return std::nullopt;
  auto meta_bytes = read_snapshot_file(dir / "meta.json");
  if (!meta_bytes) return fail(meta_bytes.error());
  auto meta = parse_tests_meta(*meta_bytes);
  if (!meta) return fail("meta.json: " + meta.error());
  if (meta->version != 1 && meta->version != 2)
    return fail(fmt::format("meta.json: version {} (reader wants {} or {})", meta->version, 2, 1));
  auto case_bytes = read_snapshot_file(dir / "cases.jsonl");
  if (!case_bytes) return fail(case_bytes.error());
  auto lcov_bytes = read_snapshot_file(dir / "lcov.jsonl");
  if (!lcov_bytes) return fail(lcov_bytes.error());
  // The hash covers the cases first and then the lcov rows, so this order is part of the format.
  // It is taken over the raw bytes before any row is parsed, so a changed file is reported as a
  // mismatch rather than as a parse error.
  const std::string_view both[] = {*case_bytes, *lcov_bytes};
  const std::string hash = data_hash(both);
  if (hash != meta->data_hash) return fail(fmt::format("data_hash {} != meta {}", hash, meta->data_hash));
  auto cases = parse_case_rows(*case_bytes);
  if (!cases) return fail(cases.error());
  auto lcov = parse_lcov_rows(*lcov_bytes);
  if (!lcov) return fail(lcov.error());
  // Must run before the verifier, which refuses an empty run list. Whatever window or runs the
  // file held is overwritten, and each case row must have seq 0 to be matched with the run made
  // here.
  if (meta->version == 1) {
    meta->window = 1;
    meta->runs = {top_level_run(*meta, 0)};
  }
  if (auto broken = verify_test_snapshot(*meta, *cases)) return fail(*broken);
  if (lcov->size() != meta->lcov_files)
    return fail(fmt::format("lcov rows {} != meta lcov_files={}", lcov->size(), meta->lcov_files));
  // Runs on every case, whatever its redacted flag says, and after the hash check, which needs the
  // bytes as stored.
  for (auto& c : *cases) redact_test_case(c);
  return TestSnapshot{std::move(*meta), std::move(*cases), std::move(*lcov)};
}

}  // namespace vesk::code_domain::snapshots
