// JUnit reports: a role per open element, a suite stack, at most one open case.
#include "vesk/snapshots/junit.hpp"

#include <fmt/format.h>

#include "snap_text.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::snapshots::junit {

namespace {

using code_domain::TestCaseRecord;
namespace T = vesk::text;

// What an open element means to the parser. start_element picks the role and end_element acts on
// it, so closing needs no second look at the name. Text is collected only directly inside an
// outcome; an element marked other has no effect when it closes.
enum class Role : uint8_t { suite, testcase, outcome, other };

struct SuiteFrame {
  std::optional<std::string> name;
  // Inherited by nested suites, since it decides how line numbers are read.
  bool pytest = false;
};

struct OpenCase {
  std::string name;
  std::optional<std::string> suite, classname, file;
  std::optional<uint32_t> line;
  bool skipped = false;
  // Empty until a failure or error is seen; a case that closes without it counts as passed or
  // skipped.
  std::optional<std::string> status;
  std::optional<std::string> message;
  std::string text;
};

struct JunitState {
  // One entry per element still open, innermost last.
  std::vector<Role> roles;
  std::vector<SuiteFrame> suites;
  std::optional<OpenCase> open;
  bool root_seen = false;
  std::string_view label;
  JunitResult result;
};

// Adds as much of piece as the budget still allows, without splitting a UTF-8 character. With room
// for 5 bytes, "abcdé" (6 bytes) has a continuation byte at index 5, so room drops to 4 and "abcd"
// is added.
void append_budget(std::string& text, std::string_view piece) {
  if (text.size() >= kTextBudget) return;
  size_t room = kTextBudget - text.size();
  if (piece.size() > room) {
    while (room > 0 && (static_cast<unsigned char>(piece[room]) & 0xC0) == 0x80) --room;
    piece = piece.substr(0, room);
  }
  text.append(piece);
}

std::optional<uint32_t> line_of(const std::optional<std::string>& attr, bool pytest) {
  if (!attr) return std::nullopt;
  auto v = detail::parse_u32(T::trim(*attr));
  if (!v) return std::nullopt;
  // Pytest counts lines from zero, so "41" becomes 42, and the largest value stays put instead of
  // wrapping to 0. For other reports 0 is not a line and gives none.
  if (pytest) return *v == UINT32_MAX ? UINT32_MAX : *v + 1;
  if (*v == 0) return std::nullopt;
  return v;
}

// Updates the state for an opening tag and returns its role, which the caller must push or close
// at once. The only error is a wrong root element.
std::expected<Role, std::string> start_element(JunitState& st, const xml::Token& el) {
  const std::string_view name = xml::local_name(el.name);
  if (!st.root_seen) {
    if (name != "testsuites" && name != "testsuite")
      return std::unexpected(fmt::format("root element <{}> is not <testsuites> or <testsuite>", name));
    st.root_seen = true;
  }
  const bool inner_pytest = !st.suites.empty() && st.suites.back().pytest;
  if (name == "testsuites") {
    auto n = attribute(el, "name");
    // The frame carries no name, so the search for a case's suite passes over it.
    st.suites.push_back({std::nullopt, inner_pytest || (n && n->starts_with("pytest"))});
    return Role::suite;
  }
  if (name == "testsuite") {
    auto n = attribute(el, "name");
    const bool pytest = inner_pytest || (n && *n == "pytest");
    st.suites.push_back({std::move(n), pytest});
    return Role::suite;
  }
  // True only for a direct child of the case, so a <failure> nested deeper does not change the
  // outcome.
  const bool in_case = st.open && !st.roles.empty() && st.roles.back() == Role::testcase;
  if (name == "testcase") {
    // A case inside a case is ignored, and the outer one stays open.
    if (st.open) return Role::other;
    OpenCase c;
    c.line = line_of(attribute(el, "line"), inner_pytest);
    // Searches from the innermost suite outwards and takes the first that has a name.
    for (auto it = st.suites.rbegin(); it != st.suites.rend(); ++it)
      if (it->name) {
        c.suite = it->name;
        break;
      }
    c.classname = attribute(el, "classname");
    if (!c.classname) c.classname = attribute(el, "class");
    c.name = attribute(el, "name").value_or("");
    c.file = attribute(el, "file");
    st.open = std::move(c);
    return Role::testcase;
  }
  // The first failure or error decides the case. Later ones get the role other, so their text is
  // not collected.
  if ((name == "failure" || name == "error") && in_case && !st.open->status) {
    st.open->status = name == "failure" ? "failed" : "error";
    st.open->message = attribute(el, "message");
    st.open->text.clear();
    return Role::outcome;
  }
  if (name == "skipped" && in_case) st.open->skipped = true;
  return Role::other;
}

// Each case raises exactly one of the four counters. Only failed and errored cases also produce a
// row.
void end_element(JunitState& st, Role role) {
  if (role == Role::suite) {
    if (!st.suites.empty()) st.suites.pop_back();
    return;
  }
  if (role != Role::testcase || !st.open) return;
  OpenCase c = std::move(*st.open);
  st.open.reset();
  JunitResult& r = st.result;
  ++r.cases;
  if (!c.status) {
    // Reached only without a status, so a case marked both skipped and failed counts as failed.
    ++(c.skipped ? r.skipped : r.passed);
    return;
  }
  ++(*c.status == "failed" ? r.failed : r.errors);
  TestCaseRecord row;
  const std::string_view text = T::trim(c.text);
  if (!text.empty()) row.trace = std::string(text);
  if (c.message && !T::trim(*c.message).empty()) {
    row.message = std::string(T::trim(*c.message));
  } else {
    // Without a usable message attribute, the first non-blank line of the text stands in: "\n
    // boom\n  at x" gives "boom".
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view l = T::trim(text.substr(start, end - start));
      if (!l.empty()) {
        row.message = std::string(l);
        break;
      }
      start = end + 1;
    }
  }
  row.source = "junit";
  row.report = std::string(st.label);
  row.suite = std::move(c.suite);
  row.classname = std::move(c.classname);
  row.name = std::move(c.name);
  row.file = std::move(c.file);
  row.line = c.line;
  row.status = std::move(*c.status);
  // Has to follow the last field assignment and precede the push, so that the stored row is the
  // redacted one.
  code_domain::redact_test_case(row);
  r.rows.push_back(std::move(row));
}

}  // namespace

