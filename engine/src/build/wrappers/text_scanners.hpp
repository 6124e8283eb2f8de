// The byte scanners the wrapper steps find wrapper calls with, without a parser. They read
// UTF-8 text by bytes, treat only ASCII as syntax (quotes with backslash escapes, brackets
// counted kind-blind), return views into the text they were given, never fail and print
// nothing. Every scan is bounded: a stray bracket in a large file costs at most 2048 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk::engine::build::grafts {

inline constexpr size_t kArgWindow = 2048;
inline constexpr size_t kHitsPerVerb = 32;

struct ArgWindow {
  std::string_view text;  // the arguments, without the closing bracket
  bool closed = false;
  size_t closer = 0;  // offset of the closing bracket in the whole text, when closed
  bool operator==(const ArgWindow&) const = default;
};
// From `pos` (just after an opener), up to the bracket that closes it within 2048 bytes; a
// window that ends first comes back cut to a character boundary, not closed.
ArgWindow scan_string_window(std::string_view text, size_t pos);

// Offset just after the last '\n' before `offset` (0 when there is none).
size_t line_start_of(std::string_view text, size_t offset);

// Pieces between top-level commas, untrimmed; always at least one.
std::vector<std::string_view> split_top_level_args(std::string_view args);

// True when the text before an occurrence on its line puts the occurrence in a comment.
bool in_comment(std::string_view before);

// A ':' (not "::") outside (), <>, [] and {} before any quote character.
bool has_top_level_colon(std::string_view text);

// True when the occurrence is a definition (`function f(a) {`, `def f(x):`, `f(id: string): T`)
// rather than a call.
bool is_definition_header(std::string_view before, std::string_view args, std::string_view after);
// Also true for a Go declaration line (`func (r *Repo) coll(name string)`), whose receiver
// hides the keyword from is_definition_header: a wrapper's own declaration is no call.
bool is_own_declaration(std::string_view before, std::string_view args, std::string_view after);

struct LiteralArg {
  std::string_view content;  // between the quotes, undecoded; the name of a `:symbol`
  char quote = '"';          // '"', '\'', '`', or ':' for a symbol
  bool operator==(const LiteralArg&) const = default;
};
// The string literal (or `:symbol`) an argument passes, after an optional `name:`/`name=`
// binding and a one-character string prefix (f"..", r'..', @"..").
std::optional<LiteralArg> literal_argument(std::string_view arg);

struct CallSiteHit {
  std::string_view verb;  // "GET" ... in receiver style, empty otherwise
  size_t name = 0;        // offset of the name
  size_t paren = 0;       // offset of the '('
  bool operator==(const CallSiteHit&) const = default;
};
// Calls `name(` (after optional type arguments), or in receiver style `name.get(` and the
// other HTTP verbs. At most 32 hits per verb, 32 without.
std::vector<CallSiteHit> find_call_sites(std::string_view text, std::string_view name, bool receiver);

}  // namespace vesk::engine::build::grafts
