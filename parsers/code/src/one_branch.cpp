// Conditional groups read as one branch (see one_branch.hpp).
#include "vesk/parsers/code/one_branch.hpp"
#include "vesk/parsers/code/nodes.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <optional>
#include <tuple>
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

// What a default POSIX build (Linux, GCC) makes of a branch's condition.
enum class Truth : uint8_t { Unknown, True, False };

// Macros a default POSIX build does not define: Windows, its toolchains and character set
// switches, and Apple's. Exact names, then parts of a name that mark a family
// (`GTEST_OS_WINDOWS_MOBILE`, `CATCH_PLATFORM_WINDOWS`, `_WIN32_WINNT`, `FMT_MSC_VERSION`).
constexpr std::string_view kOtherPlatform[] = {
    "WIN32",      "_WIN32",      "_WIN64",       "WIN64",       "__WIN32__",  "__WINDOWS__",
    "_WINDOWS",   "_MSC_VER",    "_MSC_FULL_VER", "_UNICODE",   "UNICODE",    "_MBCS",
    "__APPLE__",  "__MACH__",    "__CYGWIN__",   "__MINGW32__", "__MINGW64__", "_WIN32_WCE",
    "__BORLANDC__", "__WATCOMC__", "__DJGPP__",  "__MSDOS__",   "__OS2__",    "__VMS",
    "__EMSCRIPTEN__"};
constexpr std::string_view kOtherPlatformParts[] = {"WIN32", "WIN64",  "WINDOWS", "_MSC_", "MSVC",
                                                    "MINGW", "CYGWIN", "APPLE",   "DARWIN", "MACOS",
                                                    "WINAPI"};
// Macros it does define.
constexpr std::string_view kThisPlatform[] = {"__unix__", "__unix", "unix", "__linux__",
                                              "__linux", "linux", "__gnu_linux__", "__ELF__"};

// A macro's value in a default POSIX build: 0 when it belongs to another platform, 1 when
// this platform defines it, none when the build's own options decide. `__cplusplus` is the
// compiler's when the file's language is known.
std::optional<int64_t> platform_value(std::string_view name, std::optional<bool> cplusplus) {
  if (name == "__cplusplus") return cplusplus ? std::optional<int64_t>(*cplusplus) : std::nullopt;
  for (std::string_view n : kThisPlatform)
    if (name == n) return 1;
  for (std::string_view n : kOtherPlatform)
    if (name == n) return 0;
  for (std::string_view part : kOtherPlatformParts)
    if (name.find(part) != std::string_view::npos) return 0;
  return std::nullopt;
}

// A conditional directive's expression, read with what a POSIX build knows: `defined X`,
// `defined(X)`, names, integers, `!`, comparisons, `&&`, `||` and parentheses. A value none
// is not known; `&&` and `||` still settle when one side does. A form outside these makes
// the whole condition unknown.
struct Condition {
  std::string_view s;
  std::optional<bool> cplusplus;
  size_t i = 0;
  bool bad = false;
  bool platform = false;  // a platform or toolchain macro was tested
  static constexpr size_t kMaxDepth = 64;
  size_t depth = 0;  // `!` and `(` open around the operand being read

