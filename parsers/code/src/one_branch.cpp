// Conditional groups read as one branch (see one_branch.hpp).
#include "vesk/parsers/code/one_branch.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::parsers::code {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// How a run of text moves one kind of bracket: its net change and the lowest it reaches,
// both counted from its start. A run balances when both are 0.
struct Moves {
  int64_t net = 0, low = 0;
};
Moves then(Moves a, Moves b) { return {a.net + b.net, std::min(a.low, a.net + b.low)}; }

struct Effect {
  Moves brace, paren;
  bool balanced() const { return brace.net == 0 && brace.low == 0 && paren.net == 0 && paren.low == 0; }
};
Effect then(const Effect& a, const Effect& b) { return {then(a.brace, b.brace), then(a.paren, b.paren)}; }

enum class Directive : uint8_t { None, Open, Middle, Close, Other };

// Where a branch stands in a C statement head that needs a body after it: `if (…)`,
// `while (…)`, `for (…)`, `else`, `do`, a label.
enum class Head : uint8_t { None, Word, Condition, Ended };

struct Branch {
  size_t begin = 0, end = 0;  // the lines after its directive line, up to the next one
  bool dead = false;          // `#if 0`, `#elif 0`: the walk never reads it
  Effect effect;
  Head head = Head::None;
  int64_t head_depth = 0;  // the parenthesis depth the head's condition closes back to
  bool code = false;       // any code at all
  // A branch that ends on a statement head leaves the statement open for the next branch's
  // head: two heads for one body, as two openers are.
  bool open() const { return !effect.balanced() || head == Head::Ended; }
};

// One open group: its directive lines so far and its branches, the last still being read.
struct Group {
  std::vector<std::pair<size_t, size_t>> heads;
  std::vector<Branch> branches;
};

// The end of the line at `i` (its "\n" excluded), through lines a backslash continues and a
// block comment that opens on it; `//` ends the scan.
size_t directive_end(std::string_view s, size_t i) {
  size_t end = i;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      size_t b = i;
      while (b > 0 && blank(s[b - 1])) --b;
      if (b > 0 && s[b - 1] == '\\') {
        ++i;
        continue;
      }
      return std::max(end, i);
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      const size_t nl = s.find('\n', i);
      return std::max(end, nl == std::string_view::npos ? s.size() : nl);
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
      end = i;
      continue;
    }
    if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      if (i < s.size() && s[i] == '"') ++i;
      continue;
    }
    ++i;
  }
  return s.size();
}

// The directive the line whose first non-blank byte is `#` at `k` holds, and in `dead`
// whether it is C's `#if 0` / `#elif 0`.
Directive directive_at(std::string_view s, size_t k, ConditionalSyntax syntax, bool& dead) {
  dead = false;
  size_t w = k + 1;
  if (syntax == ConditionalSyntax::C)
    while (w < s.size() && blank(s[w])) ++w;
  size_t e = w;
  while (e < s.size() && word_char(s[e])) ++e;
  const std::string_view word = s.substr(w, e - w);
  if (syntax == ConditionalSyntax::Swift) {
    if (word == "if") return Directive::Open;
    if (word == "elseif" || word == "else") return Directive::Middle;
    if (word == "endif") return Directive::Close;
    return Directive::None;  // `#selector(...)`, `#available`: code
  }
  const bool open = word == "if" || word == "ifdef" || word == "ifndef";
  const bool middle = word == "elif" || word == "elifdef" || word == "elifndef" || word == "else";
  if (word == "if" || word == "elif") {
    size_t c = e;
    while (c < s.size() && blank(s[c])) ++c;
    size_t d = c;
    while (d < s.size() && s[d] == '0') ++d;
    size_t after = d;
    while (after < s.size() && blank(s[after])) ++after;
    dead = d == c + 1 && (after >= s.size() || s[after] == '\n' || s[after] == '/');
  }
  if (open) return Directive::Open;
  if (middle) return Directive::Middle;
  if (word == "endif") return Directive::Close;
  return Directive::Other;
}

