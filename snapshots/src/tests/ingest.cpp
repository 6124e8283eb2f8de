// The test-report intake: report reading with its cap and labels, the three readers, and the
// writer that merges the run into the snapshot's window.
#include "vesk/snapshots/tests.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "snap_text.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/code_domain/writer_lock.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/snapshots/ci_log.hpp"
#include "vesk/snapshots/history.hpp"
#include "vesk/snapshots/junit.hpp"
#include "vesk/snapshots/lcov.hpp"

namespace vesk::snapshots::tests {

namespace fs = std::filesystem;
namespace cs = code_domain::snapshots;

namespace {

void put_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// A skipped report does not end the intake: it is logged and kept in set.errors, and ingest fails
// only when no report at all was taken in.
void skip(TestRecordSet& set, const std::string& label, std::string reason) {
  put_line(fmt::format("[tests] skip report={} reason={}\n", label, reason));
  set.errors.push_back({label, std::move(reason)});
}

// Labels are added only after a report was taken in, so a file given twice counts once, even
// across the JUnit, log and lcov lists. One that failed is not known and would be tried again.
bool known(const TestRecordSet& set, const std::string& label) {
  return std::find(set.labels.begin(), set.labels.end(), label) != set.labels.end();
}

// At most cap + 1 bytes of a regular file: a FIFO or a device would pass a size test and then
// be read without end.
std::expected<std::string, std::string> read_capped(const fs::path& p) {
  // Checked before the open, because c_str() would end at the NUL and name a different file.
  if (auto nul = vesk::text::nul_in_path(p.native())) return std::unexpected("read: " + *nul);
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below then
  // refuses it.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(fmt::format("read: {}", std::strerror(errno)));
  // The open descriptor is examined, not the path, so the file that is checked is the file that is
  // read even if the path is replaced meanwhile.
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close() may overwrite it.
    const int e = errno;
    ::close(fd);
    return std::unexpected(fmt::format("read: {}", std::strerror(e)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string(S_ISDIR(st.st_mode) ? "read: Is a directory" : "read: not a regular file"));
  }
  if (uint64_t(st.st_size) > junit::kReportCap) {
    ::close(fd);
    return std::unexpected(fmt::format("{} bytes is over the {} MiB report cap", st.st_size, 50));
  }
  // The stated size plus one byte, then more only while the file keeps growing, never past
  // the cap plus one byte; the buffer is filled by read() alone.
  std::string out;
  size_t got = 0;
  bool eof = false;
  int err = 0;
  auto fill = [&](size_t want) {
    // Growing the string keeps the bytes already read, so each fill goes on at buf + got. The
    // returned got becomes the length, which leaves no unread tail in the string after a short
    // read.
    out.resize_and_overwrite(want, [&](char* buf, size_t n) {
      while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0) {
          if (errno == EINTR) continue;
          err = errno;
          break;
        }
        if (r == 0) {
          eof = true;
          break;
        }
        got += size_t(r);
      }
      return got;
    });
  };
  // The spare byte lets end of file show in the first fill: for a 100-byte file 101 are wanted,
  // read() gives 100 and then 0, and eof is set. A file that has grown fills the buffer without
  // eof and goes on in steps of up to 64 KiB.
  fill(static_cast<size_t>(st.st_size) + 1);
  while (!eof && !err && got <= junit::kReportCap) fill(std::min<size_t>(got + 65536, junit::kReportCap + 1));
  if (err) {
    ::close(fd);
    return std::unexpected(fmt::format("read: {}", std::strerror(err)));
  }
  ::close(fd);
  // Catches a file that passed the size check and grew afterwards; the one byte read past the cap
  // is what shows it.
  if (got > junit::kReportCap) return std::unexpected(fmt::format("{} bytes is over the {} MiB report cap", got, 50));
  return out;
}

}  // namespace

// A report inside the repository is named by its path below it, with links resolved on both sides:
// /work/app and /work/app/out/junit.xml give "out/junit.xml". Whole path components are compared,
// so /work/app2 is not taken as inside /work/app. Otherwise the path as given is the label.
std::string report_label(const fs::path& repo, const fs::path& report) {
  std::error_code e1, e2;
  const fs::path root = fs::canonical(repo, e1);
  const fs::path file = fs::canonical(report, e2);
  if (!e1 && !e2) {
    auto r = root.begin(), f = file.begin();
    while (r != root.end() && f != file.end() && *r == *f) ++r, ++f;
    if (r == root.end() && f != file.end()) {
      std::string rel;
      for (; f != file.end(); ++f) {
        if (!rel.empty()) rel += '/';
        rel += f->string();
      }
      return vesk::text::lossy_utf8(rel);
    }
  }
  return vesk::text::lossy_utf8(report.string());
}

