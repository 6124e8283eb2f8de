// The declared rules on one side of a change: the rule check and the uncapped findings, over
// one set of the check's tables.
#pragma once

#include <span>

#include "vesk/engine/review.hpp"

namespace vesk::engine::review {

struct SideRules {
  check::CheckReport report;
  DependencyFindings findings;
};
SideRules side_rules(const answers::AnswerGraph& a, std::span<const check::DeclaredRule> rules);

}  // namespace vesk::engine::review
