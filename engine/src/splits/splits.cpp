// The splits request: quotient and mode, units under the scope, the unit-count bounds, the
// global or source-to-sink split, then the common path (cut edges, part summaries,
// architecture verdicts, shared writes, part cycles), every refusal an absence, and the
// "[splits]" line on every return.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "splits/state.hpp"
#include "vesk/activation/structure.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::splits {
namespace {

// Runs one request from raw options to a finished result. The options pick a quotient, that
// quotient builds the units, and the units are divided either by the global split or by a cut
// between a source and a sink. Both routes leave a PartsResult, from which the part of each node
// is derived and handed to the later steps. Checks go from cheap to costly, and the first that
// fails ends the request through refuse, with the reason as its note.
constexpr uint64_t kMaxUnits = 5000;  // bounds the cut kernels' cost; past it, ask for a scope
// Caps the shared units named in a refusal; the rest are only counted.
constexpr size_t kSharedLabels = 5;

// None stands for a word that was not recognised, not for an omitted one: empty text means Module.
enum class Quotient : uint8_t { Module, Community, None };

// Expects text already trimmed, as inner or outer blanks are not removed here. Case is ignored and
// plurals are accepted, so "Modules" gives Module.
Quotient parse_quotient(std::string_view trimmed) {
  if (trimmed.empty()) return Quotient::Module;
  std::string low(trimmed);
  for (char& c : low) c = vesk::text::ascii_lower(c);
  if (low == "module" || low == "modules") return Quotient::Module;
  if (low == "community" || low == "communities") return Quotient::Community;
  return Quotient::None;
}

// Gives the canonical word, so a request for "Communities" is reported as "community".
std::string_view quotient_word(Quotient q) {
  return q == Quotient::Module ? "module" : q == Quotient::Community ? "community" : "none";
}

std::vector<std::string> community_mechanisms() {
  std::vector<std::string> out;
  for (const auto& w : code_domain::COMMUNITY_WEIGHTS) out.emplace_back(graph::category_name(w.category));
  return out;
}

void splits_line(const SplitsResult& r, const SplitsOptions& o) {
  // The casts match %llu on platforms where uint64_t is unsigned long.
  std::fprintf(stderr,
               "[splits] mode=%s quotient=%s units=%llu parts=%zu cut_weight=%llu global_min=%llu balanced=%s "
               "cut_edges=%llu shared_writes=%zu part_cycles=%zu surface=%s\n",
               r.mode.c_str(), r.quotient.c_str(), (unsigned long long)r.units, r.parts.size(),
               (unsigned long long)r.cut_weight, (unsigned long long)r.global_min_weight,
               r.balanced ? "true" : "false", (unsigned long long)r.cut_edges_total, r.shared_writes.size(),
               r.cycles.size(), o.surface.empty() ? "engine" : o.surface.c_str());
}

// Builds a result that carries only mode, quotient, units and the absence; the other fields keep
// their defaults. The caller passes the unit count known so far, which is 0 when the units were
// not built yet.
SplitsResult refuse(const answers::AnswerGraph& a, const SplitsOptions& o, std::string_view mode,
                    std::string_view quotient, uint64_t units, std::string_view note) {
  SplitsResult r;
  r.mode = mode;
  r.quotient = quotient;
  r.units = units;
  r.absence = answers::absence_fact(a, query_text(o), "no_match", note, community_mechanisms(), std::nullopt);
  answers::log_absence(*r.absence, "splits");
  splits_line(r, o);
  return r;
}

}  // namespace

std::string share_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Fixed notation can need over 300 characters for very large or very small doubles, so a small
  // buffer would not do.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Echoes the request in a fixed key order for the absence. Scope, source and sink appear only when
// set; an omitted quotient shows as an empty value, not as the default.
std::string query_text(const SplitsOptions& o) {
  std::string q = "quotient=";
  q += vesk::text::trim(o.quotient);
  q += " parts=" + std::to_string(o.parts) + " min_share=" + share_text(o.min_share) +
       " seed=" + std::to_string(o.seed);
  if (o.scope) q.append(" scope=").append(*o.scope);
  if (o.source) q.append(" source=").append(vesk::text::trim(*o.source));
  if (o.sink) q.append(" sink=").append(vesk::text::trim(*o.sink));
  return q;
}

