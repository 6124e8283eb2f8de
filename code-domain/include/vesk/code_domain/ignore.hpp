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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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

// One element of a compiled glob: a byte, '?', a class (its text glob[begin, end)), '*' or a
// separating '/'.
struct GlobToken {
  enum class Kind : uint8_t { Lit, Any, Class, Star, Slash } kind = Kind::Lit;
  char lit = 0;  // Lit: the byte; Slash: 1 when written escaped
  uint32_t begin = 0, end = 0;
  bool operator==(const GlobToken&) const = default;
};

// One '/'-separated segment of an anchored glob: tokens[begin, end) of its matcher, or a
// whole "**".
struct GlobSegment {
  uint32_t begin = 0, end = 0;
  bool globstar = false;
  bool literal = false;  // plain bytes only: matches the one name spelled so
  bool operator==(const GlobSegment&) const = default;
};

struct IgnoreMatcher {
  std::vector<IgnorePattern> patterns;  // in file order
  // Kept by add_ignore_line, so a path is tried only against patterns that can match it:
  // the literal text each glob must start and end with, and the patterns by the byte their
  // match must end with (`unkeyed`: those whose glob ends in a wildcard).
  std::vector<std::string> literal_prefix, literal_suffix;
  // For an anchored glob, its longest segment without wildcards ("deep" of "**/deep/**"),
  // which a matching path holds whole; empty when there is none.
  std::vector<std::string> literal_segment;
  std::array<std::vector<uint32_t>, 256> by_last_byte;
  std::vector<uint32_t> unkeyed;
  // Anchored globs compiled into segments, for judging an entry from its directory's state
  // (below): pattern i's segments are segments[first_segment[i], first_segment[i + 1]) and
  // its state bits start at word state_word[i] (both 0-width for an unanchored pattern).
  std::vector<GlobToken> tokens;
  std::vector<GlobSegment> segments;
  std::vector<uint32_t> first_segment{0};
  std::vector<uint32_t> state_word{0};
  // The unanchored patterns among `unkeyed`: a state lists the anchored ones that can end at
  // its directory.
  std::vector<uint32_t> name_unkeyed;
  std::unordered_set<std::string> literal_names;  // the texts of the literal segments
};

// Where a matcher's anchored patterns stand after the directories from the matcher's own
// directory down to one directory: for each pattern, the bit set of its segments a match may
// go on at. Built by `ignore_start_state` and `ignore_enter_dir`, one step per directory, so
// an entry is judged at a cost that does not grow with its depth.
struct IgnoreDirState {
  std::vector<uint64_t> words;
  std::vector<uint32_t> ending;  // unkeyed anchored patterns whose last segment is live here
  // Entering a directory that no literal segment names leaves the state as it is: each live
  // segment is a "**" or a literal that such a name cannot match.
  bool still = false;
  bool operator==(const IgnoreDirState&) const = default;
};
using IgnoreStatePtr = std::shared_ptr<const IgnoreDirState>;

// The state at the matcher's own directory.
IgnoreStatePtr ignore_start_state(const IgnoreMatcher& m);
// The state inside the subdirectory `name` of the directory whose state is `at`; `at` itself
// when nothing changes (a directory that no anchored pattern names shares its parent's).
IgnoreStatePtr ignore_enter_dir(const IgnoreMatcher& m, const IgnoreStatePtr& at,
                                std::string_view name);
// The verdict for the entry `name` of the directory whose state is `at`: the same as
// `ignore_verdict` of the entry's whole path below the matcher's directory.
IgnoreVerdict ignore_verdict_at(const IgnoreMatcher& m, const IgnoreDirState& at,
                                std::string_view name, bool is_dir);

// Parses one line. Ok(true) when a pattern was added, Ok(false) for a blank or comment
// line, an error (matcher unchanged) for a line that can never be a valid pattern.
Result<bool> add_ignore_line(IgnoreMatcher& m, std::string_view line, uint32_t line_no = 0);

// `rel` is the path below the matcher's directory with '/' separators ("a/b.txt"); the
// empty path (the directory itself) never matches.
IgnoreVerdict ignore_verdict(const IgnoreMatcher& m, std::string_view rel, bool is_dir);

// Glob match of one pattern body against a whole path: '*' and '?' stop at '/'.
bool glob_match(std::string_view glob, std::string_view path);

}  // namespace vesk::code_domain
