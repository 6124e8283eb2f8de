// Scope aliases of the dense text: the frequent parent scopes of the qnames get short names,
// so a member is written "BCL::post" rather than "billing::core::ledger::post".
#include <algorithm>
#include <unordered_map>
#include <set>

#include "vesk/graph/text.hpp"
#include "vesk/projection_text/projection_text.hpp"

namespace vesk::projection_text {
namespace {

constexpr size_t kMaxAliases = 25;
// The length is measured in bytes and ten itself passes: nine::byt, with nine bytes, gets no alias
// however often it occurs.
constexpr size_t kMinScopeBytes = 10;
constexpr uint64_t kMinCount = 3;

// The scalar value at `i` as its bytes (an invalid byte stands alone), advancing `i`.
std::string_view next_scalar(std::string_view s, size_t& i) {
  const size_t at = i;
  text::next_char(s, i);
  return s.substr(at, i - at);
}

// Splits on "::" and keeps empty pieces, so a leading "::" yields an empty first segment. The
// result has at least one piece, even for an empty scope, which is what lets callers use front()
// and back() without a check.
std::vector<std::string_view> segments(std::string_view scope) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = scope.find("::", start);
    out.push_back(scope.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 2;
  }
}

size_t separators(std::string_view scope) {
  size_t n = 0;
  for (size_t at = scope.find("::"); at != std::string_view::npos; at = scope.find("::", at + 2)) ++n;
  return n;
}

// Several segments give their initials, so billing::core::ledger becomes BCL. A single segment
// gives its first two characters, so billingservice becomes Bi.
std::string base_alias(const std::vector<std::string_view>& segs) {
  std::string out;
  if (segs.size() > 1) {
    for (std::string_view seg : segs) {
      if (seg.empty()) continue;
      size_t i = 0;
      std::string_view c = next_scalar(seg, i);
      // Only a one-byte character is upper-cased; a longer scalar is copied whole, so an alias
      // never holds part of a UTF-8 sequence.
      out += c.size() == 1 ? std::string(1, text::ascii_upper(c[0])) : std::string(c);
    }
    return out;
  }
  std::string_view seg = segs.front();
  size_t i = 0;
  std::string_view first = next_scalar(seg, i);
  out += first.size() == 1 ? std::string(1, text::ascii_upper(first[0])) : std::string(first);
  if (i < seg.size()) {
    std::string_view second = next_scalar(seg, i);
    out += second.size() == 1 ? std::string(1, text::ascii_lower(second[0])) : std::string(second);
  }
  return out;
}

// The second scalar of a segment, ASCII lower-cased, or none when it has fewer than two.
std::optional<std::string> second_char(std::string_view seg) {
  size_t i = 0;
  if (seg.empty()) return std::nullopt;
  next_scalar(seg, i);
  if (i >= seg.size()) return std::nullopt;
  std::string_view c = next_scalar(seg, i);
  return c.size() == 1 ? std::string(1, text::ascii_lower(c[0])) : std::string(c);
}

}  // namespace

// Counts are summed over all given repositories. The keys are views into the qname strings, so the
// graphs must stay unchanged while this runs; the returned rows own their text.
std::vector<ScopeAlias> scope_table(std::span<const graph::RepoGraph* const> repos) {
  std::unordered_map<std::string_view, uint64_t> counts;
  for (const graph::RepoGraph* repo : repos)
    for (const auto& [id, qname] : repo->nav.qnames) {
      // Only the direct parent is counted: a::b::c adds to a::b and nothing to a.
      const size_t at = qname.rfind("::");
      if (at == std::string::npos || at < kMinScopeBytes) continue;
      ++counts[std::string_view(qname).substr(0, at)];
    }
  // The frequent scopes in text order, so nothing below depends on the table's order.
  std::vector<std::pair<std::string_view, uint64_t>> frequent;
  for (const auto& [scope, count] : counts)
    if (count >= kMinCount) frequent.emplace_back(scope, count);
  std::sort(frequent.begin(), frequent.end());
  struct Candidate {
    std::string_view scope;
    int64_t gain;
  };
  std::vector<Candidate> ranked;
  for (const auto& [scope, count] : frequent) {
    const int64_t l = int64_t(scope.size());
    const int64_t k = separators(scope) ? int64_t(separators(scope)) + 1 : 2;
    // Bytes saved in the names less the cost of the alias's own row. For billing::core::ledger
    // with three members, l is 21 and k is 3, so the gain is 3 * 18 - 27 = 27.
    const int64_t gain = int64_t(count) * (l - k) - (l + k + 3);
    ranked.push_back({scope, std::max<int64_t>(gain, 0)});
  }
  // Scopes are distinct and already ascending, so a stable sort by gain gives the total order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Candidate& a, const Candidate& b) { return a.gain > b.gain; });
  if (ranked.size() > kMaxAliases) ranked.resize(kMaxAliases);

  std::vector<ScopeAlias> rows;
  std::set<std::string> taken;
  for (const Candidate& c : ranked) {
    const auto segs = segments(c.scope);
    const std::string base = base_alias(segs);
    std::string alias = base;
    // Aliases are handed out in order of gain, so the scope that saves most keeps the plain form.
    // With SB taken, src::bundles tries SBu, and only then SB2, SB3 and so on.
    if (taken.contains(alias)) {
      std::optional<std::string> found;
      if (auto second = second_char(segs.back()); second && !taken.contains(base + *second))
        found = base + *second;
      for (int n = 2; !found && n <= 99; ++n)
        if (std::string numbered = base + std::to_string(n); !taken.contains(numbered)) found = numbered;
      alias = found.value_or(base);
    }
    taken.insert(alias);
    rows.push_back({alias, std::string(c.scope)});
  }
  // scoped_qname stops at the first matching row, so a nested scope must stand before the shorter
  // scope that contains it.
  std::sort(rows.begin(), rows.end(), [](const ScopeAlias& a, const ScopeAlias& b) {
    if (a.prefix.size() != b.prefix.size()) return a.prefix.size() > b.prefix.size();
    return a.prefix < b.prefix;
  });
  return rows;
}

std::string scoped_qname(std::string_view qname, std::span<const ScopeAlias> table) {
  for (const ScopeAlias& row : table) {
    if (!qname.starts_with(row.prefix)) continue;
    const std::string_view rest = qname.substr(row.prefix.size());
    // The prefix must end at a segment border; otherwise billing::core::ledgers::x would be
    // shortened by the alias of billing::core::ledger.
    if (!rest.empty() && !rest.starts_with("::")) continue;
    std::string out = row.alias;
    out += rest;
    return out;
  }
  return std::string(qname);
}

}  // namespace vesk::projection_text
