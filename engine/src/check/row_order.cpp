// The orders of evidence rows: the strongest tier first, so that a list cut to its first
// rows keeps the strongest evidence.
#include "check/context.hpp"

namespace vesk::engine::check {

// An unknown tier gets 3, so its rows sort after the heuristic ones and are the first to fall to a
// cut.
int tier_rank(std::string_view tier) {
  if (tier == "fact") return 0;
  if (tier == "derived") return 1;
  if (tier == "heuristic") return 2;
  return 3;
}

// Each field decides only when those before it are equal. A row with a file goes before one
// without, and likewise for the line. Since the has_value() test comes first, `x.file` being set
// means `y.file` is set too, so both can be dereferenced.
bool rule_row_less(const ViolationEvidence& x, const ViolationEvidence& y) {
  if (int a = tier_rank(x.tier), b = tier_rank(y.tier); a != b) return a < b;
  if (x.file.has_value() != y.file.has_value()) return x.file.has_value();
  if (x.file && *x.file != *y.file) return *x.file < *y.file;
  if (x.line.has_value() != y.line.has_value()) return x.line.has_value();
  if (x.line && *x.line != *y.line) return *x.line < *y.line;
  if (x.category != y.category) return x.category < y.category;
  if (x.from_qname != y.from_qname) return x.from_qname < y.from_qname;
  return x.to_qname < y.to_qname;
}

bool evidence_row_less(const ChangedEdgeKey& x, const ChangedEdgeKey& y) {
  if (int a = tier_rank(x.tier), b = tier_rank(y.tier); a != b) return a < b;
  // Within a tier, "added" sorts before "removed", and any other change text after both.
  auto change_rank = [](std::string_view c) { return c == "added" ? 0 : c == "removed" ? 1 : 2; };
  if (int a = change_rank(x.change), b = change_rank(y.change); a != b) return a < b;
  if (x.category != y.category) return x.category < y.category;
  if (x.from_qname != y.from_qname) return x.from_qname < y.from_qname;
  return x.to_qname < y.to_qname;
}

}  // namespace vesk::engine::check