  void skip() {
    for (;;) {
      while (i < s.size() && (blank(s[i]) || s[i] == '\n' || s[i] == '\\')) ++i;
      if (s.substr(i, 2) == "/*") {
        const size_t close = s.find("*/", i + 2);
        i = close == std::string_view::npos ? s.size() : close + 2;
      } else if (s.substr(i, 2) == "//") {
        i = s.size();
      } else {
        return;
      }
    }
  }
  bool eat(std::string_view op) {
    skip();
    if (s.substr(i, op.size()) != op) return false;
    // `!` is not `!=`, `<` not `<=` or `<<`, `>` not `>=` or `>>`.
    if ((op == "!" || op == "<" || op == ">") && i + 1 < s.size() &&
        (s[i + 1] == '=' || (op != "!" && s[i + 1] == op[0])))
      return false;
    i += op.size();
    return true;
  }
  std::string_view word() {
    skip();
    const size_t a = i;
    while (i < s.size() && word_char(s[i])) ++i;
    return s.substr(a, i - a);
  }
  std::optional<int64_t> name_value(std::string_view name) {
    auto v = platform_value(name, cplusplus);
    platform = platform || v.has_value();
    return v;
  }
  std::optional<int64_t> primary() {
    skip();
    // Nesting deeper than any real condition is not read: the recursion stays bounded.
    if (i >= s.size() || depth > kMaxDepth) {
      bad = true;
      i = s.size();
      return std::nullopt;
    }
    if (eat("!")) {
      ++depth;
      auto v = primary();
      --depth;
      return v ? std::optional<int64_t>(*v == 0) : std::nullopt;
    }
    if (eat("(")) {
      ++depth;
      auto v = any();
      --depth;
      if (!eat(")")) bad = true;
      return v;
    }
    if (s[i] >= '0' && s[i] <= '9') {
      const size_t a = i;
      while (i < s.size() && word_char(s[i])) ++i;
      std::string_view digits = s.substr(a, i - a);
      while (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l' || digits.back() == 'U' ||
                                 digits.back() == 'u'))
        digits.remove_suffix(1);
      int64_t v = 0;
      const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
      for (char c : hex ? digits.substr(2) : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F'                              ? c - 'A' + 10
                                                                           : -1;
        if (d < 0 || v > (INT64_MAX >> 4)) {
          bad = true;
          return std::nullopt;
        }
        v = v * (hex ? 16 : 10) + d;
      }
      return v;
    }
    const std::string_view w = word();
    if (w.empty()) {
      bad = true;
      return std::nullopt;
    }
    if (w == "defined") {
      const bool paren = eat("(");
      const std::string_view name = word();
      if (name.empty() || (paren && !eat(")"))) bad = true;
      auto v = name_value(name);
      return v ? std::optional<int64_t>(*v != 0) : std::nullopt;
    }
    skip();
    if (i < s.size() && s[i] == '(') {
      // A function-like macro (`__has_include(<x>)`, `GTEST_OS(X)`): its arguments are
      // passed over; its value is not known.
      size_t depth = 0;
      for (; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) break;
      }
      if (i >= s.size()) {
        bad = true;
        return std::nullopt;
      }
      ++i;
      return std::nullopt;
    }
    return name_value(w);
  }
  std::optional<int64_t> compare() {
    auto v = primary();
    for (;;) {
      std::string_view op;
      for (std::string_view o : {"==", "!=", "<=", ">=", "<", ">"})
        if (eat(o)) {
          op = o;
          break;
        }
      if (op.empty()) return v;
      auto w = primary();
      if (!v || !w) {
        v = std::nullopt;
        continue;
      }
      v = op == "==" ? *v == *w : op == "!=" ? *v != *w : op == "<=" ? *v <= *w
          : op == ">=" ? *v >= *w : op == "<"  ? *v < *w  : *v > *w;
    }
  }
  std::optional<int64_t> all() {
    auto v = compare();
    while (eat("&&")) {
      auto w = compare();
      if ((v && *v == 0) || (w && *w == 0)) v = 0;
      else if (v && w) v = 1;
      else v = std::nullopt;
    }
    return v;
  }
  std::optional<int64_t> any() {
    auto v = all();
    while (eat("||")) {
      auto w = all();
      if ((v && *v != 0) || (w && *w != 0)) v = 1;
      else if (v && w) v = 0;
      else v = std::nullopt;
    }
    return v;
  }
};

