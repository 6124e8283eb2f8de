// The by-kind node positions the resolvers and passes loop over.
#include <algorithm>

#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::resolvers {
namespace {

// Nodes per kind-lookup job: large enough that scheduling is noise beside the hash lookups.
constexpr size_t kChunk = 16384;

}  // namespace

KindIndex build_kind_index(std::span<const RepoGraph> repos, KindRunner run) {
  // Each chunk looks up the kinds of its own node range into its own slots; the buckets are
  // then filled in position order on this thread, so the result does not depend on the pool.
  struct Range {
    size_t repo, begin, end;
  };
  std::vector<Range> ranges;
  std::vector<std::vector<uint8_t>> kinds(repos.size());
  for (size_t ri = 0; ri < repos.size(); ++ri) {
    size_t n = repos[ri].nodes.size();
    kinds[ri].assign(n, 0);
    for (size_t b = 0; b < n; b += kChunk) ranges.push_back({ri, b, std::min(n, b + kChunk)});
  }
  auto job = [&](size_t i) {
    const Range& rg = ranges[i];
    const RepoGraph& r = repos[rg.repo];
    for (size_t k = rg.begin; k < rg.end; ++k)
      if (auto kind = kind_of(r.nav, r.nodes[k].id)) kinds[rg.repo][k] = static_cast<uint8_t>(*kind);
  };
  if (run && ranges.size() > 1) {
    run(ranges.size(), job);
  } else {
    for (size_t i = 0; i < ranges.size(); ++i) job(i);
  }
  static_assert(kNodeKindCount < 256, "kinds are kept in one byte");
  KindIndex out;
  out.repos.resize(repos.size());
  for (size_t ri = 0; ri < repos.size(); ++ri) {
    KindIndex::Repo& r = out.repos[ri];
    r.nodes = kinds[ri].size();
    for (size_t k = 0; k < kinds[ri].size(); ++k) {
      uint8_t kind = kinds[ri][k];
      if (kind != 0 && kind <= kNodeKindCount) r.by_kind[kind].push_back(static_cast<uint32_t>(k));
    }
  }
  return out;
}

bool kind_index_current(const KindIndex& index, std::span<const RepoGraph> repos) {
  if (index.repos.size() != repos.size()) return false;
  for (size_t ri = 0; ri < repos.size(); ++ri)
    if (index.repos[ri].nodes != repos[ri].nodes.size()) return false;
  return true;
}

std::span<const uint32_t> nodes_of_kind(const KindIndex& index, size_t repo, NodeKind k) {
  auto at = static_cast<size_t>(k);
  if (repo >= index.repos.size() || at == 0 || at > kNodeKindCount) return {};
  return index.repos[repo].by_kind[at];
}

const KindIndex& current_kind_index(std::span<const RepoGraph> repos, const KindIndex* given,
                                    std::optional<KindIndex>& own) {
  if (given && kind_index_current(*given, repos)) return *given;
  own = build_kind_index(repos);
  return *own;
}

const KindIndex& kind_index(const Graph& g, const ResolveContext& ctx,
                            std::optional<KindIndex>& local) {
  return current_kind_index(g.repos, ctx.kinds, local);
}

}  // namespace vesk::graph::resolvers
