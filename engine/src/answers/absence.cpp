// Absence reports: why an answer is empty, what was searched and what to try instead.
#include <algorithm>
#include <unordered_set>
#include <variant>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/view.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::answers {

// Builds the record that explains an empty answer, along with its wording. absence_fact fills the
// common fields, the functions around it supply a note for their own case, and log_absence writes
// a one-line summary to stderr. The two note_ functions work on an Absence that is already built:
// they count calls that make the negative answer less certain, and when they find some they append
// to its note and set its tier to DERIVED. With nothing to count they leave the record as it was.
Absence absence_fact(const AnswerGraph& a, std::string_view query, std::string_view reason,
                     std::string_view note, std::vector<std::string> mechanisms,
                     std::optional<std::string_view> file) {
  Absence ab;
  ab.reason = reason;
  ab.query = query;
  ab.note = note;
  if (!mechanisms.empty()) {
    // One file of a code language narrows the caveats to that language; otherwise the
    // languages the graph holds.
    std::vector<std::string> langs = a.index.languages;
    // A path whose language is not recognised keeps the graph's full language list.
    if (file)
      if (auto l = code_domain::code_language_of_path(*file)) langs = {std::string(*l)};
    // Reads mechanisms, so it has to run before the vector is moved into the record below.
    ab.caveats = build::lang_build::coverage_caveats(a.graph, mechanisms, langs);
  }
  ab.mechanisms = std::move(mechanisms);
  ab.nodes_searched = a.index.distinct_nodes;
  return ab;
}

// Mechanisms are joined with commas, or shown as `-` when there are none so the field is not
// blank; caveats and suggestions appear only as counts.
std::string absence_line(const Absence& ab, std::string_view primitive) {
  const std::string mech = ab.mechanisms.empty() ? std::string("-") : fmt::format("{}", fmt::join(ab.mechanisms, ","));
  return fmt::format("[absence] primitive={} reason={} mechanisms={} caveats={} suggestions={}", primitive,
                     ab.reason, mech, ab.caveats.size(), ab.suggestions.size());
}

void log_absence(const Absence& ab, std::string_view primitive) {
  std::fprintf(stderr, "%s\n", absence_line(ab, primitive).c_str());
}

// Fits an absence that is complete once built. One that gains suggestions afterwards must be
// logged later, or its line would report suggestions=0.
Absence absence_logged(const AnswerGraph& a, std::string_view primitive, std::string_view query,
                       std::string_view reason, std::string_view note,
                       std::vector<std::string> mechanisms, std::optional<std::string_view> file) {
  Absence ab = absence_fact(a, query, reason, note, std::move(mechanisms), file);
  log_absence(ab, primitive);
  return ab;
}

// For results that existed but were all cut by the scope. No mechanisms are passed, so the record
// carries no coverage caveats.
Absence absence_no_match(const AnswerGraph& a, std::string_view primitive, std::string_view query,
                         uint64_t removed, std::string_view scope) {
  std::string path = resolve_scope(a.graph, scope);
  // The resolved path is shown only where it differs from the scope as the caller wrote it.
  std::string phrase = path != scope ? fmt::format("`{}` (path `{}`)", scope, path) : fmt::format("`{}`", scope);
  std::string note = fmt::format("{} {} outside scope {}", removed, removed == 1 ? "result" : "results", phrase);
  Absence ab = absence_fact(a, query, "no_match", note, {}, std::nullopt);
  log_absence(ab, primitive);
  return ab;
}

// Wraps a name as a Markdown code span even if it holds backticks: the fence is one backtick
// longer than the longest run inside. For a``b the longest run is 2, so the fence has 3 backticks;
// the inner spaces keep a backtick at either end of the name from joining the fence.
std::string code_span(std::string_view name) {
  size_t longest = 0;
  for (size_t i = 0; i < name.size();) {
    size_t n = 0;
    while (i + n < name.size() && name[i + n] == '`') ++n;
    longest = std::max(longest, n);
    // Jumps over a whole run at once, and by one character where there is no run, so the loop
    // always advances.
    i += n ? n : 1;
  }
  if (longest == 0) return "`" + std::string(name) + "`";
  const std::string fence(longest + 1, '`');
  return fence + " " + std::string(name) + " " + fence;
}

Absence absence_unknown_symbol(const AnswerGraph& a, std::string_view primitive,
                               std::string_view query, std::vector<std::string> mechanisms,
                               std::span<const std::string> candidates) {
  // Only the note uses the trimmed query; the record keeps it as given.
  std::string note = "no node has the qname or name " + code_span(text::trim(query)) + " in this graph";
  Absence ab = absence_fact(a, query, "unknown_symbol", note, std::move(mechanisms), std::nullopt);
  // At most three candidates are kept, in the caller's order, and they go in before logging so
  // that the line counts them.
  for (size_t i = 0; i < candidates.size() && i < 3; ++i) ab.suggestions.push_back(candidates[i]);
  log_absence(ab, primitive);
  return ab;
}

