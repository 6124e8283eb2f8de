// The CI log scanner: a small section state machine over cleaned lines.
#include "vesk/snapshots/ci_log.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "snap_text.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::snapshots::ci_log {

namespace {

using code_domain::TestCaseRecord;
namespace T = vesk::text;

constexpr uint64_t kTraceBudget = 65536;
constexpr std::string_view kBullet = "\xe2\x97\x8f ";        // U+25CF and a space
constexpr std::string_view kJestSep = " \xe2\x80\xba ";      // " › "

// A case still being gathered. Its section lines stay separate until finish(), because the
// indentation to remove is known once all of them are in; bytes counts each stored line plus one
// for its line feed.
struct LogCase {
  TestCaseRecord rec;
  std::vector<std::string> lines;
  uint64_t bytes = 0;
};

// Which lines the open section takes: indented (go) takes deeper lines and ends at a blank one,
// indented_blank (jest) also keeps blank lines, and captured (cargo) takes everything up to a
// closing marker, whatever its indentation.
enum class Mode : uint8_t { none, indented, indented_blank, captured };

size_t indentation(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

bool is_blank(std::string_view s) { return detail::trim_text(s).empty(); }

// Decodes whole characters, so Unicode white space counts as well as ASCII; a negative result from
// next_char is passed over.
bool has_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const int32_t c = T::next_char(s, i);
    if (c >= 0 && T::is_white_space(uint32_t(c))) return true;
  }
  return false;
}

// Colour and other escape sequences left out.
std::string strip_escapes(std::string_view s) {
  // ESC [ runs through its final byte in 0x40..0x7e, and any other ESC takes one following
  // character with it: "\x1b[31mFAILED\x1b[0m" gives "FAILED". A sequence without its final byte
  // swallows the rest of the line.
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1b') {
      const size_t at = i;
      T::next_char(s, i);
      out.append(s.substr(at, i - at));
      continue;
    }
    ++i;
    if (i >= s.size()) break;
    if (s[i] == '[') {
      ++i;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      if (i < s.size()) ++i;
      continue;
    }
    T::next_char(s, i);
  }
  return out;
}

// "2024-05-01T10:11:12.1234567Z rest" -> "rest".
std::string_view strip_stamp(std::string_view s) {
  // 21 bytes is the shortest stamp accepted: "2024-05-01T10:11:12" is 19, then "Z" and a space.
  if (s.size() < 21) return s;
  for (size_t i = 0; i < 4; ++i)
    if (s[i] < '0' || s[i] > '9') return s;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T') return s;
  // The closing "Z " must lie within the first 40 bytes, so a long line is not searched to its
  // end; the limit moves back to the start of a character.
  size_t window = std::min<size_t>(40, s.size());
  while (window < s.size() && window > 0 && (static_cast<unsigned char>(s[window]) & 0xC0) == 0x80) --window;
  // The first "Z " before byte 11 could only stand at 5 or 8 (bytes 4, 7 and 10 are fixed),
  // and it would fail the stamp; else the search starts at 11.
  if ((s[5] == 'Z' && s[6] == ' ') || (s[8] == 'Z' && s[9] == ' ')) return s;
  size_t p = 11;
  while (p + 1 < window && !(s[p] == 'Z' && s[p + 1] == ' ')) ++p;
  if (p + 1 >= window) return s;
  // Between the T and the Z just digits, ':' and '.' may stand, so a stamp with a "+02:00" offset
  // stays in the line. In the example above the Z is at byte 27, and the text returned starts at
  // byte 29.
  for (size_t i = 11; i < p; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || s[i] == ':' || s[i] == '.')) return s;
  return s.substr(p + 2);
}

// Whether a line belongs to the section whose header was indented by `header`. The marker tests
// matter for nested go subtests: a deeper "--- FAIL: " line must open its own case instead of
// joining its parent's trace.
bool go_appends(std::string_view t, size_t indent, size_t header) {
  return !t.empty() && indent > header && !t.starts_with("--- ") && !t.starts_with("=== ") && !t.starts_with(kBullet);
}

// Takes the lines in log order through line(), then one call of finish(), which moves the records
// out. Cases are referred to by index, since cases_ may reallocate as it grows. The report label
// is a view and must outlive the scan.
class Scan {
 public:
  explicit Scan(std::string_view report) : report_(report) {}

