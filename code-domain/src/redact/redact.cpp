// Redaction of secrets in free text and in code: three passes, each a left-to-right scan over the
// output of the one before (private-key blocks, URL user-info, then a cursor over word starts
// for tokens, credentials and the values a statement gives a secret's name).
#include "vesk/code_domain/redact.hpp"

#include <algorithm>

#include "redact/redaction.hpp"

namespace vesk::code_domain {

namespace {

// A fence line of Markdown (three or more backquotes or tildes opening the line): its mark's
// character and length, or 0 for another line.
size_t fence_at(std::string_view s, size_t line, char& mark) {
  const size_t k = redaction::skip_blanks(s, line);
  if (k >= s.size() || (s[k] != '`' && s[k] != '~') || k - line > 3) return 0;
  size_t e = k;
  while (e < s.size() && s[e] == s[k]) ++e;
  if (e - k < 3) return 0;
  mark = s[k];
  return e - k;
}

// The languages of a fence whose text is a program, read by the code rules; any other fence
// (a shell session, YAML, an .env file, plain text) holds settings and output, read as prose is.
constexpr std::string_view kProgramFences[] = {
    "go",   "golang", "python", "py",   "js",    "javascript", "jsx",  "ts",     "typescript", "tsx",
    "java", "kotlin", "kt",     "kts",  "swift", "csharp",     "cs",   "c#",     "c",          "cpp",
    "c++",  "h",      "rust",   "rs",   "ruby",  "rb",         "php",  "scala",  "elixir",     "ex",
    "exs",  "dart",   "clojure", "clj", "erb",   "vue",        "svelte", "groovy", "lua",      "perl",
};

// Whether the fence opened at `line` (its mark `len` long) holds a program: its info word names
// one of those languages, whose syntax family `syntax` receives.
bool program_fence(std::string_view s, size_t line, size_t len, CodeSyntax& syntax) {
  const size_t k = redaction::skip_blanks(s, redaction::skip_blanks(s, line) + len);
  size_t e = k;
  while (e < s.size() && e - k < 16 && !redaction::is_ws(s[e]) && s[e] != '{' && s[e] != ',') ++e;
  const std::string lang = text::ascii_lower(s.substr(k, e - k));
  syntax = code_syntax_of_language(lang);
  return std::find(std::begin(kProgramFences), std::end(kProgramFences), lang) != std::end(kProgramFences);
}

struct SyntaxName {
  std::string_view name;
  CodeSyntax syntax;
};
// Languages by the names files and fences give them, and by their files' extensions.
constexpr SyntaxName kSyntaxNames[] = {
    {"c_cpp", CodeSyntax::c_like},       {"c", CodeSyntax::c_like},          {"cpp", CodeSyntax::c_like},
    {"c++", CodeSyntax::c_like},         {"h", CodeSyntax::c_like},          {"hpp", CodeSyntax::c_like},
    {"cc", CodeSyntax::c_like},          {"go", CodeSyntax::c_like},         {"golang", CodeSyntax::c_like},
    {"typescript", CodeSyntax::c_like},  {"ts", CodeSyntax::c_like},         {"tsx", CodeSyntax::c_like},
    {"js", CodeSyntax::c_like},          {"javascript", CodeSyntax::c_like}, {"jsx", CodeSyntax::c_like},
    {"mjs", CodeSyntax::c_like},         {"cjs", CodeSyntax::c_like},        {"react", CodeSyntax::c_like},
    {"angular", CodeSyntax::c_like},     {"vue", CodeSyntax::c_like},        {"svelte", CodeSyntax::c_like},
    {"rust", CodeSyntax::c_like},        {"rs", CodeSyntax::c_like},         {"kotlin", CodeSyntax::c_like},
    {"kt", CodeSyntax::c_like},          {"kts", CodeSyntax::c_like},        {"java", CodeSyntax::c_like},
    {"csharp", CodeSyntax::c_like},      {"cs", CodeSyntax::c_like},         {"c#", CodeSyntax::c_like},
    {"dart", CodeSyntax::c_like},        {"swift", CodeSyntax::c_like},      {"scala", CodeSyntax::c_like},
    {"sc", CodeSyntax::c_like},          {"solidity", CodeSyntax::c_like},   {"sol", CodeSyntax::c_like},
    {"groovy", CodeSyntax::c_like},      {"gradle", CodeSyntax::c_like},     {"python", CodeSyntax::hash_comments},
    {"py", CodeSyntax::hash_comments},   {"ruby", CodeSyntax::hash_comments}, {"rb", CodeSyntax::hash_comments},
    {"erb", CodeSyntax::hash_comments},  {"rake", CodeSyntax::hash_comments}, {"elixir", CodeSyntax::hash_comments},
    {"ex", CodeSyntax::hash_comments},   {"exs", CodeSyntax::hash_comments}, {"perl", CodeSyntax::hash_comments},
    {"pl", CodeSyntax::hash_comments},   {"sh", CodeSyntax::hash_comments},  {"bash", CodeSyntax::hash_comments},
    {"clojure", CodeSyntax::lisp},       {"clj", CodeSyntax::lisp},          {"cljs", CodeSyntax::lisp},
    {"cljc", CodeSyntax::lisp},          {"edn", CodeSyntax::lisp},
};

// Prose with its fenced code: a program fence's lines are read by the code rules (a statement
// over lines, a literal a name is given), the text around them as prose.
std::string redact_prose(std::string_view s, uint64_t& count) {
  if (s.find("```") == std::string_view::npos && s.find("~~~") == std::string_view::npos)
    return redaction::redact_tokens(s, count, false);
  std::string out;
  out.reserve(s.size());
  size_t done = 0;  // what is copied or redacted
  size_t open_body = 0, open_len = 0;
  char open_mark = 0;
  bool program = false;
  CodeSyntax syntax = CodeSyntax::any;
  for (size_t line = 0; line < s.size();) {
    const size_t end = std::min(s.find_first_of("\r\n", line), s.size());
    const size_t next = redaction::past_line_end(s, end);
    char mark = 0;
    const size_t len = fence_at(s, line, mark);
    if (open_len == 0 && len > 0) {
      program = program_fence(s, line, len, syntax);
      if (program) {
        out += redaction::redact_tokens(s.substr(done, next - done), count, false);
        done = open_body = next;
      }
      open_len = len, open_mark = mark;
    } else if (open_len > 0 && len >= open_len && mark == open_mark) {
      if (program) {
        out += redaction::redact_tokens(s.substr(open_body, line - open_body), count, true, syntax);
        done = line;
      }
      open_len = 0;
    }
    line = next > line ? next : line + 1;
  }
  // An unclosed fence runs to the end, as Markdown reads it.
  out += redaction::redact_tokens(s.substr(done), count, open_len > 0 && program, syntax);
  return out;
}

Redacted redact_text(std::string_view text, bool code, CodeSyntax syntax = CodeSyntax::any) {
  Redacted r;
  // A pass whose marker is absent copies its input unchanged: it is not run.
  std::string a, b;
  std::string_view after_keys = text;
  if (text.find("-----BEGIN ") != std::string_view::npos)
    after_keys = a = redaction::redact_key_blocks(text, r.count);
  std::string_view after_urls = after_keys;
  if (after_keys.find("://") != std::string_view::npos)
    after_urls = b = redaction::redact_urls(after_keys, r.count);
  r.text = code ? redaction::redact_tokens(after_urls, r.count, true, syntax) : redact_prose(after_urls, r.count);
  return r;
}

}  // namespace

Redacted redact(std::string_view text) { return redact_text(text, false); }

Redacted redact_code(std::string_view text) { return redact_text(text, true); }

Redacted redact_code(std::string_view text, CodeSyntax syntax) { return redact_text(text, true, syntax); }

CodeSyntax code_syntax_of_language(std::string_view language) {
  for (const SyntaxName& n : kSyntaxNames)
    if (n.name == language) return n.syntax;
  return CodeSyntax::any;
}

CodeSyntax code_syntax_of_path(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= base.size() || base.size() - dot > 12) return CodeSyntax::any;
  return code_syntax_of_language(text::ascii_lower(base.substr(dot + 1)));
}

std::string truncate_chars(std::string_view s, size_t n) {
  return std::string(text::first_chars(s, n));
}

std::string summary_line(std::string_view s) {
  std::string_view first = s.substr(0, s.find_first_of("\r\n"));
  std::string cut = truncate_chars(redact(first).text, 120);
  // A cut through "***" leaves "**", which reads as a fresh value: drop back until clean.
  while (!cut.empty() && redact(cut).count > 0) {
    size_t i = cut.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(cut[i]) & 0xC0) == 0x80) --i;
    cut.resize(i);
  }
  return cut;
}

}  // namespace vesk::code_domain