// An empty result means either a report already taken in, which passes silently, or one that could
// not be read, which skip has recorded. Callers just go on to the next path in both cases.
std::optional<ReadReport> read_report(const fs::path& repo, const fs::path& report, TestRecordSet& set) {
  std::string label = report_label(repo, report);
  if (known(set, label)) return std::nullopt;
  auto bytes = read_capped(report);
  if (!bytes) {
    skip(set, label, bytes.error());
    return std::nullopt;
  }
  return ReadReport{std::move(label), std::move(*bytes)};
}

std::expected<TestsMeta, std::string> write_test_snapshot(const fs::path& repo, const TestsMeta& run_meta,
                                                          std::span<const TestCaseRecord> rows,
                                                          std::span<const LcovFileRecord> lcov, uint64_t window,
                                                          bool reset) {
  if (window == 0) return std::unexpected(std::string("the test-run window must keep at least 1 run"));
  // The rows are copied because they are redacted and numbered below. All statuses are checked
  // before the lock is taken, so a refused case leaves the stored snapshot untouched.
  std::vector<TestCaseRecord> fresh(rows.begin(), rows.end());
  for (auto& r : fresh) {
    if (r.status != "error" && r.status != "failed")
      return std::unexpected(fmt::format("case {}: status {} is not stored (only {} and {} are)", r.name, r.status,
                                         "failed", "error"));
    code_domain::redact_test_case(r);
  }
  // Held from reading the kept runs to the last write: each ingest writes the window anew, so
  // two at once would each drop the other's run.
  auto lock = code_domain::take_writer_lock(repo, "test-snapshot.lock");
  if (!lock) return std::unexpected(lock.error());
  uint32_t seq = 0;
  std::vector<cs::TestRun> runs;
  std::vector<TestCaseRecord> all;
  if (!reset) {
    if (auto prev = cs::read_test_snapshot(repo)) {
      // Relies on the runs being stored in order of seq with the newest last, an order kept by
      // appending this run at the end below.
      const uint32_t last = prev->meta.runs.back().seq;
      if (last == UINT32_MAX)
        return std::unexpected(fmt::format("the newest run is seq {}: ingest with a reset to start over at 0", last));
      seq = last + 1;
      // The new run counts towards the window. With window 3 and seq 7, run 5 stays (7 - 5 = 2)
      // and run 4 goes (7 - 4 = 3), leaving 5, 6 and 7. Cases follow the same rule, so none
      // outlives its run.
      for (auto& r : prev->meta.runs)
        if (uint64_t(seq - r.seq) < window) runs.push_back(std::move(r));
      for (auto& c : prev->cases)
        if (uint64_t(seq - c.seq) < window) all.push_back(std::move(c));
    }
  }
  uint64_t failed = 0, errors = 0;
  for (auto& r : fresh) {
    r.seq = seq;
    // The check at the top left only two statuses, so whatever is not "failed" is "error".
    ++(r.status == "failed" ? failed : errors);
  }
  TestsMeta meta = run_meta;
  meta.version = 2;
  meta.window = window;
  meta.failed = failed;
  meta.errors = errors;
  meta.cases_total = failed + errors + meta.skipped + meta.passed;
  std::sort(meta.reports.begin(), meta.reports.end());
  meta.reports.erase(std::unique(meta.reports.begin(), meta.reports.end()), meta.reports.end());
  // Must follow the counts and the sorted report list, since the run's entry is made from meta as
  // it stands here.
  runs.push_back(cs::top_level_run(meta, seq));
  for (auto& r : fresh) all.push_back(std::move(r));
  std::sort(all.begin(), all.end(), [](const TestCaseRecord& a, const TestCaseRecord& b) {
    return code_domain::compare_test_cases(a, b) < 0;
  });
  std::vector<const LcovFileRecord*> order;
  order.reserve(lcov.size());
  for (const auto& r : lcov) order.push_back(&r);
  // Pointers are sorted, so the caller's rows are neither copied nor moved; rows that compare
  // equal keep their given order.
  std::stable_sort(order.begin(), order.end(),
                   [](const LcovFileRecord* a, const LcovFileRecord* b) { return cs::lcov_row_less(*a, *b); });
  const fs::path dir = cs::snapshot_dir(repo, "test-snapshot");
  if (auto ok = cs::create_snapshot_dir(repo, "test-snapshot"); !ok) return std::unexpected(ok.error());
  // meta.json goes first and is written last. A failure in between leaves no meta.json, rather
  // than an old one whose hash does not fit the new data files.
  if (auto ok = cs::remove_if_present(dir / "meta.json"); !ok) return std::unexpected(ok.error());
  std::string case_bytes;
  for (const auto& r : all) {
    case_bytes += cs::test_case_row(r);
    case_bytes += '\n';
  }
  auto lcov_bytes = cs::serialize_lcov_rows(order);
  if (!lcov_bytes) return std::unexpected(lcov_bytes.error());
  if (auto ok = cs::write_atomic(dir / "cases.jsonl", case_bytes); !ok) return std::unexpected(ok.error());
  if (auto ok = cs::write_atomic(dir / "lcov.jsonl", *lcov_bytes); !ok) return std::unexpected(ok.error());
  meta.lcov_files = lcov.size();
  meta.runs = std::move(runs);
  // The hash is taken over the very bytes written above, cases before lcov, and has to be set
  // before meta is serialized.
  const std::string_view both[] = {case_bytes, *lcov_bytes};
  meta.data_hash = cs::data_hash(both);
  auto text = cs::serialize_tests_meta(meta);
  if (!text) return std::unexpected(text.error());
  if (auto ok = cs::write_atomic(dir / "meta.json", *text); !ok) return std::unexpected(ok.error());
  return meta;
}

