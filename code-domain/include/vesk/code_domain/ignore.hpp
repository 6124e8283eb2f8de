// A matcher for one file of `.gitignore` patterns (or any list written in that syntax, such
// as the overlay's walk skip patterns). Git's syntax and matching: '#' comments, '\' escapes,
// trailing spaces dropped unless escaped, '!' negation, a trailing '/' for directories only,
// a leading or inner '/' anchoring the pattern to the matcher's directory (else it matches
// the entry name at any depth), '*', '?', "[a-z]"/"[!a-z]", "**/", "/**" and "/**/".
// Case-sensitive; the last matching pattern of the file decides.
//
// Only the entry's own path is judged: the caller stops at an excluded directory, which is
// how git's "no re-include below an excluded parent" comes about.
// A matcher is immutable once built and may be shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/result.hpp"

namespace vesk::code_domain {

enum class IgnoreVerdict : uint8_t { None = 0, Ignore = 1, Whitelist = 2 };

struct IgnorePattern {
  std::string glob;        // the pattern without '!', leading and trailing '/': "src/*.log"
  bool negated = false;    // "!keep.log"
  bool dir_only = false;   // "build/"
  bool anchored = false;   // holds a '/' before its end: matched against the whole path
  uint32_t line = 0;       // 1-based line in its source
  bool operator==(const IgnorePattern&) const = default;
};

struct IgnoreMatcher {
  std::vector<IgnorePattern> patterns;  // in file order
  // Kept by add_ignore_line, so a path is tried only against patterns that can match it:
  // the literal text each glob must start and end with, and the patterns by the byte their
  // match must end with (`unkeyed`: those whose glob ends in a wildcard).
  std::vector<std::string> literal_prefix, literal_suffix;
  std::array<std::vector<uint32_t>, 256> by_last_byte;
  std::vector<uint32_t> unkeyed;
};

// Parses one line. Ok(true) when a pattern was added, Ok(false) for a blank or comment
// line, an error (matcher unchanged) for a line that can never be a valid pattern.
Result<bool> add_ignore_line(IgnoreMatcher& m, std::string_view line, uint32_t line_no = 0);

// `rel` is the path below the matcher's directory with '/' separators ("a/b.txt"); the
// empty path (the directory itself) never matches.
IgnoreVerdict ignore_verdict(const IgnoreMatcher& m, std::string_view rel, bool is_dir);

// Glob match of one pattern body against a whole path: '*' and '?' stop at '/'.
bool glob_match(std::string_view glob, std::string_view path);

}  // namespace vesk::code_domain