  void line(std::string_view raw) {
    // Declared outside the branch because u and t may point into it until the line is handled.
    std::string escaped;
    std::string_view u = raw;
    if (u.find('\x1b') != std::string_view::npos) {
      escaped = strip_escapes(u);
      u = escaped;
    }
    u = strip_stamp(u);
    const std::string_view t = detail::trim_text(u);
    const size_t indent = indentation(u);
    // The open section gets the line first. When it declines, the section is closed and the same
    // line goes on to recognise(), so the header that ends one section can open the next.
    if (mode_ != Mode::none && section_takes(u, t, indent)) return;
    recognise(u, t, indent);
  }

  std::vector<TestCaseRecord> finish();

 private:
  bool section_takes(std::string_view u, std::string_view t, size_t indent) {
    bool take = false;
    switch (mode_) {
      case Mode::indented: take = go_appends(t, indent, header_indent_); break;
      case Mode::indented_blank: take = t.empty() || go_appends(t, indent, header_indent_); break;
      case Mode::captured:
        take = !(t == "failures:" || t.starts_with("test result:") || (t.starts_with("---- ") && t.ends_with(" ----")));
        break;
      case Mode::none: break;
    }
    if (!take) {
      mode_ = Mode::none;
      return false;
    }
    LogCase& c = cases_[current_];
    // The budget is tested before the line is added, so the line that crosses it is kept whole.
    // Later lines are still consumed without being stored; otherwise the rest of a long trace
    // would be read as headers.
    if (c.bytes < kTraceBudget) {
      c.bytes += u.size() + 1;
      c.lines.emplace_back(u);
    }
    return true;
  }

  // The returned index stays valid for the whole scan, as cases_ never shrinks before finish().
  size_t new_case(std::optional<std::string> file, std::optional<std::string> classname, std::string name,
                  std::string status) {
    LogCase c;
    c.rec.source = "log";
    c.rec.report = std::string(report_);
    c.rec.file = std::move(file);
    c.rec.classname = std::move(classname);
    c.rec.name = std::move(name);
    c.rec.status = std::move(status);
    cases_.push_back(std::move(c));
    return cases_.size() - 1;
  }

  void open_section(Mode m, size_t at, size_t indent) {
    mode_ = m;
    current_ = at;
    header_indent_ = indent;
  }

  void recognise(std::string_view u, std::string_view t, size_t indent) {
    // Every row below starts with one of these bytes: most log lines end here.
    const char c0 = t.empty() ? '\0' : t[0];
    // A new marker needs its first byte added to this test, or its branch below is never reached.
    // '\xe2' is the first byte of the bullet.
    if (c0 != 'F' && c0 != 'E' && c0 != '-' && c0 != 't' && c0 != 'P' && c0 != '\xe2' && c0 != 'o') return;
    if (t.starts_with("FAILED ")) return pytest_summary(t.substr(7), "failed");
    if (t.starts_with("ERROR ")) return pytest_summary(t.substr(6), "error");
    // "--- FAIL: TestA (0.01s)" gives "TestA". Go names the package on a later line, so the case
    // waits in pending_go_ for it.
    if (t.starts_with("--- FAIL: ")) {
      std::string_view name = t.substr(10);
      name = detail::trim_text(name.substr(0, name.find(" (")));
      const size_t at = new_case(std::nullopt, std::nullopt, std::string(name), "failed");
      pending_go_.push_back(at);
      return open_section(Mode::indented, at, indent);
    }
    // Tests u and not t: the package line starts at column 0 and has a tab after FAIL, which sets
    // it apart from jest's "FAIL " below. "FAIL\texample.com/p\t0.01s" gives every waiting case
    // the classname "example.com/p".
    if (u.starts_with("FAIL\t")) {
      std::string_view pkg = u.substr(5);
      pkg = detail::trim_text(pkg.substr(0, pkg.find_first_of(" \t")));
      if (!pkg.empty())
        for (size_t at : pending_go_) cases_[at].rec.classname = std::string(pkg);
      pending_go_.clear();
      return;
    }
    // The tab tells go's package line from other text starting with "ok ". The waiting cases are
    // dropped from the list without a classname, so a later package's FAIL line cannot claim them.
    if (u.starts_with("ok ") && u.find('\t') != std::string_view::npos) {
      pending_go_.clear();
      return;
    }
    // 16 is the prefix (5) plus the suffix (11). "test ... FAILED" has 15 bytes and passes both
    // tests by sharing a space, so without the size test the length below would wrap round.
    if (t.starts_with("test ") && t.size() >= 16 && t.ends_with(" ... FAILED")) {
      cargo_case(detail::trim_text(t.substr(5, t.size() - 16)));
      return;
    }
    // Here the affixes are 5 and 12 bytes. cargo_case() returns the row the "test ... FAILED" line
    // made, if there is one, so the captured stdout and stderr both become that row's trace.
    if (t.starts_with("---- ") && t.size() >= 17 && (t.ends_with(" stdout ----") || t.ends_with(" stderr ----"))) {
      const size_t at = cargo_case(detail::trim_text(t.substr(5, t.size() - 17)));
      return open_section(Mode::captured, at, indent);
    }
    if (t.starts_with(kBullet)) return bullet(detail::trim_text(t.substr(kBullet.size())), indent);
    if (t.starts_with("FAIL ")) {
      const std::string_view file = detail::trim_text(t.substr(5));
      // This file goes to the bullets that follow, until the next FAIL or PASS line. Text that is
      // empty or holds white space is not taken as a path, and clears the former file so that it
      // is not carried over.
      if (!file.empty() && !has_space(file)) jest_file_ = std::string(file);
      else jest_file_.reset();
      return;
    }
    if (t.starts_with("PASS ")) jest_file_.reset();
  }