std::expected<TestsIngestSummary, std::string> ingest(const fs::path& repo, const TestsIngestOptions& o) {
  if (auto nul = vesk::text::nul_in_path(repo.native())) return std::unexpected(std::move(*nul));
  std::error_code ec;
  if (!fs::is_directory(repo, ec)) return std::unexpected("not a directory: " + repo.string());
  if (o.junit.empty() && o.logs.empty() && o.lcov.empty())
    return std::unexpected(std::string("no test reports given (JUnit XML, CI log or lcov)"));
  TestRecordSet set;
  for (const auto& p : o.junit) {
    auto r = read_report(repo, p, set);
    if (!r) continue;
    auto parsed = junit::parse_report(r->bytes, r->label);
    if (!parsed) {
      skip(set, r->label, parsed.error());
      continue;
    }
    for (auto& row : parsed->rows) set.cases.push_back(std::move(row));
    set.skipped += parsed->skipped;
    set.passed += parsed->passed;
    ++set.junit_files;
    // The label is moved out last, since the parser and skip still need it above.
    set.labels.push_back(std::move(r->label));
  }
  for (const auto& p : o.logs) {
    auto r = read_report(repo, p, set);
    if (!r) continue;
    // utf8_text may return a view into scratch, so scratch is declared outside the loop and lives
    // as long as the reading does.
    std::string scratch;
    for (auto& row : ci_log::read_ci_log(detail::utf8_text(r->bytes, scratch), r->label)) set.cases.push_back(std::move(row));
    ++set.log_files;
    set.labels.push_back(std::move(r->label));
  }
  for (const auto& p : o.lcov) {
    auto r = read_report(repo, p, set);
    if (!r) continue;
    std::string scratch;
    for (auto& row : lcov::read_lcov(detail::utf8_text(r->bytes, scratch), repo)) set.lcov.push_back(std::move(row));
    ++set.lcov_files;
    set.labels.push_back(std::move(r->label));
  }
  if (set.labels.empty()) {
    std::string all;
    for (const auto& e : set.errors) all += fmt::format("{}{}: {}", all.empty() ? "" : "; ", e.report, e.reason);
    return std::unexpected(fmt::format("no report could be read ({})", all));
  }
  // write_test_snapshot redacts only its own copy, while the redacted count in the summary is
  // taken from set.cases, so the rows are redacted here as well.
  for (auto& row : set.cases) code_domain::redact_test_case(row);
  TestsMeta prepared;
  prepared.reports = set.labels;
  // The label is caller text bound for a file meant to be shared: redacted like every stored text.
  if (o.run) prepared.run = code_domain::redact(*o.run).text;
  prepared.skipped = set.skipped;
  prepared.passed = set.passed;
  // Several tracefiles may name the same source file; merging leaves one row for each, so the
  // stored lcov_files counts distinct files.
  const std::vector<LcovFileRecord> merged = lcov::merge_lcov(set.lcov);
  auto meta = write_test_snapshot(repo, prepared, set.cases, merged, o.window, o.reset);
  if (!meta) return std::unexpected(meta.error());
  if (auto ok = write_inputs_gitignore(repo); !ok) return std::unexpected(ok.error());
  TestsIngestSummary s;
  s.reports = meta->reports;
  s.junit_files = set.junit_files;
  s.log_files = set.log_files;
  s.lcov_files = set.lcov_files;
  s.cases = meta->cases_total;
  s.failed = meta->failed;
  s.errors = meta->errors;
  s.skipped = meta->skipped;
  s.passed = meta->passed;
  // Only this run's failed and error cases are counted, not the older ones the window still holds.
  s.stored = set.cases.size();
  s.redacted = uint64_t(std::count_if(set.cases.begin(), set.cases.end(), [](const auto& r) { return r.redacted; }));
  s.covered_files = meta->lcov_files;
  s.runs = meta->runs.size();
  s.seq = meta->runs.back().seq;
  s.report_errors = std::move(set.errors);
  put_line(fmt::format(
      "[tests] ingest repo={} junit_files={} log_files={} lcov_files={} cases={} failed={} errors={} skipped={} "
      "passed={} stored={} runs={} window={} seq={} surface={}\n",
      history::repo_label(repo), s.junit_files, s.log_files, s.lcov_files, s.cases, s.failed, s.errors, s.skipped,
      s.passed, s.stored, s.runs, o.window, s.seq, o.surface));
  return s;
}

}  // namespace vesk::snapshots::tests