// The end of the literal or comment starting at `i`, or `i` when none starts there.
size_t skip_literal(std::string_view s, size_t i, ConditionalSyntax syntax) {
  const char c = s[i];
  const char next = i + 1 < s.size() ? s[i + 1] : '\0';
  if (c == '/' && next == '/') {
    const size_t nl = s.find('\n', i);
    return nl == std::string_view::npos ? s.size() : nl;
  }
  if (c == '/' && next == '*') {
    if (syntax == ConditionalSyntax::C) {
      const size_t close = s.find("*/", i + 2);
      return close == std::string_view::npos ? s.size() : close + 2;
    }
    // Swift comments nest.
    size_t depth = 0, k = i;
    while (k + 1 < s.size()) {
      if (s[k] == '/' && s[k + 1] == '*') {
        ++depth;
        k += 2;
      } else if (s[k] == '*' && s[k + 1] == '/') {
        k += 2;
        if (--depth == 0) return k;
      } else {
        ++k;
      }
    }
    return s.size();
  }
  if (syntax == ConditionalSyntax::Swift && (c == '"' || (c == '#' && (next == '"' || next == '#')))) {
    // `#"…"#`, `"""…"""`, `"…"`: the delimiter's hashes close it too.
    size_t k = i, hashes = 0;
    while (k < s.size() && s[k] == '#') ++k, ++hashes;
    if (k >= s.size() || s[k] != '"') return i;
    const bool multi = s.substr(k, 3) == "\"\"\"";
    std::string close = multi ? "\"\"\"" : "\"";
    close.append(hashes, '#');
    k += multi ? 3 : 1;
    while (k < s.size()) {
      if (s.compare(k, close.size(), close) == 0) return k + close.size();
      if (!multi && s[k] == '\n') return k;
      k += (s[k] == '\\' && hashes == 0) ? 2 : 1;
    }
    return s.size();
  }
  if (syntax == ConditionalSyntax::C && c == '"') {
    // A raw string `R"d(…)d"` (with an encoding prefix or none) holds anything.
    if (i > 0 && s[i - 1] == 'R') {
      size_t p = i - 1;
      while (p > 0 && word_char(s[p - 1])) --p;
      const std::string_view prefix = s.substr(p, i - 1 - p);
      if (prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L") {
        const size_t open = s.find('(', i + 1);
        if (open != std::string_view::npos && open - i <= 17) {
          std::string close = ")";
          close.append(s.substr(i + 1, open - i - 1));
          close.push_back('"');
          const size_t at = s.find(close, open + 1);
          return at == std::string_view::npos ? s.size() : at + close.size();
        }
      }
    }
  }
  if (c == '"' || (syntax == ConditionalSyntax::C && c == '\'')) {
    // A `'` after a digit or letter separates digits (`1'000`).
    if (c == '\'' && i > 0 && word_char(s[i - 1])) return i + 1;
    size_t k = i + 1;
    while (k < s.size() && s[k] != c && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
    return std::min(s.size(), k + 1);
  }
  return i;
}

}  // namespace

