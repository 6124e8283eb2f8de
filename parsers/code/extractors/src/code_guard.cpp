// The code guard and the debug switches.
#include "vesk/parsers/code/extractors/code_guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::code_guard {
namespace {

// Tells whether a byte offset in a source file lies in code or inside a comment or string, so that
// extractors can drop false hits. A FileGuard holds one file's text and its non-code spans, which
// compute fills on first use; each CodeGuard points at a FileGuard and counts its own drops. The
// normal path is make_file_guard, make_code_guard, admits for each hit, then guard_line for the
// report. A file with no matching language stays unguarded, and there every hit is admitted. The
// debug switches at the end are separate: on/off flags read from environment variables.
std::string_view file_name(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The last span starting at or before `offset`, or nullptr.
const NonCodeSpan* span_at(const FileGuard& f, uint64_t offset) {
  // The binary search needs the spans sorted by start. The result may end before the offset, so
  // callers must still compare with its end, which is exclusive.
  auto it = std::upper_bound(f.spans.begin(), f.spans.end(), offset,
                             [](uint64_t o, const NonCodeSpan& s) { return o < s.start; });
  if (it == f.spans.begin()) return nullptr;
  return &*std::prev(it);
}

bool prefix_letter(char c) {
  switch (c) {
    case 'b': case 'B': case 'f': case 'F': case 'r': case 'R': case 'u': case 'U': return true;
    default: return false;
  }
}

bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool python_ext(std::string_view ext) {
  return text::iequals(ext, "py") || text::iequals(ext, "pyi") || text::iequals(ext, "pyw");
}

std::string_view extension(std::string_view path) {
  // The directory is cut off first, so a dot in a folder name cannot pass for an extension:
  // "a.d/Makefile" gives an empty result.
  std::string_view name = file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// The comment and string rules of the other code languages, by extension.
enum class Rules : uint8_t { c_like, go, script, hash_python, hash_ruby, hash_php };
// The scanning rules and the reported language are kept apart, so Terraform can share the PHP
// comment rules and still be reported as "terraform".
struct LanguageRules {
  std::string_view ext;
  std::string_view language;
  Rules rules;
};
constexpr LanguageRules OTHER_LANGUAGES[] = {
    {"go", "go", Rules::go},
    {"js", "javascript", Rules::script},   {"jsx", "javascript", Rules::script},
    {"mjs", "javascript", Rules::script},  {"cjs", "javascript", Rules::script},
    {"ts", "typescript", Rules::script},   {"tsx", "typescript", Rules::script},
    {"mts", "typescript", Rules::script},  {"cts", "typescript", Rules::script},
    {"vue", "vue", Rules::script},         {"dart", "dart", Rules::script},
    {"sol", "solidity", Rules::script},
    {"java", "java", Rules::c_like},       {"kt", "kotlin", Rules::c_like},
    {"kts", "kotlin", Rules::c_like},      {"scala", "scala", Rules::c_like},
    {"sc", "scala", Rules::c_like},        {"cs", "csharp", Rules::c_like},
    {"swift", "swift", Rules::c_like},     {"c", "c_cpp", Rules::c_like},
    {"h", "c_cpp", Rules::c_like},         {"cc", "c_cpp", Rules::c_like},
    {"cpp", "c_cpp", Rules::c_like},       {"cxx", "c_cpp", Rules::c_like},
    {"hpp", "c_cpp", Rules::c_like},       {"hh", "c_cpp", Rules::c_like},
    {"hxx", "c_cpp", Rules::c_like},
    {"rb", "ruby", Rules::hash_ruby},      {"rake", "ruby", Rules::hash_ruby},
    {"php", "php", Rules::hash_php},       {"tf", "terraform", Rules::hash_php},
    {"ex", "elixir", Rules::hash_python},  {"exs", "elixir", Rules::hash_python},
};

}  // namespace

// Names the same extensions that compute guards without every_language; the two lists have to
// change together.
bool ordinary_rules_cover(std::string_view path) {
  std::string_view ext = extension(path);
  return text::iequals(ext, "rs") || python_ext(ext);
}

FileGuard make_every_language_guard(std::string_view text, std::string_view path) {
  FileGuard f = make_file_guard(text, path);
  // Must be set before the first compute, which settles the state once and does not look at the
  // flag again.
  f.every_language = true;
  return f;
}

FileGuard make_file_guard(std::string_view text, std::string_view path) {
  FileGuard f;
  f.text = text;
  f.path = path;
  f.lines = make_line_index(text);
  return f;
}

void compute(FileGuard& f) {
  if (f.state != GuardState::pending) return;
  // Set before the lookup, so each early return or unknown extension leaves a settled state and
  // later calls stop at the check above.
  f.state = GuardState::unguarded;
  std::string_view ext = extension(f.path);
  if (ext.empty()) return;
  if (text::iequals(ext, "rs")) {
    f.spans = cli::c_like_non_code_spans(f.text);
    f.language = "rust";
    f.state = GuardState::guarded;
  } else if (python_ext(ext)) {
    f.spans = cli::python_non_code_spans(f.text, cli::HashDialect::Python);
    f.language = "python";
    f.state = GuardState::guarded;
  } else if (f.every_language) {
    for (const auto& l : OTHER_LANGUAGES) {
      if (!text::iequals(ext, l.ext)) continue;
      switch (l.rules) {
        case Rules::c_like: f.spans = cli::c_like_non_code_spans(f.text); break;
        case Rules::go: f.spans = cli::c_like_non_code_spans(f.text, cli::CDialect::Go); break;
        case Rules::script: f.spans = cli::c_like_non_code_spans(f.text, cli::CDialect::Script); break;
        case Rules::hash_python: f.spans = cli::python_non_code_spans(f.text, cli::HashDialect::Python); break;
        case Rules::hash_ruby: f.spans = cli::python_non_code_spans(f.text, cli::HashDialect::Ruby); break;
        case Rules::hash_php: f.spans = cli::python_non_code_spans(f.text, cli::HashDialect::Php); break;
      }
      // Elixir uses the Python scanner but keeps its own label, so the f-string exception in
      // in_code, which tests for "python", does not apply to it.
      f.language = l.language;
      f.state = GuardState::guarded;
      return;
    }
  }
}

bool in_code(const FileGuard& f, uint64_t offset) {
  const NonCodeSpan* s = span_at(f, offset);
  if (!s || offset >= s->end) return true;
  if (f.language != "python") return false;
  // An f-string's text is code: its braces hold expressions that extractors read.
  uint64_t p = s->start;
  std::string_view t = f.text;
  if (p >= t.size() || (t[p] != '\'' && t[p] != '"') || p == 0 || !prefix_letter(t[p - 1]))
    return false;
  // Takes up to two prefix letters before the quote. For rf"{x}" the quote is at 2, so from is 0
  // and the prefix "rf" contains an f.
  uint64_t from = p - 1;
  if (p >= 2 && prefix_letter(t[p - 2])) from = p - 2;
  std::string_view prefix = t.substr(from, p - from);
  if (prefix.find_first_of("fF") == std::string_view::npos) return false;
  // The prefix must not be the tail of a longer name: in xf"..." the x before the f makes this
  // false.
  return from == 0 || !ident_byte(t[from - 1]);
}

bool at_span_start(const FileGuard& f, uint64_t offset) {
  const NonCodeSpan* s = span_at(f, offset);
  return s && offset < s->end && offset == s->start;
}

// Keeps a pointer, so the FileGuard must outlive the result. Several guards can share one file and
// its spans while counting drops separately.
CodeGuard make_code_guard(FileGuard& file) { return CodeGuard{&file, 0}; }

bool admits(CodeGuard& g, uint64_t offset, GuardTest test) {
  // Spans are computed here, so a file in which no hit is ever tested is not scanned.
  compute(*g.file);
  if (g.file->state != GuardState::guarded) return true;
  if (test(*g.file, offset)) return true;
  ++g.dropped;
  return false;
}

std::optional<std::string> guard_line(std::string_view kind, const CodeGuard& g) {
  if (g.dropped == 0) return std::nullopt;
  std::string_view lang = g.file->state == GuardState::guarded ? g.file->language : "none";
  return fmt::format("[code-guard] {} lang={} dropped={} path={}", kind, lang, g.dropped,
                     g.file->path);
}

}  // namespace vesk::parsers::code::extractors::code_guard

namespace vesk::parsers::code::extractors::debug_switches {

// Unset, empty, "0" and invalid UTF-8 mean off. Other values mean on, including "false" and "00".
bool switch_value_on(const char* value) {
  if (!value) return false;
  std::string_view v(value);
  return text::valid_utf8(v) && !v.empty() && v != "0";
}

bool is_on(Switch s) {
  // One flag per switch, each read once under call_once: later environment changes are
  // not seen, and threads asking at the same moment wait for the one reader.
  static std::array<std::once_flag, 4> once;
  static std::array<bool, 4> flag{};
  // The enum value indexes the flags, the once markers and SWITCH_VARIABLES alike, so it must stay
  // below 4 and follow the order of that table.
  auto i = static_cast<size_t>(s);
  std::call_once(once[i], [i] { flag[i] = switch_value_on(std::getenv(SWITCH_VARIABLES[i].data())); });
  return flag[i];
}

}  // namespace vesk::parsers::code::extractors::debug_switches
