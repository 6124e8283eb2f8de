// One failing test case as the test snapshot's cases.jsonl stores it, its redaction and the
// order in which the snapshot writer sorts rows. Serialisation belongs to the snapshot code.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace vesk::code_domain {

struct TestCaseRecord {
  uint32_t seq = 0;          // run number inside the snapshot window
  std::string source;        // "junit", "ci-log"
  std::string report;        // report file the case came from
  std::optional<std::string> suite;
  std::optional<std::string> classname;
  std::string name;
  std::optional<std::string> file;
  std::optional<uint32_t> line;
  std::string status;        // "failed" or "error"
  std::optional<std::string> message;  // at most 300 characters once redacted
  std::optional<std::string> trace;    // at most 4096 characters once redacted
  bool redacted = false;     // written only when true

  bool operator==(const TestCaseRecord&) const = default;
};

// Redacts every text field in place, cuts message and trace, sets `redacted` when anything
// was replaced; returns the number of replacements.
uint64_t redact_test_case(TestCaseRecord& rec);
// seq, report, suite, classname, name, file, line, status, source, message, trace,
// redacted; absent before present.
std::strong_ordering compare_test_cases(const TestCaseRecord& a, const TestCaseRecord& b);

}  // namespace vesk::code_domain
