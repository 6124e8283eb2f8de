// The snapshot folders under <repo>/.vesk/ that the history sync and the test-report intake
// write and every later build reads: history-snapshot (commits and blame runs) and
// test-snapshot (failing cases of the last runs and the newest coverage).
//
// A folder is one meta.json and two JSON Lines data files. Writers remove meta.json first,
// replace each data file through its ".tmp" sibling and a rename, and write meta.json last
// with the XXH64 digest of the two data files, so an interrupted write leaves a folder that
// reads as incomplete rather than half old and half new. Readers verify the digest before
// decoding a row and refuse unknown, repeated or missing keys.
//
// Failures are message texts. Readers never fail their caller: an absent folder is no
// snapshot and prints nothing; an incomplete one prints one "[history] / [tests] snapshot
// incomplete" line and is no snapshot. Pure functions over the file system; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/test_case.hpp"

namespace vesk::code_domain::snapshots {

template <class T>
using Result = std::expected<T, std::string>;
using Done = std::expected<void, std::string>;

// ---- folder core ----

// XXH64 (seed 0) of the buffers as one stream, 16 lower-case hex digits.
std::string data_hash(std::span<const std::string_view> buffers);
std::string hash_bytes(std::string_view bytes);
// The whole file; "{label} absent" when it does not exist, else "{label}: {os error}".
Result<std::string> read_snapshot_file(const std::filesystem::path& path);
// Writes `path` + ".tmp" whole, then renames it over `path`.
Done write_atomic(const std::filesystem::path& path, std::string_view bytes);
// A missing file is success.
Done remove_if_present(const std::filesystem::path& path);
// <root>/.vesk/<folder>
std::filesystem::path snapshot_dir(const std::filesystem::path& root, std::string_view folder);
// Creates <root>/.vesk and, unless `folder` is empty, <root>/.vesk/<folder>; a link or a
// file in place of either is refused, so a checkout cannot steer the writes out of the
// repository. "create {}: {}".
Done create_snapshot_dir(const std::filesystem::path& root, std::string_view folder);

// ---- history snapshot records ----

struct HistoryFile {
  std::string p;                     // path relative to the synced folder, '/'-separated
  std::optional<uint32_t> a;         // lines added; none for a binary file
  std::optional<uint32_t> d;         // lines deleted
  std::optional<std::string> from;   // old path of a rename
  bool operator==(const HistoryFile&) const = default;
};

struct HistoryCommit {
  std::string c;  // commit id
  int64_t t = 0;  // committer time, Unix seconds
  std::vector<HistoryFile> files;
  bool operator==(const HistoryCommit&) const = default;
};

// first line, last line (1-based, inclusive), committer time
using BlameRun = std::array<int64_t, 3>;

struct BlameFile {
  std::string p;
  std::vector<BlameRun> runs;  // ascending by first line
  bool operator==(const BlameFile&) const = default;
};

struct HistoryMeta {
  uint32_t version = 1;
  std::string generator;
  std::string head;
  uint64_t commits = 0;
  uint64_t max_commits = 0;
  std::optional<std::string> since;
  std::string relative_to;
  uint64_t blame_files = 0;
  std::string data_hash;
  bool operator==(const HistoryMeta&) const = default;
};

struct HistorySnapshot {
  HistoryMeta meta;
  std::vector<HistoryCommit> commits;
  std::vector<BlameFile> blame;
};

// version 1, "vesk history sync", counts 0, no digest yet.
HistoryMeta new_history_meta(std::string head, uint64_t max_commits, std::optional<std::string> since,
                             std::string relative_to);
std::string history_commit_row(const HistoryCommit& c);  // compact, no line feed
std::string blame_file_row(const BlameFile& b);
Result<std::string> serialize_history_meta(const HistoryMeta& meta);
// Writes <root>/.vesk/history-snapshot and returns the completed meta.
Result<HistoryMeta> write_history_snapshot(const std::filesystem::path& root, HistoryMeta meta,
                                           std::span<const HistoryCommit> commits,
                                           std::span<const BlameFile> blame);
std::optional<HistorySnapshot> read_history_snapshot(const std::filesystem::path& root);
Result<std::vector<HistoryCommit>> parse_commit_rows(std::string_view bytes);
Result<std::vector<BlameFile>> parse_blame_rows(std::string_view bytes);

// ---- test snapshot records ----

struct LcovFileRecord {
  std::string sf;                   // the SF path as the tracefile wrote it
  std::optional<std::string> rel;   // repository-relative, '/'-separated
  std::vector<std::array<uint32_t, 2>> lines;  // (line, hits), ascending by line
  bool operator==(const LcovFileRecord&) const = default;
};

struct TestRun {
  uint32_t seq = 0;
  std::optional<std::string> run;
  std::vector<std::string> reports;
  uint64_t cases_total = 0;
  uint64_t failed = 0;
  uint64_t errors = 0;
  uint64_t skipped = 0;
  uint64_t passed = 0;
  bool operator==(const TestRun&) const = default;
};

struct TestsMeta {
  uint32_t version = 2;
  uint64_t window = 0;
  std::optional<std::string> run;
  std::vector<std::string> reports;
  uint64_t cases_total = 0;
  uint64_t failed = 0;
  uint64_t errors = 0;
  uint64_t skipped = 0;
  uint64_t passed = 0;
  uint64_t lcov_files = 0;
  std::vector<TestRun> runs;
  std::string data_hash;
  bool operator==(const TestsMeta&) const = default;
};
// A run numbered `seq` made of the meta's top-level fields.
TestRun top_level_run(const TestsMeta& meta, uint32_t seq);

struct TestSnapshot {
  TestsMeta meta;
  std::vector<TestCaseRecord> cases;
  std::vector<LcovFileRecord> lcov;
};

std::string test_case_row(const TestCaseRecord& r);  // compact, no line feed
Result<std::string> serialize_tests_meta(const TestsMeta& meta);
Result<std::string> serialize_lcov_rows(std::span<const LcovFileRecord* const> rows);
Result<std::vector<TestCaseRecord>> parse_case_rows(std::string_view bytes);
Result<std::vector<LcovFileRecord>> parse_lcov_rows(std::string_view bytes);
Result<TestsMeta> parse_tests_meta(std::string_view bytes);
// The first broken invariant of a decoded snapshot, or nothing.
std::optional<std::string> verify_test_snapshot(const TestsMeta& meta, std::span<const TestCaseRecord> cases);
std::optional<TestSnapshot> read_test_snapshot(const std::filesystem::path& root);
// rel when present else sf, then sf; bytewise.
bool lcov_row_less(const LcovFileRecord& a, const LcovFileRecord& b);

// ---- SCIP snapshot (written by an outside indexer, only read here) ----

struct ScipMeta {
  uint32_t version = 1;
  std::string generator;
  std::string tool;
  std::string tool_version;
  std::string project_root;
  uint64_t documents = 0;
  uint64_t symbols = 0;
  uint64_t skipped_documents = 0;
  std::string data_hash;
  bool operator==(const ScipMeta&) const = default;
};

struct ScipDefRow {
  uint32_t s = 0;     // symbol id
  uint32_t line = 0;  // 0-based
  std::string name;
  bool operator==(const ScipDefRow&) const = default;
};

struct ScipRefRow {
  uint32_t s = 0;
  uint32_t line = 0;
  bool call = false;
  bool write = false;
  bool import = false;
  bool operator==(const ScipRefRow&) const = default;
};

struct ScipDocumentRecord {
  std::string path;  // repository-relative
  std::string language;
  std::string source_hash;  // hash_bytes of the file as indexed
  std::vector<ScipDefRow> defs;  // by (line, s, name)
  std::vector<ScipRefRow> refs;  // by (line, s, call, write, import)
  bool operator==(const ScipDocumentRecord&) const = default;
};

struct ScipSymbolRecord {
  uint32_t id = 0;  // its row index
  std::string symbol;
  std::vector<uint32_t> implements;  // strictly ascending ids
  bool operator==(const ScipSymbolRecord&) const = default;
};

struct ScipSnapshot {
  ScipMeta meta;
  std::vector<ScipDocumentRecord> documents;
  std::vector<ScipSymbolRecord> symbols;
};

Result<ScipMeta> parse_scip_meta(std::string_view bytes);
Result<std::vector<ScipDocumentRecord>> parse_document_rows(std::string_view bytes);
Result<std::vector<ScipSymbolRecord>> parse_symbol_rows(std::string_view bytes);
// The first broken structural rule ("{file}:{record}: ..."), symbols first, or nothing.
std::optional<std::string> verify_scip_snapshot(std::span<const ScipDocumentRecord> documents,
                                                std::span<const ScipSymbolRecord> symbols);
// Not empty, not rooted, no drive prefix, no ".." segment ('/' and '\\' both separate).
bool scip_path_is_repo_relative(std::string_view path);
// <root>/.vesk/scip-snapshot when present and whole; an incomplete one prints one
// "[scip] snapshot incomplete" line.
std::optional<ScipSnapshot> read_scip_snapshot(const std::filesystem::path& root);

// ---- text forms shared with the writers' messages ----

// In double quotes: \\ \" \t \r \n \0 escaped, other unprintables as \u{hex}.
std::string quoted_text(std::string_view s);

}  // namespace vesk::code_domain::snapshots
