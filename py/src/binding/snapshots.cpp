// The snapshot writers from Python: history_sync and tests_ingest. The engine prints their
// summary lines; this layer builds the options, raises ValueError with the engine's text and
// returns the summary as a dict with its keys in order.
#include <nlohmann/json.hpp>

#include "binding/callables.hpp"
#include "vesk/snapshots/history.hpp"
#include "vesk/snapshots/tests.hpp"

namespace vesk::py {
namespace {

using enum Conv;
using nlohmann::ordered_json;

// Runs the two snapshot writers for Python and reports what they wrote. Both functions follow one
// path: convert_args fills a Values array, the values are copied by position into an options
// struct, the engine does the work, and its summary is rebuilt as ordered JSON that json_object
// turns into a Python object. A failed conversion returns before the engine is called, and an
// engine failure becomes a ValueError. The Param rows fix the positions, so reordering a row means
// renumbering the v[i] reads.
constexpr Param kHistorySync[] = {{"repo_path", Path},
                                  {"max_commits", U64, "2000"},
                                  {"since", OptText, "None"},
                                  {"blame", Bool, "False"},
                                  {"blame_max_files", U64, "300"}};
constexpr Sig kHistorySyncSig{"history_sync", kHistorySync};
constexpr Param kTestsIngest[] = {{"repo_path", Path},        {"junit", OptPaths, "None"},
                                  {"logs", OptPaths, "None"}, {"lcov", OptPaths, "None"},
                                  {"run", OptText, "None"},   {"window", U64, "10"},
                                  {"reset", Bool, "False"}};
constexpr Sig kTestsIngestSig{"tests_ingest", kTestsIngest};

// Dumps without indentation and swaps invalid UTF-8 for the replacement character. With the
// default handler, one stray byte in a path or message would make dump throw.
PyObject* json_object(const ordered_json& j) {
  return to_object(Result<std::string>(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// An argument that was not given becomes an empty list, so the engine options need no separate
// unset state.
std::vector<std::filesystem::path> paths_of(const Value& v) {
  return v.given ? std::vector<std::filesystem::path>(v.texts.begin(), v.texts.end())
                 : std::vector<std::filesystem::path>{};
}

PyObject* history_sync(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kHistorySyncSig, args, n, kw, v)) return nullptr;
  snapshots::history::HistorySyncOptions o;
  // The defaults stand twice, as text in the Param row and as the fallback here (2000 commits, 300
  // blame files), and have to be changed together.
  o.max_commits = u64_or(v[1], 2000);
  o.since = opt_text(v[2]);
  o.blame = bool_or(v[3], false);
  o.blame_max_files = u64_or(v[4], 300);
  o.surface = std::string(kSurface);
  auto s = snapshots::history::sync(v[0].text, o);
  if (!s) return raise_message(PyExc_ValueError, s.error());
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // result.
  ordered_json j;
  j["head"] = s->head;
  j["commits"] = s->commits;
  j["files"] = s->files;
  j["renames"] = s->renames;
  j["binary"] = s->binary;
  j["blame_files"] = s->blame_files;
  j["runs"] = s->runs;
  j["shallow"] = s->shallow > 0;  // the history read stops at the cut of a shallow clone
  // As the answers against a revision do: the key only when a file was left unread.
  for (const auto& u : s->unread) j["unread"].push_back(ordered_json{{"path", u.path}, {"reason", u.reason}});
  return json_object(j);
}

PyObject* tests_ingest(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kTestsIngestSig, args, n, kw, v)) return nullptr;
  snapshots::tests::TestsIngestOptions o;
  // Positions 1 to 3 are the three report lists and 4 to 6 the run, window and reset values, as
  // kTestsIngest orders them.
  o.junit = paths_of(v[1]);
  o.logs = paths_of(v[2]);
  o.lcov = paths_of(v[3]);
  o.run = opt_text(v[4]);
  o.window = u64_or(v[5], 10);
  o.reset = bool_or(v[6], false);
  o.surface = std::string(kSurface);
  auto s = snapshots::tests::ingest(v[0].text, o);
  if (!s) return raise_message(PyExc_ValueError, s.error());
  ordered_json j;
  j["reports"] = s->reports;
  j["junit_files"] = s->junit_files;
  j["log_files"] = s->log_files;
  j["lcov_files"] = s->lcov_files;
  j["cases"] = s->cases;
  j["failed"] = s->failed;
  j["errors"] = s->errors;
  j["skipped"] = s->skipped;
  j["passed"] = s->passed;
  j["stored"] = s->stored;
  j["redacted"] = s->redacted;
  j["covered_files"] = s->covered_files;
  j["runs"] = s->runs;
  j["seq"] = s->seq;
  // Set before the loop so that the key is present as an empty list when no report failed, unlike
  // "unread" in history_sync, which is left out when empty.
  j["report_errors"] = ordered_json::array();
  for (const auto& e : s->report_errors) {
    ordered_json row;
    row["report"] = e.report;
    row["reason"] = e.reason;
    j["report_errors"].push_back(std::move(row));
  }
  return json_object(j);
}

}  // namespace

// Built on the first call and kept, so the span outlives the call.
std::span<const Callable> snapshot_callables() {
  static const Callable rows[] = {
      {kHistorySyncSig, fast_slot<history_sync>(), METH_FASTCALL | METH_KEYWORDS,
       "Reads the local git history (optionally the blame of the most-changed files) and writes "
       "<repo_path>/.vesk/history-snapshot/, which later builds ingest."},
      {kTestsIngestSig, fast_slot<tests_ingest>(), METH_FASTCALL | METH_KEYWORDS,
       "Adds one CI run's JUnit XML reports, CI logs and lcov tracefiles as the newest run of "
       "<repo_path>/.vesk/test-snapshot/, which keeps the last window runs."},
  };
  return rows;
}

}  // namespace vesk::py
