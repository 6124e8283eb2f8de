// CI logs: the failing and erroring test cases that pytest, go test, cargo test and jest print
// in a job's console output, with the output under each failure as its trace. One pass over
// the lines with prefix and suffix tests; colour escapes and CI timestamps are removed first.
// The reader has no error path. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "vesk/code_domain/test_case.hpp"

namespace vesk::snapshots::ci_log {

// Rows in the order their cases were first met, de-duplicated and redacted; source "log".
std::vector<code_domain::TestCaseRecord> read_ci_log(std::string_view text, std::string_view report);

}  // namespace vesk::snapshots::ci_log
