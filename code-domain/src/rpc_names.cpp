// The service names gRPC code generators write, one rule per generator family. Proto
// identifiers are ASCII, so the rules work on bytes.
#include "vesk/code_domain/rpc_names.hpp"

namespace vesk::code_domain {
namespace {

constexpr bool lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool digit(char c) { return c >= '0' && c <= '9'; }
constexpr char to_upper(char c) { return lower(c) ? char(c - 'a' + 'A') : c; }
constexpr char to_lower(char c) { return upper(c) ? char(c - 'A' + 'a') : c; }

// Go's protobuf camel case: a word starts at '_' or a capital, its first letter is raised; an
// '_' before a lower-case letter is dropped, one at the start becomes 'X'; digits stay.
std::string go_camel(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_' && i == 0) {
      out += 'X';
    } else if (c == '_' && i + 1 < s.size() && lower(s[i + 1])) {
    } else if (digit(c)) {
      out += c;
    } else {
      out += to_upper(c);
      while (i + 1 < s.size() && lower(s[i + 1])) out += s[++i];
    }
  }
  return out;
}

// Rust's upper camel case: words split at non-alphanumerics, at a lower-case letter followed
// by a capital and before the last capital of a run followed by a lower-case letter; each
// word capitalised with the rest lowered.
std::string rust_upper_camel(std::string_view s) {
  enum class Mode : uint8_t { boundary, lower, upper };
  std::string out;
  auto word = [&](std::string_view w) {
    for (size_t k = 0; k < w.size(); ++k) out += k == 0 ? to_upper(w[k]) : to_lower(w[k]);
  };
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = start;
    while (end < s.size() && (lower(s[end]) || upper(s[end]) || digit(s[end]))) ++end;
    std::string_view w = s.substr(start, end - start);
    size_t init = 0;
    Mode mode = Mode::boundary;
    for (size_t i = 0; i < w.size(); ++i) {
      if (i + 1 == w.size()) {
        word(w.substr(init));
        break;
      }
      char c = w[i], next = w[i + 1];
      Mode next_mode = lower(c) ? Mode::lower : upper(c) ? Mode::upper : mode;
      if (next_mode == Mode::lower && upper(next)) {
        word(w.substr(init, i + 1 - init));
        init = i + 1;
        mode = Mode::boundary;
      } else if (mode == Mode::upper && upper(c) && lower(next)) {
        word(w.substr(init, i - init));
        init = i;
        mode = Mode::boundary;
      } else {
        mode = next_mode;
      }
    }
    start = end + 1;
  }
  return out;
}

// Ruby's module name: the first character raised, each '_' dropped and the character after
// it raised.
std::string ruby_module(std::string_view s) {
  std::string out;
  bool after_underscore = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 0) out += to_upper(c);
    else if (c != '_') out += after_underscore ? to_upper(c) : c;
    after_underscore = c == '_';
  }
  return out;
}

}  // namespace

StubSpelling stub_spelling_of_path(std::string_view path) {
  if (path.ends_with(".go")) return StubSpelling::go;
  if (path.ends_with(".rs")) return StubSpelling::rust;
  if (path.ends_with(".rb")) return StubSpelling::ruby;
  return StubSpelling::as_written;
}

std::string spell_service(std::string_view name, StubSpelling spelling) {
  switch (spelling) {
    case StubSpelling::go: return go_camel(name);
    case StubSpelling::rust: return rust_upper_camel(name);
    case StubSpelling::ruby: return ruby_module(name);
    case StubSpelling::as_written: break;
  }
  return std::string(name);
}

}  // namespace vesk::code_domain