std::optional<std::string> attribute(const xml::Token& element, std::string_view name) {
  for (const auto& a : element.attributes)
    if (xml::local_name(a.name) == name) {
      // A value with a bad reference is returned raw instead of failing the report.
      if (auto v = xml::unescape(a.value)) return v;
      return std::string(a.value);
    }
  return std::nullopt;
}

std::expected<JunitResult, std::string> parse_report(std::string_view bytes, std::string_view label) {
  if (bytes.size() > kReportCap)
    return std::unexpected(fmt::format("{} bytes is over the {} MiB report cap", bytes.size(), 50));
  // Declared outside the loop because text may point into it, and the reader's tokens point into
  // text.
  std::string decoded;
  std::string_view text = detail::utf8_text(bytes, decoded);
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  JunitState st;
  st.label = label;
  xml::Reader reader(text);
  for (;;) {
    auto tok = reader.next();
    if (!tok) return std::unexpected(fmt::format("malformed XML at byte {}: {}", tok.error().position, tok.error().what));
    switch (tok->event) {
      case xml::Event::start: {
        auto role = start_element(st, *tok);
        if (!role) return std::unexpected(role.error());
        st.roles.push_back(*role);
        break;
      }
      case xml::Event::empty: {
        auto role = start_element(st, *tok);
        if (!role) return std::unexpected(role.error());
        // A self-closing element opens and closes at once, so its role is never pushed. <failure/>
        // has still set the case's status by then.
        end_element(st, *role);
        break;
      }
      case xml::Event::end: {
        const Role role = st.roles.back();  // the reader pairs every end with an open start
        st.roles.pop_back();
        end_element(st, role);
        break;
      }
      case xml::Event::text:
        if (!st.roles.empty() && st.roles.back() == Role::outcome) {
          // st.open is set here, because the outcome role is given only inside an open case.
          if (auto resolved = xml::unescape(tok->text)) append_budget(st.open->text, *resolved);
          else append_budget(st.open->text, tok->text);
        }
        break;
      case xml::Event::cdata:
        if (!st.roles.empty() && st.roles.back() == Role::outcome) append_budget(st.open->text, tok->text);
        break;
      case xml::Event::eof:
        // The reader reports the end of the text without looking for unclosed elements, so that
        // check is made here.
        if (!st.roles.empty()) return std::unexpected(fmt::format("document ends with {} element(s) still open", st.roles.size()));
        if (!st.root_seen) return std::unexpected(std::string("no <testsuites> or <testsuite> element"));
        return std::move(st.result);
    }
  }
}

}  // namespace vesk::snapshots::junit
