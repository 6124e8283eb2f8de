// Redaction and ordering of test-snapshot case rows.
#include "vesk/code_domain/test_case.hpp"

#include "vesk/code_domain/redact.hpp"

namespace vesk::code_domain {

namespace {

uint64_t redact_field(std::string& s) {
  Redacted r = redact(s);
  // The text is replaced only when something was redacted; otherwise the field keeps its own
  // string.
  if (r.count > 0) s = std::move(r.text);
  return r.count;
}
uint64_t redact_field(std::optional<std::string>& s) { return s ? redact_field(*s) : 0; }

template <class T>
std::strong_ordering cmp_opt(const std::optional<T>& a, const std::optional<T>& b) {
  // An empty value sorts before any present one, even an empty string; two empty ones are equal.
  if (a.has_value() != b.has_value()) return a.has_value() ? std::strong_ordering::greater
                                                           : std::strong_ordering::less;
  if (!a) return std::strong_ordering::equal;
  return *a <=> *b;
}

}  // namespace

// Returns the number of redactions over the six text fields.
uint64_t redact_test_case(TestCaseRecord& rec) {
  uint64_t n = redact_field(rec.name);
  n += redact_field(rec.suite);
  n += redact_field(rec.classname);
  n += redact_field(rec.file);
  n += redact_field(rec.message);
  n += redact_field(rec.trace);
  // Cutting comes after redaction: a cut at 300 could split a secret, leaving a piece that redact
  // no longer recognises.
  if (rec.message) *rec.message = truncate_chars(*rec.message, 300);
  if (rec.trace) *rec.trace = truncate_chars(*rec.trace, 4096);
  // The flag is only ever set, so a second pass that finds nothing keeps the mark of the first.
  if (n > 0) rec.redacted = true;
  return n;
}

// The first differing field decides, with `seq` first. Going on through every field listed, down
// to the flag, makes rows tie only when they agree in all of them, so a sort does not depend on
// the input order.
std::strong_ordering compare_test_cases(const TestCaseRecord& a, const TestCaseRecord& b) {
  if (auto c = a.seq <=> b.seq; c != 0) return c;
  if (auto c = a.report <=> b.report; c != 0) return c;
  if (auto c = cmp_opt(a.suite, b.suite); c != 0) return c;
  if (auto c = cmp_opt(a.classname, b.classname); c != 0) return c;
  if (auto c = a.name <=> b.name; c != 0) return c;
  if (auto c = cmp_opt(a.file, b.file); c != 0) return c;
  if (auto c = cmp_opt(a.line, b.line); c != 0) return c;
  if (auto c = a.status <=> b.status; c != 0) return c;
  if (auto c = a.source <=> b.source; c != 0) return c;
  if (auto c = cmp_opt(a.message, b.message); c != 0) return c;
  if (auto c = cmp_opt(a.trace, b.trace); c != 0) return c;
  return a.redacted <=> b.redacted;
}

}  // namespace vesk::code_domain