  // "tests/test_a.py::TestX::test_y[a-b] - assert 1 == 2" gives file "tests/test_a.py", classname
  // "tests.test_a.TestX", name "test_y[a-b]" and message "assert 1 == 2".
  void pytest_summary(std::string_view rest, const char* status) {
    std::string_view id = rest, message;
    if (auto dash = rest.find(" - "); dash != std::string_view::npos) {
      id = rest.substr(0, dash);
      message = detail::trim_text(rest.substr(dash + 3));
    }
    id = detail::trim_text(id);
    // Drops ordinary log lines that happen to start with "ERROR " or "FAILED ", and with them
    // summary lines that name just a file.
    if (id.find("::") == std::string_view::npos) return;
    // The parameters are cut off before splitting, so a "::" inside the brackets does not split
    // the name; they are put back on the name at the end.
    const size_t bracket = id.find('[');
    const std::string_view base = id.substr(0, bracket);
    const std::string_view params = bracket == std::string_view::npos ? std::string_view() : id.substr(bracket);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      const size_t sep = base.find("::", start);
      parts.push_back(base.substr(start, sep == std::string_view::npos ? sep : sep - start));
      if (sep == std::string_view::npos) break;
      start = sep + 2;
    }
    // Reached when the only "::" stood inside the brackets.
    if (parts.size() < 2) return;
    std::string module(parts[0]);
    if (module.size() >= 3 && module.ends_with(".py")) module.resize(module.size() - 3);
    std::replace(module.begin(), module.end(), '/', '.');
    std::replace(module.begin(), module.end(), '\\', '.');
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
      module += '.';
      module.append(parts[i]);
    }
    std::string name(parts.back());
    name.append(params);
    const size_t at = new_case(std::string(parts[0]), std::move(module), std::move(name), status);
    if (!message.empty()) cases_[at].rec.message = std::string(message);
  }

  size_t cargo_case(std::string_view name) {
    if (auto it = cargo_.find(std::string(name)); it != cargo_.end()) return it->second;
    std::optional<size_t> made;
    if (auto dash = name.find(" - "); dash != std::string_view::npos) {
      const std::string_view item = name.substr(dash + 3);
      const size_t lp = item.rfind(" (line ");
      if (lp != std::string_view::npos && name.ends_with(')') && lp + 7 <= item.size() - 1) {
        // A line number that does not parse leaves `made` empty, and the name is then split at its
        // last "::" like any other.
        if (auto line = detail::parse_u32(item.substr(lp + 7, item.size() - 1 - (lp + 7)))) {
          made = new_case(std::string(name.substr(0, dash)), std::nullopt, std::string(item.substr(0, lp)), "failed");
          cases_[*made].rec.line = *line;
        }
      }
    }
    if (!made) {
      if (auto sep = name.rfind("::"); sep != std::string_view::npos)
        made = new_case(std::nullopt, std::string(name.substr(0, sep)), std::string(name.substr(sep + 2)), "failed");
      else
        made = new_case(std::nullopt, std::nullopt, std::string(name), "failed");
    }
    cargo_.emplace(std::string(name), *made);
    return *made;
  }

  void bullet(std::string_view rest, size_t indent) {
    // "Console" heads jest's captured console output and is no test. No section is opened, so the
    // lines under it go through recognise().
    if (rest.empty() || rest == "Console") return;
    std::optional<std::string> suite;
    std::string_view name = rest;
    // The last separator splits off the test name: "Math › adds › two" gives suite "Math › adds"
    // and name "two".
    if (auto last = rest.rfind(kJestSep); last != std::string_view::npos) {
      suite = std::string(rest.substr(0, last));
      name = rest.substr(last + kJestSep.size());
    }
    const char* status = rest == "Test suite failed to run" ? "error" : "failed";
    const size_t at = new_case(jest_file_, std::nullopt, std::string(name), status);
    cases_[at].rec.suite = std::move(suite);
    open_section(Mode::indented_blank, at, indent);
  }

  std::string_view report_;
  std::vector<LogCase> cases_;
  std::vector<size_t> pending_go_;
  std::optional<std::string> jest_file_;
  Mode mode_ = Mode::none;
  size_t current_ = 0;
  size_t header_indent_ = 0;
  std::unordered_map<std::string, size_t> cargo_;
};