// Orders tiers from strongest to weakest: fact, derived, heuristic, then any other text. Unlisted
// tiers share rank 3 and fall back to alphabetical order, which keeps the ordering strict.
bool tier_less(std::string_view a, std::string_view b) {
  auto rank = [](std::string_view t) {
    return t == "fact" ? 0 : t == "derived" ? 1 : t == "heuristic" ? 2 : 3;
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  return a < b;
}

// Gathers the targets' names, then counts the calls that might reach a target without an edge to
// show for it.
void note_unsure_calls(const AnswerGraph& a, std::span<const graph::NodeId> targets, Absence& ab) {
  std::unordered_set<std::string_view> names;
  std::unordered_set<uint32_t> own;
  for (graph::NodeId id : targets)
    if (auto row = graph::row_of(a.view, id)) {
      own.insert(*row);
      const std::string_view n = a.view.name[*row];
      if (!n.empty()) names.insert(n);
    }
  // Without a name there is nothing to match a call site against.
  if (names.empty()) return;
  // A call operator is called through an object, and its call site bears the object's name
  // (`oar(x)` calls `Out::operator()`): any bare call left unbound may be one.
  std::string_view call_operator;
  for (std::string_view op : {"operator()", "__call__", "callAsFunction"})
    if (names.contains(op)) call_operator = op;
  uint64_t unbound = 0, by_name = 0, through_object = 0;
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const graph::CallSite& c : r.calls) {
      // The name test comes first, so a site is counted once: under its own name if that matches,
      // and otherwise as a possible call through an object when it is bare and a target is a call
      // operator.
      if (names.contains(graph::qualifier_name(c.qualifier))) ++unbound;
      else if (!call_operator.empty() && std::holds_alternative<graph::QBare>(c.qualifier)) ++through_object;
    }
  const NameIndex& ix = names_of(a);
  for (std::string_view n : names)
    for (uint32_t row : ix.by_name.find(n)) {
      // Edges into the targets themselves are not in doubt; only other nodes of the same name can
      // have taken a call meant for a target.
      if (own.contains(row)) continue;
      for (const graph::ViewEdge& e : graph::in_edges(a.view, row, graph::EdgeCategory::CALLS)) {
        const graph::Edge& edge = *a.view.edges[e.edge];
        // An edge of a stronger tier has better evidence than a shared name, so it does not weaken
        // the answer.
        by_name += why::explain_tier(code_domain::evidence_of(edge.cells), edge).tier == "heuristic" ? 1 : 0;
      }
    }
  if (unbound + by_name + through_object == 0) return;
  ab.tier = "DERIVED";
  // Each clause opens with a semicolon because it continues a note that already has text.
  if (unbound + by_name > 0)
    ab.note += fmt::format("; {} call(s) of that name the build left unbound and {} it bound by name alone to "
                           "another node, so one may reach it unseen",
                           unbound, by_name);
  if (through_object > 0)
    ab.note += fmt::format("; {} bare call(s) the build left unbound may call {} through an object on the way",
                           through_object, code_span(call_operator));
}

// Looks the opposite way from note_unsure_calls: at unbound calls made by the nodes in `from`, not
// at calls that may arrive at a target.
void note_unbound_calls_made(const AnswerGraph& a, const std::unordered_set<graph::NodeId>& from, Absence& ab) {
  uint64_t unbound = 0;
  std::vector<std::string> shown;  // the first few, in graph order
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const graph::CallSite& c : r.calls) {
      // A bare call left unbound is a builtin or a function of no walked file (`len(x)`); a
      // call on a receiver (`r.db.InsertOne(..)`, a client kept in a field) may be the effect.
      if (!from.contains(c.from) || std::holds_alternative<graph::QBare>(c.qualifier)) continue;
      ++unbound;
      // Once three names are held the rest are still counted, so the total covers every matching
      // call.
      if (shown.size() >= 3) continue;
      std::string name = std::visit(
          [](const auto& q) -> std::string {
            using Q = std::decay_t<decltype(q)>;
            // Only a QAttribute has its base read, giving `db.InsertOne`; the other forms show the
            // name alone.
            if constexpr (std::is_same_v<Q, graph::QAttribute>) return q.base + "." + q.name;
            else return q.name;
          },
          c.qualifier);
      // Repeated calls of one name raise the count but take up a single place among the examples.
      if (std::find(shown.begin(), shown.end(), name) == shown.end()) shown.push_back(std::move(name));
    }
  if (unbound == 0) return;
  std::vector<std::string> spans;
  for (const auto& n : shown) spans.push_back(code_span(n));
  ab.tier = "DERIVED";
  ab.note += fmt::format("; {} call(s) on a receiver made on the way were left unbound ({}{}), so one may lead to "
                         "what was not found",
                         unbound, text::join(spans, ", "), unbound > shown.size() ? ", ..." : "");
}

}  // namespace vesk::engine::answers