// What a POSIX build makes of the condition `text` of the directive `word`, and whether it
// tests a platform or toolchain macro.
std::pair<Truth, bool> posix_truth(std::string_view word, std::string_view text,
                                   std::optional<bool> cplusplus) {
  if (word == "else") return {Truth::True, false};
  Condition c{text, cplusplus};
  std::optional<int64_t> v;
  if (word == "ifdef" || word == "ifndef" || word == "elifdef" || word == "elifndef") {
    const std::string_view name = c.word();
    v = c.name_value(name);
    if (v) v = (*v != 0) == (word == "ifdef" || word == "elifdef");
  } else {
    v = c.any();
  }
  c.skip();
  if (c.bad || c.i < text.size() || !v) return {Truth::Unknown, c.platform};
  return {*v != 0 ? Truth::True : Truth::False, c.platform};
}

// Where a branch stands in a C statement head that needs a body after it: `if (…)`,
// `while (…)`, `for (…)`, `else`, `do`, a label.
enum class Head : uint8_t { None, Word, Condition, Ended };

// Where a branch stands in a head that needs what follows the group: a function head before
// its body (`int main(int argc, char **argv)`, qualifiers after the list included) or a
// template head before its declaration (`template <typename F, size_t... I>`).
enum class Signature : uint8_t { None, Word, Params, Ended, Template, TemplateParams, TemplateEnded };