void blank_other_branches(std::string_view source, ConditionalSyntax syntax,
                          std::optional<std::string>& text) {
  if (source.find("#if") == std::string_view::npos && source.find("# if") == std::string_view::npos)
    return;
  auto blank_out = [&](size_t a, size_t b) {
    if (a >= b) return;
    if (!text) text.emplace(source);
    for (size_t k = a; k < b && k < text->size(); ++k)
      if ((*text)[k] != '\n') (*text)[k] = ' ';
  };
  std::vector<Group> open;
  // Closes the group on top: a group some branch of which does not balance is read as its
  // first live branch, which is then what it does to the branch around it.
  auto close_group = [&](size_t head_begin, size_t head_end) {
    Group g = std::move(open.back());
    open.pop_back();
    g.heads.emplace_back(head_begin, head_end);
    const bool uneven = std::any_of(g.branches.begin(), g.branches.end(),
                                    [](const Branch& b) { return b.open(); });
    Effect effect;
    bool kept_ends_head = false;
    if (uneven) {
      const Branch* kept = nullptr;
      for (const Branch& b : g.branches)
        if (!b.dead) {
          kept = &b;
          break;
        }
      for (auto [a, b] : g.heads) blank_out(a, b);
      for (const Branch& b : g.branches)
        if (&b != kept) blank_out(b.begin, b.end);
      if (kept) {
        effect = kept->effect;
        kept_ends_head = kept->head == Head::Ended;
      }
    }
    if (open.empty()) return;
    Branch& around = open.back().branches.back();
    around.effect = then(around.effect, effect);
    // The group's code follows a head the branch around it ended, unless the branch read
    // ends on a head of its own.
    const bool code = std::any_of(g.branches.begin(), g.branches.end(), [](const Branch& b) { return b.code; });
    if (uneven && kept_ends_head) {
      around.head = Head::Ended;
      around.code = true;
    } else if (code) {
      around.code = true;
      if (around.head == Head::Ended) around.head = Head::None;
    }
  };
  bool line_start = true;
  for (size_t i = 0; i < source.size();) {
    if (line_start) {
      line_start = false;
      size_t k = i;
      while (k < source.size() && blank(source[k])) ++k;
      if (k < source.size() && source[k] == '#') {
        bool dead = false;
        const Directive d = directive_at(source, k, syntax, dead);
        if (d != Directive::None) {
          const size_t e = directive_end(source, k);
          const size_t body = e < source.size() ? e + 1 : e;  // after its "\n"
          if (d == Directive::Open) {
            open.push_back(Group{{{i, e}}, {Branch{body, body, dead, {}}}});
          } else if (d == Directive::Middle && !open.empty()) {
            open.back().branches.back().end = i;
            open.back().heads.emplace_back(i, e);
            open.back().branches.push_back(Branch{body, body, dead, {}});
          } else if (d == Directive::Close && !open.empty()) {
            open.back().branches.back().end = i;
            close_group(i, e);
          }
          i = e;
          continue;
        }
      }
    }
    const char c = source[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (const size_t e = skip_literal(source, i, syntax); e != i) {
      // A literal is code after a head; a comment is not.
      if (!open.empty() && c != '/') {
        Branch& br = open.back().branches.back();
        br.code = true;
        if (br.head != Head::Condition) br.head = Head::None;
      }
      // A literal or comment that runs over lines ends where the next line starts.
      i = e;
      continue;
    }
    if (!open.empty() && !blank(c)) {
      Branch& br = open.back().branches.back();
      Effect& at = br.effect;
      br.code = true;
      if (syntax == ConditionalSyntax::C && word_char(c) && (i == 0 || !word_char(source[i - 1]))) {
        size_t e = i;
        while (e < source.size() && word_char(source[e])) ++e;
        const std::string_view w = source.substr(i, e - i);
        size_t after = e;
        while (after < source.size() && blank(source[after])) ++after;
        const bool label = after < source.size() && source[after] == ':' &&
                           (after + 1 >= source.size() || source[after + 1] != ':') &&
                           w != "public" && w != "private" && w != "protected" && w != "default";
        if (w == "if" || w == "while" || w == "for") {
          br.head = Head::Word;
        } else if ((w == "else" || w == "do") && br.head != Head::Condition) {
          br.head = Head::Ended;
        } else if (label && br.head != Head::Condition) {
          br.head = Head::Ended;  // a label needs its statement
          i = after + 1;
          continue;
        } else if (!(br.head == Head::Word && w == "constexpr") && br.head != Head::Condition) {
          br.head = Head::None;
        }
        i = e;
        continue;
      }
      if (c == '{') at.brace = then(at.brace, Moves{1, 0});
      if (c == '}') at.brace = then(at.brace, Moves{-1, -1});
      if (c == '(') {
        if (br.head == Head::Word) {
          br.head = Head::Condition;
          br.head_depth = at.paren.net;
        }
        at.paren = then(at.paren, Moves{1, 0});
      } else if (c == ')') {
        at.paren = then(at.paren, Moves{-1, -1});
        if (br.head == Head::Condition && at.paren.net == br.head_depth) br.head = Head::Ended;
      } else if (br.head != Head::Condition) {
        br.head = Head::None;
      }
    }
    ++i;
  }
}

}  // namespace vesk::parsers::code