SplitsResult splits(const answers::AnswerGraph& a, const code_domain::RepoLabels& repo_labels,
                    const SplitsOptions& o) {
  // One endpoint is enough to select "st"; a missing partner is refused further down, once the
  // units are known.
  const std::string mode = o.source || o.sink ? "st" : "global";
  const std::string_view trimmed = vesk::text::trim(o.quotient);
  const Quotient q = parse_quotient(trimmed);
  if (q == Quotient::None)
    return refuse(a, o, mode, "none", 0,
                  "no split quotient is named `" + std::string(trimmed) + "`; use module or community");
  const std::string word(quotient_word(q));
  // An empty string means no scope to the unit builders. Refusals quote the scope as the caller
  // typed it, not this resolved form.
  const std::string scope = o.scope ? answers::resolve_scope(a.graph, *o.scope) : std::string();
  const EdgeEnds ends = edge_ends(a.view);
  SplitState s = q == Quotient::Module ? module_units(a, repo_labels, ends, scope)
                                       : community_units(a, repo_labels, ends, scope, o.seed);
  const uint64_t n = s.labels.size();
  // Has to come before any cut runs, since the limit exists to keep the cut from starting.
  if (n > kMaxUnits)
    return refuse(a, o, mode, word, n,
                  "too many units (" + std::to_string(n) + ") for Stoer-Wagner (at most " +
                      std::to_string(kMaxUnits) + "); narrow --scope");
  // A cut needs a unit on each side.
  if (n < 2)
    return refuse(a, o, mode, word, n,
                  "fewer than two units in scope: " + std::to_string(n) + " " + word + " unit(s)" +
                      (o.scope ? " under `" + *o.scope + "`" : std::string()));

  PartsResult parts;
  if (mode == "global") {
    parts = global_split(s.unit_graph, s.sizes, s.labels, o.parts, o.min_share);
  } else {
    if (!o.source || !o.sink)
      return refuse(a, o, mode, word, n,
                    std::string("an s-t split needs both a source and a sink; the ") +
                        (o.source ? "sink" : "source") + " is not set");
    // The source is resolved first, so when both texts name nothing the note speaks of the source.
    const Endpoint src = resolve_endpoint(a, s, o, "source", *o.source);
    if (!src.note.empty()) return refuse(a, o, mode, word, n, src.note);
    const Endpoint dst = resolve_endpoint(a, s, o, "sink", *o.sink);
    if (!dst.note.empty()) return refuse(a, o, mode, word, n, dst.note);
    const std::string src_text(vesk::text::trim(*o.source)), dst_text(vesk::text::trim(*o.sink));
    std::vector<uint32_t> shared;
    // The binary search relies on resolve_endpoint returning its units sorted, or just one.
    for (uint32_t u : src.units)
      if (std::binary_search(dst.units.begin(), dst.units.end(), u)) shared.push_back(u);
    // A unit cannot lie on both sides, so any overlap rules out a cut.
    if (!shared.empty()) {
      std::string list;
      for (size_t i = 0; i < shared.size() && i < kSharedLabels; ++i)
        list += (i ? ", " : "") + s.labels[shared[i]];
      // With 7 shared units the list holds 5 labels and ends in "(+2 more)".
      if (shared.size() > kSharedLabels) list += " (+" + std::to_string(shared.size() - kSharedLabels) + " more)";
      return refuse(a, o, mode, word, n,
                    "source `" + src_text + "` and sink `" + dst_text + "` share " + std::to_string(shared.size()) +
                        " unit(s): " + list);
    }
    auto cut = activation::algo::cut::dinic(s.unit_graph, src.units, dst.units);
    if (!cut)
      return refuse(a, o, mode, word, n,
                    "no s-t cut separates source `" + src_text + "` from sink `" + dst_text + "`");
    parts.parts.resize(2);
    // Part 0 is the source side and part 1 everything else, including units past the end of
    // source_side. Going up by unit keeps both lists ascending.
    for (uint32_t u = 0; u < n; ++u) parts.parts[u < cut->source_side.size() && cut->source_side[u] ? 0 : 1].push_back(u);
    uint64_t total = 0, side0 = 0;
    for (uint32_t u = 0; u < n; ++u) total = sat_add(total, s.sizes[u]);
    for (uint32_t u : parts.parts[0]) side0 = sat_add(side0, s.sizes[u]);
    // Cannot underflow: side0 sums a subset of the same sizes with the same saturation, so it
    // never exceeds total.
    const uint64_t smaller = std::min(side0, total - side0);
    // With sizes 20 and 80 and a clamped share of 0.25, 20 is below 25 and the split is not
    // balanced. An empty side never counts as balanced.
    parts.balanced = smaller > 0 && double(smaller) >= clamp_share(o.min_share) * double(total);
    // The global minimum does not shape this split; it is reported beside it for comparison, as 0
    // when no cut is returned.
    auto global = activation::algo::cut::stoer_wagner(s.unit_graph);
    parts.global_min_weight = global ? global->min : 0;
  }

  SplitsResult r;
  r.mode = mode;
  r.quotient = word;
  r.units = n;
  r.global_min_weight = parts.global_min_weight;
  r.balanced = parts.balanced;
  // Turns parts of units into one part per node, which the steps below index by node.
  const std::vector<uint32_t> part_of = part_of_node(s, parts.parts);
  cut_edges(a, s, part_of, o.cut_edge_limit, r);
  r.parts = part_summaries(a, repo_labels, s, parts.parts, part_of);
  // Reads r.parts, so the summaries must be stored first.
  r.arch = arch_verdict(r.parts);
  r.shared_writes = shared_writes(a, repo_labels, s, part_of);
  r.cycles = part_cycles(a, s, part_of, uint32_t(parts.parts.size()));
  splits_line(r, o);
  return r;
}

}  // namespace vesk::engine::splits
