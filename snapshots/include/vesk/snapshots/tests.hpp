// The test-report intake: reads the JUnit XML reports, CI logs and lcov tracefiles of one CI
// run, and stores them as the newest run of <repo>/.vesk/test-snapshot/, which keeps the
// failing cases of the last `window` runs and the newest run's coverage.
//
// Reports are opened as given (relative to the working directory), must be regular files and
// are read up to a 50 MiB cap; one that cannot be read or parsed is listed and skipped, never
// fatal unless no report was read. Stored texts, the run label included, are redacted first.
// Runs on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/code_domain/snapshots.hpp"

namespace vesk::snapshots::tests {

using code_domain::TestCaseRecord;
using code_domain::snapshots::LcovFileRecord;
using code_domain::snapshots::TestsMeta;

struct TestsIngestOptions {
  std::vector<std::filesystem::path> junit;
  std::vector<std::filesystem::path> logs;
  std::vector<std::filesystem::path> lcov;
  std::optional<std::string> run;  // a CI run id
  uint64_t window = 10;            // runs kept, this one included
  bool reset = false;              // start over at seq 0
  std::string surface;
};

struct ReportError {
  std::string report;
  std::string reason;
  bool operator==(const ReportError&) const = default;
};

struct TestsIngestSummary {
  std::vector<std::string> reports;
  uint64_t junit_files = 0;
  uint64_t log_files = 0;
  uint64_t lcov_files = 0;
  uint64_t cases = 0;
  uint64_t failed = 0;
  uint64_t errors = 0;
  uint64_t skipped = 0;
  uint64_t passed = 0;
  uint64_t stored = 0;
  uint64_t redacted = 0;
  uint64_t covered_files = 0;
  uint64_t runs = 0;
  uint32_t seq = 0;
  std::vector<ReportError> report_errors;
};

// What the reading phase gathers.
struct TestRecordSet {
  std::vector<std::string> labels;  // reports read, in reading order
  std::vector<ReportError> errors;
  uint64_t junit_files = 0, log_files = 0, lcov_files = 0;
  std::vector<TestCaseRecord> cases;
  std::vector<LcovFileRecord> lcov;
  uint64_t skipped = 0, passed = 0;
};

struct ReadReport {
  std::string label;
  std::string bytes;
};

std::expected<TestsIngestSummary, std::string> ingest(const std::filesystem::path& repo, const TestsIngestOptions& o);
// One report's label and bytes, or none when it was read already or could not be read (its
// skip line printed and its error listed).
std::optional<ReadReport> read_report(const std::filesystem::path& repo, const std::filesystem::path& report,
                                      TestRecordSet& set);
// The report's path relative to the repository when it lies inside, else as given.
std::string report_label(const std::filesystem::path& repo, const std::filesystem::path& report);
// Merges the run into the folder and returns the meta written.
std::expected<TestsMeta, std::string> write_test_snapshot(const std::filesystem::path& repo, const TestsMeta& run_meta,
                                                          std::span<const TestCaseRecord> rows,
                                                          std::span<const LcovFileRecord> lcov, uint64_t window,
                                                          bool reset);

}  // namespace vesk::snapshots::tests