struct Branch {
  size_t begin = 0, end = 0;  // the lines after its directive line, up to the next one
  bool dead = false;          // `#if 0`, `#elif 0`: the walk never reads it
  Truth posix = Truth::Unknown;  // whether a default POSIX build compiles it
  bool platform = false;         // its condition tests a platform or toolchain macro
  Effect effect;
  Head head = Head::None;
  int64_t head_depth = 0;  // the parenthesis depth the head's condition closes back to
  Signature sig = Signature::None;
  int64_t sig_depth = 0;  // the parenthesis depth the parameter list closes back to
  size_t sig_word = 0, sig_word_end = 0;  // the last word of a head, read when a "(" follows
  int64_t angles = 0;     // template parameter brackets open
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
// `word` and `rest` get its word and where its condition starts.
Directive directive_at(std::string_view s, size_t k, ConditionalSyntax syntax, bool& dead,
                       std::string_view& word, size_t& rest) {
  dead = false;
  size_t w = k + 1;
  if (syntax == ConditionalSyntax::C)
    while (w < s.size() && blank(s[w])) ++w;
  size_t e = w;
  while (e < s.size() && word_char(s[e])) ++e;
  word = s.substr(w, e - w);
  rest = e;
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

// Words after a parameter list that leave a function head open for its body.
bool is_qualifier(std::string_view w) {
  return w == "const" || w == "noexcept" || w == "override" || w == "final" || w == "volatile";
}

// Words a "(" after which opens no parameter list.
bool is_statement_word(std::string_view w) {
  for (std::string_view k : {"if", "while", "for", "switch", "return", "sizeof", "case", "defined",
                             "decltype", "alignof", "throw", "do", "else", "goto"})
    if (w == k) return true;
  return false;
}

// The first byte of code at or after `i`, blanks and comments passed over; 0 at the end.
char next_code(std::string_view s, size_t i, ConditionalSyntax syntax) {
  while (i < s.size()) {
    if (blank(s[i]) || s[i] == '\n') {
      ++i;
      continue;
    }
    if (s[i] == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*')) {
      i = skip_literal(s, i, syntax);
      continue;
    }
    return s[i];
  }
  return 0;
}

}  // namespace

size_t literal_end(std::string_view s, size_t i, ConditionalSyntax syntax) {
  return i < s.size() ? skip_literal(s, i, syntax) : i;
}

std::vector<std::pair<size_t, size_t>> blank_other_branches(std::string_view source,
                                                            ConditionalSyntax syntax,
                                                            std::optional<std::string>& text,
                                                            std::optional<bool> cplusplus) {
  std::vector<std::pair<size_t, size_t>> unread;
  if (source.find("#if") == std::string_view::npos && source.find("# if") == std::string_view::npos)
    return unread;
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
    // Branches that each end on a function head before the body that follows the group:
    // two heads of one body.
    // Branches that each end on a template head: two heads of one declaration.
    auto live = [](const Branch& b) { return !b.dead && b.code; };
    auto ends_head = [](const Branch& b) {
      return b.dead || !b.code || b.sig == Signature::Ended || b.sig == Signature::TemplateEnded;
    };
    auto ends_template = [](const Branch& b) { return b.dead || !b.code || b.sig == Signature::TemplateEnded; };
    const bool any_live = std::any_of(g.branches.begin(), g.branches.end(), live);
    const bool heads = any_live && std::all_of(g.branches.begin(), g.branches.end(), ends_head);
    const bool templates = any_live && std::all_of(g.branches.begin(), g.branches.end(), ends_template);
    const bool uneven = std::any_of(g.branches.begin(), g.branches.end(),
                                    [](const Branch& b) { return b.open(); }) ||
                        templates || (heads && next_code(source, head_end, syntax) == '{');
    Effect effect;
    bool kept_ends_head = false;
    if (uneven) {
      // The branch a default build compiles: where a condition tests a platform or toolchain
      // macro, the first a POSIX build does not rule out (`#ifdef _WIN32` / `int wmain(…) {`
      // / `#else` / `int main(…) {` keeps `main`); otherwise, or when it rules out all, the
      // first live one.
      const Branch* kept = nullptr;
      if (std::any_of(g.branches.begin(), g.branches.end(), [](const Branch& b) { return b.platform; }))
        for (const Branch& b : g.branches)
          if (!b.dead && b.posix != Truth::False) {
            kept = &b;
            break;
          }
      for (const Branch& b : g.branches)
        if (!b.dead && kept == nullptr) {
          kept = &b;
          break;
        }
      for (auto [a, b] : g.heads) blank_out(a, b);
      for (const Branch& b : g.branches)
        if (&b != kept) {
          blank_out(b.begin, b.end);
          if (b.code && !b.dead) unread.emplace_back(b.begin, b.end);
        }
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
    // A group of function heads inside a branch leaves that branch on a head too.
    if (code && around.sig != Signature::Params && around.sig != Signature::TemplateParams)
      around.sig = templates ? Signature::TemplateEnded : heads ? Signature::Ended : Signature::None;
  };
  bool line_start = true;
  for (size_t i = 0; i < source.size();) {
    if (line_start) {
      line_start = false;
      size_t k = i;
      while (k < source.size() && blank(source[k])) ++k;
      if (k < source.size() && source[k] == '#') {
        bool dead = false;
        std::string_view word;
        size_t rest = 0;
        const Directive d = directive_at(source, k, syntax, dead, word, rest);
        if (d != Directive::None) {
          const size_t e = directive_end(source, k);
          const size_t body = e < source.size() ? e + 1 : e;  // after its "\n"
          Branch br{body, body, dead, Truth::Unknown, false, {}};
          if (syntax == ConditionalSyntax::C && (d == Directive::Open || d == Directive::Middle))
            std::tie(br.posix, br.platform) = posix_truth(word, source.substr(rest, e - rest), cplusplus);
          if (d == Directive::Open) {
            open.push_back(Group{{{i, e}}, {br}});
          } else if (d == Directive::Middle && !open.empty()) {
            open.back().branches.back().end = i;
            open.back().heads.emplace_back(i, e);
            open.back().branches.push_back(br);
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
        if (br.sig != Signature::Params && br.sig != Signature::TemplateParams) br.sig = Signature::None;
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
        if (br.sig == Signature::Params || br.sig == Signature::TemplateParams) {
          // inside a list
        } else if (w.size() == 8 && w == "template") {
          br.sig = Signature::Template;
        } else if (br.sig != Signature::Ended || !is_qualifier(w)) {
          br.sig = Signature::Word;
          br.sig_word = i;
          br.sig_word_end = e;
        }
        i = e;
        continue;
      }
      if (br.sig == Signature::Params) {
        if (c == ')' && at.paren.net - 1 == br.sig_depth) br.sig = Signature::Ended;
      } else if (br.sig == Signature::TemplateParams) {
        // Brackets inside parentheses (`bool B = (1 > 2)`) are no template brackets.
        if (at.paren.net == br.sig_depth && c == '<') ++br.angles;
        if (at.paren.net == br.sig_depth && c == '>' && --br.angles == 0) br.sig = Signature::TemplateEnded;
      } else if (c == '<' && br.sig == Signature::Template) {
        br.sig = Signature::TemplateParams;
        br.sig_depth = at.paren.net;
        br.angles = 1;
      } else if (c == '(' && br.sig == Signature::Word) {
        const bool statement = is_statement_word(source.substr(br.sig_word, br.sig_word_end - br.sig_word));
        br.sig = statement ? Signature::None : Signature::Params;
        br.sig_depth = at.paren.net;
      } else if (!(c == '*' || c == '&' || (br.sig == Signature::Word && (c == ':' || c == '~')))) {
        br.sig = Signature::None;  // `*`, `&`, a scope's `::` and a destructor's `~` stay in a head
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
  std::sort(unread.begin(), unread.end());
  return unread;
}

namespace {

// The branches that hold a statement or the end of a block.
std::vector<std::pair<size_t, size_t>> branches_holding_code(
    std::string_view source, const std::vector<std::pair<size_t, size_t>>& ranges, ConditionalSyntax syntax) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& [a, b] : ranges) {
    const size_t end = std::min(b, source.size());
    int64_t parens = 0;  // a `;` inside them is a `for (;;)` head's
    for (size_t i = a; i < end;) {
      if (const size_t j = skip_literal(source, i, syntax); j > i) {
        i = j;
        continue;
      }
      const char ch = source[i];
      parens += ch == '(' ? 1 : ch == ')' ? -1 : 0;
      if ((ch == ';' && parens <= 0) || ch == '}') {
        out.emplace_back(a, b);
        break;
      }
      ++i;
    }
  }
  return out;
}

// "272-285, 301-303": the lines of `ranges`, merged, the first 16.
std::string branch_lines_text(std::string_view source, const std::vector<std::pair<size_t, size_t>>& ranges) {
  // The row of every start and last byte, in one pass over the source.
  std::vector<size_t> marks;
  for (const auto& [a, b] : ranges) {
    marks.push_back(a);
    marks.push_back(b > a ? b - 1 : a);
  }
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  std::vector<uint32_t> mark_rows(marks.size());
  uint32_t row = 1;
  size_t at = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    for (; at < marks[i] && at < source.size(); ++at) row += source[at] == '\n';
    mark_rows[i] = row;
  }
  auto row_of = [&](size_t b) {
    return mark_rows[static_cast<size_t>(std::lower_bound(marks.begin(), marks.end(), b) - marks.begin())];
  };
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (const auto& [a, b] : ranges) {
    const uint32_t first = row_of(a), last = row_of(b > a ? b - 1 : a);
    if (!rows.empty() && first <= rows.back().second + 1)
      rows.back().second = std::max(rows.back().second, last);
    else
      rows.emplace_back(first, last);
  }
  std::string out;
  for (size_t i = 0; i < rows.size() && i < 16; ++i) {
    if (i) out += ", ";
    out += std::to_string(rows[i].first);
    out += '-';
    out += std::to_string(rows[i].second);
  }
  if (rows.size() > 16) out += ", ...";
  return out;
}

}  // namespace

void report_other_branches(graph::FileParse& out, std::string_view source,
                           const std::vector<std::pair<size_t, size_t>>& ranges, ConditionalSyntax syntax,
                           std::string_view path, std::string_view tag, std::string_view language) {
  if (ranges.empty()) return;
  std::string line = "[";
  line.append(tag).append("] branches not read: lines ").append(branch_lines_text(source, ranges));
  line.append(" file=").append(path);
  const auto lost = branches_holding_code(source, ranges, syntax);
  if (lost.empty()) {
    report_line(out, std::move(line));
    return;
  }
  report_unread(out.report, std::move(line), path,
                "conditional branches not read at lines " + branch_lines_text(source, lost), language);
}

}  // namespace vesk::parsers::code