// Removes the smallest indentation of the non-blank lines, so relative indentation survives: "
// a", "" and "      b" become "a", "" and "  b". Blank lines at either end are dropped, and none
// is returned when nothing else is left.
std::optional<std::string> trace_of(const std::vector<std::string>& lines) {
  size_t cut = SIZE_MAX;
  for (const auto& l : lines)
    if (!is_blank(l)) cut = std::min(cut, indentation(l));
  if (cut == SIZE_MAX) cut = 0;
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    // Blank lines do not count towards cut, so one may be shorter than it, or have the cut fall
    // inside a wide space character; such a line is trimmed instead.
    if (l.size() >= cut && (l.size() == cut || (static_cast<unsigned char>(l[cut]) & 0xC0) != 0x80)) l.remove_prefix(cut);
    else l = T::trim_start(l);
    if (i) joined += '\n';
    joined.append(T::trim_end(l));
  }
  const size_t b = joined.find_first_not_of('\n');
  if (b == std::string::npos) return std::nullopt;
  const size_t e = joined.find_last_not_of('\n');
  return joined.substr(b, e - b + 1);
}

std::optional<std::string> message_of(std::string_view trace) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= trace.size();) {
    size_t end = trace.find('\n', start);
    if (end == std::string_view::npos) end = trace.size();
    const std::string_view t = detail::trim_text(trace.substr(start, end - start));
    if (!t.empty()) lines.push_back(t);
    start = end + 1;
  }
  if (lines.empty()) return std::nullopt;
  // Rust's panic line gives just the thread and the place; the text of the panic follows on the
  // next line.
  if (lines[0].find("panicked at") != std::string_view::npos && lines.size() > 1) return std::string(lines[1]);
  return std::string(lines[0]);
}

// The marker byte and the length keep keys unambiguous: an absent field differs from an empty one,
// and "ab" then "c" differs from "a" then "bc".
void key_part(std::string& k, const std::optional<std::string>& s) {
  if (!s) {
    k += '\0';
    return;
  }
  k += '\1';
  k += std::to_string(s->size());
  k += ':';
  k += *s;
}

std::vector<TestCaseRecord> Scan::finish() {
  std::vector<TestCaseRecord> out;
  std::unordered_map<std::string, size_t> seen;
  for (auto& c : cases_) {
    if (auto trace = trace_of(c.lines)) c.rec.trace = std::move(*trace);
    if (!c.rec.message && c.rec.trace) c.rec.message = message_of(*c.rec.trace);
    std::string key;
    key_part(key, c.rec.name);
    key_part(key, c.rec.file);
    key_part(key, c.rec.suite);
    key_part(key, c.rec.classname);
    key_part(key, c.rec.status);
    // A case printed again, as in a closing summary, adds no row; it can only fill in a message or
    // trace the first one lacks. Status is part of the key, so a failure and an error of one test
    // stay two rows.
    if (auto it = seen.find(key); it != seen.end()) {
      TestCaseRecord& first = out[it->second];
      if (!first.message) first.message = std::move(c.rec.message);
      if (!first.trace) first.trace = std::move(c.rec.trace);
      continue;
    }
    seen.emplace(std::move(key), out.size());
    out.push_back(std::move(c.rec));
  }
  // Runs last so that messages taken from traces are covered too, and so that rows are compared by
  // their text before redaction.
  for (auto& r : out) code_domain::redact_test_case(r);
  return out;
}

}  // namespace

std::vector<TestCaseRecord> read_ci_log(std::string_view text, std::string_view report) {
  Scan scan(report);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR is dropped only as part of a CR LF pair; one at the end of an unterminated last line
    // stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    scan.line(line);
    start = end + 1;
  }
  return scan.finish();
}

}  // namespace vesk::snapshots::ci_log
