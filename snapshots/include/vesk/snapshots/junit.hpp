// JUnit XML reports: the failed and erroring test cases of one report as rows, with the
// counts of its cases. Every count comes from the testcase elements themselves; suite totals,
// durations and types are not read. Reports written by pytest number lines from 0. Pure;
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/test_case.hpp"
#include "vesk/snapshots/xml.hpp"

namespace vesk::snapshots::junit {

inline constexpr uint64_t kReportCap = 52428800;  // 50 MiB
inline constexpr size_t kTextBudget = 65536;      // bytes of one failure's text

struct JunitResult {
  std::vector<code_domain::TestCaseRecord> rows;  // in the order their cases closed
  uint64_t cases = 0;
  uint64_t failed = 0;
  uint64_t errors = 0;
  uint64_t skipped = 0;
  uint64_t passed = 0;
};

std::expected<JunitResult, std::string> parse_report(std::string_view bytes, std::string_view label);
// An attribute's value by local name, references resolved (left as written when they do not).
std::optional<std::string> attribute(const xml::Token& element, std::string_view name);

}  // namespace vesk::snapshots::junit
