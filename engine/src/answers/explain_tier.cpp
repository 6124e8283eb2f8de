// Evidence tiers: how far an edge can be trusted, read from who made it and how. Every
// answer that shows edges reads them through this one function, so an edge carries the
// same tier and words everywhere.
#include <nlohmann/json.hpp>

#include "vesk/engine/why.hpp"

namespace vesk::engine::why {
namespace {

// An entry matches when emitter and rule are both equal, so "tail_unique" is listed once for
// "graph:imports" and once for "graph:rust_paths"; the same rule under another emitter does not
// count.
struct NameOnly {
  std::string_view emitter;
  std::string_view rule;
};
// Bindings a graph pass makes by matching names alone.
constexpr NameOnly NAME_ONLY_BINDINGS[] = {
    {"graph:nav", "suffix"},           {"graph:nav", "href_suffix"},
    {"graph:refs", "global_unique"},   {"graph:refs", "global_unique_method"},
    {"graph:imports", "tail_unique"},  {"graph:rust_paths", "unique_in_crate"},
    {"graph:rust_paths", "tail_unique"}, {"graph:cpp_scope", "unique_in_repo"},
    {"graph:cpp_scope", "receiver_last_name"},
};

// Stored lines count from zero, so a stored 41 prints as `file:42`. The widening to 64 bits comes
// before the addition, so the largest line value cannot wrap to 0. `none` stands in when the file
// is absent.
std::string place(const code_domain::Evidence& ev, std::string_view none) {
  if (!ev.file) return std::string(none);
  if (ev.line) return *ev.file + ":" + std::to_string(uint64_t(*ev.line) + 1);
  return *ev.file;
}

std::string provenance_of(const graph::Edge& e) {
  for (const auto& c : e.cells) {
    if (c.kind != graph::CellType::ORIGIN || c.payload.kind == graph::PayloadKind::Bytes) continue;
    // The `false` turns parse exceptions off: a malformed payload comes back discarded and the
    // loop moves on to the next cell.
    auto j = nlohmann::json::parse(c.payload.data, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    auto it = j.find("provenance");
    if (it != j.end() && it->is_string()) return it->get<std::string>();
  }
  return "overlay";
}

}  // namespace

// The checks run in order and the first return decides, so moving one changes tiers. The emitter's
// stage picks the branch; rule, basis and edge confidence refine it.
TierNote explain_tier(const std::optional<code_domain::Evidence>& ev, const graph::Edge& edge) {
  if (!ev) return {"derived", "no evidence recorded"};
  const std::string& em = ev->emitter;
  const size_t colon = em.find(':');
  // "graph:nav" gives the stage "graph"; an emitter without a colon is its own stage.
  const std::string stage = colon == std::string::npos ? em : em.substr(0, colon);
  if (stage == "pass" || stage == "resolver") return {"derived", std::nullopt};
  if (stage == "history") return {"heuristic", "files change together in git history; not a code reference"};
  if (stage == "overlay") {
    if (em == "overlay:edge")
      return {"heuristic", "declared in " + place(*ev, ".vesk/overlay.toml") + " by " + provenance_of(edge)};
    return {"heuristic", "matched by a declared `.vesk/overlay.toml` stanza" + (ev->rule ? " (" + *ev->rule + ")" : "")};
  }
  if (stage != "docs" && stage != "graph" && stage != "parser" && stage != "extractor" && stage != "scip")
    return {"derived", "unknown emitter stage `" + stage + "`"};
  // This stands before the basis and confidence tests, so a name-only binding stays heuristic even
  // with a recorded location and strong confidence.
  if (ev->rule)
    for (const auto& b : NAME_ONLY_BINDINGS)
      if (em == b.emitter && *ev->rule == b.rule) return {"heuristic", "name-only binding (" + *ev->rule + ")"};
  if (ev->basis == code_domain::EvidenceBasis::none) return {"derived", "no location recorded"};
  if (stage == "scip") {
    const std::string index = colon == std::string::npos ? "index" : em.substr(colon + 1);
    if (ev->rule && ev->rule->starts_with("confirms:")) {
      // 9 is the length of "confirms:". A rule "confirms:parser/calls" leaves "parser/calls",
      // which is shown as "parser (calls)".
      std::string first = ev->rule->substr(9);
      if (size_t slash = first.find('/'); slash != std::string::npos)
        first = first.substr(0, slash) + " (" + first.substr(slash + 1) + ")";
      std::string at = ev->file ? " at " + place(*ev, "") : "";
      return {"fact", "confirmed by a SCIP index (" + index + ")" + at + "; first emitted by " + first};
    }
    return {"fact", "resolved by a SCIP index (" + index + ")"};
  }
  if (stage == "graph" && edge.confidence != graph::Confidence::Strong)
    return {"derived", "inferred binding (" + ev->rule.value_or("-") + ", " +
                           std::string(graph::confidence_name(edge.confidence)) + " confidence)"};
  return {"fact", std::nullopt};
}

}  // namespace vesk::engine::why
