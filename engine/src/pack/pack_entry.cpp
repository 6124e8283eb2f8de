// The pack's entry points: `pack` seeds from find's first rows, `pack_ids` from the ids given;
// and the answer's JSON.
#include <fmt/format.h>

#include "pack/pack_text.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::engine::pack {
namespace {

using find::MatchTier;

bool exact_tier(MatchTier t) {
  return t == MatchTier::exact_qname || t == MatchTier::exact_name || t == MatchTier::exact_ci ||
         t == MatchTier::qname_suffix;
}

bool is_node(const answers::AnswerGraph& a, uint64_t id) {
  auto row = graph::row_of(a.view, id);
  return row && *row < a.view.graph_rows;
}

}  // namespace

// Exact matches crowd out the rest (when `crowd`): with one exact row, only exact rows seed.
std::vector<PackSeed> seeds_from_find(std::span<const find::FindRow> rows, bool crowd) {
  bool exact = false;
  for (const auto& row : rows) exact = exact || (crowd && exact_tier(row.match));
  std::vector<PackSeed> out;
  for (const auto& row : rows) {
    if (exact && !exact_tier(row.match)) continue;
    out.push_back({exact_tier(row.match) ? "fact" : "heuristic", row.node.id, std::string(find::tier_name(row.match))});
  }
  return out;
}

PackResult pack(const answers::AnswerGraph& a, const answers::LiveSet& live, std::string query, const PackRequest& r) {
  find::FindOptions o;
  o.scope = r.scope;
  o.top_k = r.seeds ? r.seeds : 1;
  auto found = find::find(a, live, query, o);
  if (found.absence)
    return empty_result(std::move(query), r.budget, r.bytes_per_token_tenths, 0, 0, std::move(*found.absence));
  // Under a scope every row find keeps seeds: an exact match there is often a manifest's or a
  // project's node whose neighbours all lie outside, and crowding out the scope's own code for
  // it would leave a pack of one bare node.
  return pack_core(a, std::move(query), seeds_from_find(found.results, !r.scope), r);
}

PackResult pack_ids(const answers::AnswerGraph& a, std::span<const uint64_t> ids, const PackRequest& r) {
  std::vector<uint64_t> unique;
  {
    IdSet seen;
    for (uint64_t id : ids)
      if (seen.insert(id).second) unique.push_back(id);
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < unique.size() && i < 3; ++i)
    names.push_back(is_node(a, unique[i]) ? answers::node_label(a, unique[i]).qname : fmt::format("id:{}", unique[i]));
  std::string query = fmt::format("{}", fmt::join(names, ", "));
  if (unique.size() > 3) query += fmt::format(" +{} more", unique.size() - 3);

  std::vector<PackSeed> seeds;
  for (uint64_t id : unique)
    if (is_node(a, id)) seeds.push_back({"fact", id, std::nullopt});
  if (!seeds.empty()) return pack_core(a, std::move(query), std::move(seeds), r);

  const std::string note = unique.empty() ? std::string("no seed id was given")
                                          : fmt::format("none of the {} seed {} names a node in this graph",
                                                        unique.size(), unique.size() == 1 ? "id" : "ids");
  auto ab = answers::absence_fact(a, query, "no_match", note, {}, std::nullopt);
  answers::log_absence(ab, "pack");
  return empty_result(std::move(query), r.budget, r.bytes_per_token_tenths, 0, 0, std::move(ab));
}

std::string pack_json(const PackResult& r) {
  json::Writer w;
  w.begin_object().field("query", r.query).field("text", r.text).field("budget_tokens", r.budget_tokens);
  w.field("used_tokens", r.used_tokens).field("bytes", r.bytes).field("bytes_per_token", r.bytes_per_token);
  w.field("candidates", r.candidates).key("nodes").begin_array();
  for (const PackRow& n : r.nodes) {
    w.begin_object().field("id", n.id).field("qname", n.qname).field("kind", n.kind).key("file");
    n.file ? w.value(*n.file) : w.null();
    w.key("line");
    n.line ? w.value(*n.line) : w.null();
    w.field("fidelity", n.fidelity).field("tokens", n.tokens).field("rank", n.rank).field("tier", n.tier);
    w.field("reason", n.reason).key("matched");
    n.matched ? w.value(*n.matched) : w.null();
    w.end_object();
  }
  w.end_array().field("dropped", r.dropped).field("rerenders", r.rerenders).key("absence");
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::pack
