// Judging one population: signature counts, blind and sighted handlers, the status and the
// convention, and the ordered exception and blind positions.
#include <algorithm>
#include <limits>
#include <map>

#include "vesk/engine/patterns.hpp"

namespace vesk::engine::patterns {
namespace {

// Reduces one population to a status, a majority signature and two ordered lists of member
// indices. judge counts signatures, uses the suffix below to split blind members from sighted
// ones, then tests the top sighted count against the share threshold. Its results point back into
// members by index, so members and qnames must be parallel spans. is_touched is a separate filter
// that decides which members a delta run reports.
constexpr std::string_view kNoEffect = "(no effect)";

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

}  // namespace

bool is_blind(std::string_view signature) { return signature.ends_with(kNoEffect); }

Judgement judge(std::span<const HandlerMember> members, std::span<const std::string_view> qnames,
                uint64_t min_support, uint64_t min_share) {
  Judgement j;
  std::map<std::string_view, uint64_t> counts;
  for (const HandlerMember& m : members) ++counts[m.signature];
  for (const auto& [sig, n] : counts) j.signatures.emplace_back(std::string(sig), n);
  // The map yields signatures in sorted order and the stable sort keeps it among equal counts, so
  // a tie for the top goes to the lexicographically first signature.
  std::ranges::stable_sort(j.signatures, [](const auto& a, const auto& b) { return a.second > b.second; });
  for (size_t i = 0; i < members.size(); ++i)
    if (is_blind(members[i].signature)) j.blind.push_back(i);
  const uint64_t size = members.size();
  j.sighted = size - j.blind.size();
  const std::pair<std::string, uint64_t>* top = nullptr;
  for (const auto& s : j.signatures)
    if (!is_blind(s.first)) {
      top = &s;
      break;
    }
  // Blind members count towards size but not towards the share. With min_share 80, 8 matches among
  // 10 sighted members give 800 >= 800 and are judged, while 7 give 700 and are not. Reaching the
  // share test means sighted is above zero, so a judged result has a top.
  if (size < min_support) j.status = "too_small";
  else if (j.sighted == 0 || j.sighted < min_support) j.status = "blind";
  else if (top && saturating_mul(top->second, 100) >= saturating_mul(j.sighted, min_share)) j.status = "judged";
  else j.status = "no_convention";
  if (j.status == "judged") {
    j.convention = top->first;
    j.matching = top->second;
    for (size_t i = 0; i < members.size(); ++i)
      if (!is_blind(members[i].signature) && members[i].signature != *j.convention) j.exceptions.push_back(i);
    std::ranges::stable_sort(j.exceptions, [&](size_t a, size_t b) {
      if (members[a].signature != members[b].signature) return members[a].signature < members[b].signature;
      return qnames[a] < qnames[b];
    });
  }
  std::ranges::stable_sort(j.blind, [&](size_t a, size_t b) {
    if (qnames[a] != qnames[b]) return qnames[a] < qnames[b];
    return members[a].handler < members[b].handler;
  });
  return j;
}

// A null set means a full run, where nothing is filtered out.
bool is_touched(const TouchedSets* t, const HandlerMember& m) {
  if (!t) return true;
  if (t->nodes.contains(m.handler)) return true;
  for (const PathHop& h : m.hops)
    if (t->nodes.contains(h.from) || t->nodes.contains(h.to) || t->added_edges.contains(stored_key(h))) return true;
  return false;
}

}  // namespace vesk::engine::patterns
