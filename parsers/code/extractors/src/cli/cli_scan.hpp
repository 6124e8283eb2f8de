// The command-line declaration scan's records and text helpers, shared by its language scans
// and tests. Offsets are into the whole text; spans are the file's sorted non-code spans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace vesk::parsers::code::extractors::cli {

using Spans = std::vector<NonCodeSpan>;
using Names = std::unordered_set<std::string_view>;

struct CliDeclaration {
  std::optional<graph::CallQualifier> handler;
  uint32_t line = 0;  // 0-based row of the declaration; read only with a handler
  std::string name;
  CliFramework framework{};
};
struct PendingDeclaration {
  uint64_t position = 0;
  CliDeclaration declaration;
};

// Argument range: the first byte after an opening bracket and the offset of its closer.
using ArgRange = std::pair<size_t, size_t>;
enum class NameSource : uint8_t { Positional, Keyword };

constexpr bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool ascii_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline size_t skip_white(std::string_view t, size_t i) {
  while (i < t.size() && ascii_white(t[i])) ++i;
  return i;
}
// How far a bracketed argument list is followed.
inline constexpr size_t kBracketLimit = 2048;

// A byte of a program name a manifest installs: ASCII letters, digits, `-`, `.` and `_`.
constexpr bool program_name_byte(char c) {
  return ident_byte(c) || c == '-' || c == '.';
}
// 1 to 64 program-name bytes, not starting with `-` or `.`.
bool usable_program_name(std::string_view name);
// The name of an entry line `name = target` (a console_scripts entry), or none.
std::optional<std::string> script_entry_name(std::string_view line);
// The content of the quoted literal `text` starts with, closed within 4098 bytes; escapes kept.
std::optional<std::string_view> bounded_quoted_literal(std::string_view text);

// The identifier starting at `i` (empty when none starts there).
std::string_view identifier_at(std::string_view text, size_t i);
// The span holding `offset`, or none.
const NonCodeSpan* span_at(const Spans& spans, size_t offset);
std::vector<size_t> find_word_outside_spans(std::string_view text, const Spans& spans,
                                            size_t start, size_t end, std::string_view needle);
std::optional<ArgRange> matching_bracket(std::string_view text, const Spans& spans, size_t pos,
                                         size_t limit);
// Every bracket's closer, found in one pass: `at` answers as `matching_bracket` does, so
// many searches from nested unclosed brackets cost one scan.
class BracketIndex {
 public:
  BracketIndex(std::string_view text, const Spans& spans);
  std::optional<ArgRange> at(size_t pos, size_t limit) const;

 private:
  std::vector<std::pair<size_t, size_t>> closers_;  // (opener, closer), ascending by opener
};
std::optional<ArgRange> call_parens_at(std::string_view text, const Spans& spans, size_t pos);
std::pair<size_t, std::string_view> dotted_name_at(std::string_view text, size_t pos);
bool is_plain_command_name(std::string_view text);
std::optional<std::string> first_literal_argument(std::string_view text, size_t start,
                                                  size_t end);
std::optional<std::string> keyword_literal_argument(std::string_view text, const Spans& spans,
                                                    size_t start, size_t end,
                                                    std::string_view keyword, char separator);
std::optional<std::pair<std::string, NameSource>> name_argument(std::string_view text,
                                                                const Spans& spans,
                                                                size_t start, size_t end);
std::optional<graph::CallQualifier> handler_from_segments(const std::vector<std::string_view>& segs);
// The dotted reference bound to `func=` (else `handler=`) in an argument range, not a lambda.
std::optional<graph::CallQualifier> set_defaults_handler(std::string_view text, const Spans& spans,
                                                         size_t start, size_t end);

// Moves over the gap between two C-like tokens: white space, `//` to the line feed, `/*` to
// just after the next `*/` (or the end). The last `*/` search is kept, so a run of unclosed
// comments costs one search.
struct CLikeGap {
  std::string_view text;
  size_t searched_from = std::string_view::npos;
  size_t close = std::string_view::npos;  // first "*/" at or after searched_from
  size_t skip(size_t i);
};

// The double-quoted literal bound to `keyword =` (not `==`) in annotation or attribute
// arguments: the first such assignment that holds one.
std::optional<std::string> annotation_value(std::string_view args, std::string_view keyword);
// Whether `word` stands in the arguments as a bare flag: not followed by `=` or `(`.
bool bare_flag_present(std::string_view args, std::string_view word);

// Fills each handled record's line from its position, in one pass over `text`; the order
// of `list` is kept.
void number_lines(std::string_view text, std::vector<PendingDeclaration>& list);

// Whole-word offsets of `needle` outside C-like strings and comments, not after a dot.
std::vector<size_t> find_word_in_code(std::string_view text, std::string_view needle);
// The variable `pos` is assigned to (`name = ` just before it), or none.
std::optional<std::string> assigned_name_before(std::string_view text, size_t pos);

// The names a Python text defines at the top level with `def`, `async def` or `class`.
Names python_top_level_names(std::string_view text, const Spans& spans);
// The Python click and typer scan over the text's Python spans, as pending records in text
// order; `top` is the text's top-level names.
std::vector<PendingDeclaration> python_click_typer(std::string_view text, const Spans& spans,
                                                   const Names& top);
// The Python argparse scan, as pending records in the order made.
std::vector<PendingDeclaration> python_argparse(std::string_view text, const Spans& spans,
                                                const Names& top);
bool python_imports_module(std::string_view text, std::string_view module);
// The console_scripts entry points a Python text names, as pending records.
std::vector<PendingDeclaration> python_console_scripts(std::string_view text, const Spans& spans);
// The Rust clap scan (derive attributes, then builder calls), as pending records.
std::vector<PendingDeclaration> rust_clap(std::string_view text);
// A Rust variant identifier joined in the case a clap `rename_all` value selects.
std::string clap_case(std::string_view identifier, std::string_view rename_all);
// The quoted literal a Ruby call's arguments start with (one `(` passed) and the rest after
// it; the closing quote stays within 4098 bytes, escapes kept.
std::optional<std::pair<std::string_view, std::string_view>> first_quoted_literal(
    std::string_view text);
// The PHP Symfony and Laravel console-command scan, as pending records in text order.
std::vector<PendingDeclaration> php_commands(std::string_view text);
// The Ruby Thor scan, as pending records in line order.
std::vector<PendingDeclaration> ruby_thor(std::string_view text);
// The picocli scan of Java and Kotlin texts, as pending records in annotation order.
std::vector<PendingDeclaration> java_picocli(std::string_view text);
// The C# System.CommandLine and Spectre.Console.Cli scan, as pending records in text order.
std::vector<PendingDeclaration> csharp_commands(std::string_view text);

}  // namespace vesk::parsers::code::extractors::cli
