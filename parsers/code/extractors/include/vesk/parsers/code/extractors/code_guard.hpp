// The code guard: the keep-or-drop test every needle-scanning extractor applies to a hit, by
// byte offset, so that a needle inside a comment or a string literal never becomes a fact.
// Only Rust (.rs) and Python (.py .pyi .pyw) files are guarded, unless the guard is made for
// every language (`every_language`): then each code language gets its own comment and string
// rules. In an unguarded file every hit is kept. Also the four debug switches that turn on extra diagnostic lines.
//
// Sharing: the non-code spans are worked out once per file (`FileGuard`, on first use) and
// shared by every extractor of that file; each extractor scan holds its own `CodeGuard`
// (a pointer to the file's spans plus its own `dropped` count) for its "[code-guard]" line.
// A `FileGuard` belongs to the worker that extracts the file: not thread-safe, never shared
// across threads. The debug switches are safe to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/line_index.hpp"

namespace vesk::parsers::code::extractors::code_guard {

enum class GuardState : uint8_t { pending = 0, unguarded, guarded };

// Half-open [start, end) byte range of one string literal or comment.
struct NonCodeSpan {
  uint64_t start = 0;
  uint64_t end = 0;
  auto operator<=>(const NonCodeSpan&) const = default;
};

// One file's non-code spans. `text` and `path` are borrowed: the file's text must outlive it.
struct FileGuard {
  std::string_view text;
  std::string_view path;
  GuardState state = GuardState::pending;
  std::vector<NonCodeSpan> spans;  // sorted by start, not overlapping; only when guarded
  std::string_view language;       // "rust", "python", "go", ... when guarded, else empty
  bool every_language = false;     // rules for every code language, not Rust and Python only
  LineIndex lines;                 // the rows of `text`, shared by every step of the file
};

FileGuard make_file_guard(std::string_view text, std::string_view path);
// A guard with rules for every code language. A file that the ordinary guard covers (Rust,
// Python) gets the same rules, so a caller may use the shared guard for those instead.
FileGuard make_every_language_guard(std::string_view text, std::string_view path);
bool ordinary_rules_cover(std::string_view path);
// Works the spans out unless done already (idempotent). `admits` calls it on the first hit,
// so a scan without hits never pays for it.
void compute(FileGuard& file);

// A test over (file, offset): true keeps the hit. The file is computed and guarded.
using GuardTest = bool (*)(const FileGuard&, uint64_t offset);
// The ordinary test: outside every span, or inside a Python f-string.
bool in_code(const FileGuard& file, uint64_t offset);
// For needles that must open a string literal: the offset is exactly a span's start.
bool at_span_start(const FileGuard& file, uint64_t offset);

// One extractor's guard over a file: its own drop count, the file's shared spans.
struct CodeGuard {
  FileGuard* file = nullptr;  // never null in a guard made by make_code_guard
  uint64_t dropped = 0;
};
CodeGuard make_code_guard(FileGuard& file);

// True keeps the hit; false drops it and counts it in `dropped`.
bool admits(CodeGuard& guard, uint64_t offset, GuardTest test = in_code);

// "[code-guard] {kind} lang={lang} dropped={n} path={path}" (no newline), or none when the
// guard dropped nothing. `kind` is the extractor's kind word ("ws_client", "cron", ...).
std::optional<std::string> guard_line(std::string_view kind, const CodeGuard& guard);

}  // namespace vesk::parsers::code::extractors::code_guard

namespace vesk::parsers::code::extractors::debug_switches {

// The four switches; each reads its variable from the environment once, on first query
// (on when set, valid UTF-8, and neither empty nor "0"), and never again in the process.
enum class Switch : uint8_t { DATA = 0, QUEUE, GRAPHQL, EVENT };
inline constexpr std::string_view SWITCH_VARIABLES[] = {"VESK_DATA_DEBUG", "VESK_QUEUE_DEBUG",
                                                        "VESK_GRAPHQL_DEBUG", "VESK_EVENT_DEBUG"};
bool is_on(Switch s);
// The rule applied to a variable's value (none: unset). Exposed for tests.
bool switch_value_on(const char* value);

}  // namespace vesk::parsers::code::extractors::debug_switches

namespace vesk::parsers::code::extractors::cli {

using code_guard::NonCodeSpan;
// The C-like dialects: Rust rules (strings, raw strings, char literals, triple-quoted and
// verbatim strings, line and nested block comments); Go adds backtick raw strings; Script
// (JavaScript, TypeScript, Dart, Solidity) quotes strings with ' and ` as well as ".
enum class CDialect : uint8_t { Rust = 0, Go, Script };
// Sorted, non-overlapping non-code spans of C-like text. An unclosed one runs to the end.
std::vector<NonCodeSpan> c_like_non_code_spans(std::string_view text, CDialect dialect = CDialect::Rust);
// The hash-comment languages: quoted strings (prefix letters outside) and # comments; Python
// adds triple-quoted strings, Ruby =begin documents and <<~ heredocs, PHP #[ attributes
// (code), // and /* */ comments and <<< heredocs.
enum class HashDialect : uint8_t { Python = 0, Ruby, Php };
std::vector<NonCodeSpan> python_non_code_spans(std::string_view text, HashDialect dialect);

}  // namespace vesk::parsers::code::extractors::cli
