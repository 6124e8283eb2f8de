// Repository constant table: per-file scan jobs, the walk-order merge and overlay pins.
#include "vesk/engine/steps/repo_constants.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build::lang_build {

// Scans one file and reports the result by value, touching no shared state of its own. Exceptions
// from the scanner end here as a Panicked outcome, which merge_repo_constants later turns into an
// error line.
ConstScanOutcome scan_constants_job(std::string_view path, std::string_view text, ConstScanFn scan) {
  ConstScanOutcome out;
  out.path = std::string(path);
  auto lang = parsers::code::language_for_path(path);
  // With no known language or no scanner, the outcome keeps its default kind and carries only the
  // path.
  if (!lang || !scan) return out;
  try {
    out.table = scan(text, *lang);
    out.kind = ConstScanOutcome::Kind::Scanned;
  } catch (...) {
    // One file's scan failing costs that file only; the message is fixed so no payload
    // text from the scanner reaches the build's errors.
    out.kind = ConstScanOutcome::Kind::Panicked;
    out.table = {};
  }
  return out;
}

// Folds the outcomes in the order given, so both the table merges and the error lines follow that
// order. A panicked file still counts as scanned, while a skipped one does not.
RepoConstants merge_repo_constants(std::span<const ConstScanOutcome> outcomes,
                                   std::string_view root_text, std::vector<std::string>& errors) {
  RepoConstants out;
  for (const auto& o : outcomes) {
    switch (o.kind) {
      case ConstScanOutcome::Kind::Skipped:
        break;
      case ConstScanOutcome::Kind::Panicked:
        errors.push_back(fmt::format("{}: PANIC (const table scan)", o.path));
        ++out.scanned_files;
        break;
      case ConstScanOutcome::Kind::Scanned:
        merge_constant_table(out.table, o.table);
        ++out.scanned_files;
        break;
    }
  }
  if (!out.table.values.empty())
    out.log_line = fmt::format("[const] repo table: {} bindings from {} files ({} conflicts) repo={}",
                               out.table.values.size(), out.table.files,
                               count_keys_missing_from(out.table), root_text);
  return out;
}

// Binds the overlay constants into an already filled table and counts how each went. An empty
// overlay returns a report with no log line.
PinReport pin_overlay_constants(ConstTable& table, std::span<const OverlayConstant> constants,
                                std::string_view root_text) {
  PinReport rep;
  if (constants.empty()) return rep;
  std::vector<const OverlayConstant*> order;
  for (const auto& c : constants) order.push_back(&c);
  // Sorting pointers leaves the caller's span untouched. Stability matters for repeated names:
  // they are bound in input order, so the last one given is tried last.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->name < b->name; });
  for (const auto* c : order) {
    // The old values must be read before bind_constant changes the table. If the reference lookup
    // finds nothing, the exact key is tried instead.
    std::vector<std::string> previous = lookup_constant_ref(table, c->name);
    if (previous.empty())
      if (auto v = table.values.find(c->name); v != table.values.end()) previous.push_back(v->second);
    if (!bind_constant(table, c->name, c->value)) {
      ++rep.rejected;
      continue;
    }
    ++rep.pinned;
    auto found = table.values.find(c->name);
    const std::string* now = found == table.values.end() ? nullptr : &found->second;
    // An override means some earlier value differs from the one now stored. Earlier {"a", "b"}
    // with "b" stored counts, earlier {"b"} does not, and neither does a name that had no value.
    // If the key is absent after binding, having had a value before is enough.
    bool differs = now ? std::any_of(previous.begin(), previous.end(),
                                     [&](const std::string& p) { return p != *now; })
                       : !previous.empty();
    if (differs) ++rep.overrode;
  }
  rep.log_line = fmt::format("[overlay] constants repo={} pinned={} overrode={} rejected={}",
                             root_text, rep.pinned, rep.overrode, rep.rejected);
  return rep;
}

}  // namespace vesk::engine::build::lang_build
