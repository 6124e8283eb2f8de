// Duplicate flows: kept entries walked once each over the carry edges, hubs taken out, exact
// groups by digest, near groups from banded MinHash candidates verified exactly and joined by
// union-find, each group located with its shared, union and differing nodes and services.
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_set>

#include "vesk/activation/structure.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/duplicate_flows.hpp"
#include "vesk/engine/hubs.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::duplicate_flows {
namespace {

using graph::NodeId;
using NodeSet = std::vector<NodeId>;

// Facts about one entry node, taken from the repository that holds it. `cells` borrows from the
// graph, which must outlive this value; `kind` stays empty when the repository's kind table has no
// row for the node.
struct EntryInfo {
  std::optional<graph::NodeKind> kind;
  const std::vector<graph::Cell>* cells = nullptr;
  graph::RepoId repo = 0;
};

// Two independent signs mark a test: an ORIGIN cell whose payload holds the provenance text byte
// for byte (it is searched, not parsed), or a function or method whose name starts with `test` or
// `Test`.
bool is_test_entry(const EntryInfo& info, std::string_view name) {
  for (const graph::Cell& c : *info.cells)
    if (c.kind == graph::CellType::ORIGIN && c.payload.kind != graph::PayloadKind::Bytes &&
        c.payload.data.view().find(R"("provenance":"test_fixture")") != std::string_view::npos)
      return true;
  return (info.kind == graph::NodeKind::FUNCTION || info.kind == graph::NodeKind::METHOD) && name.size() >= 4 &&
         (name.starts_with("test") || name.starts_with("Test"));
}

// Qname, then file (none first), line (none first), kind, id.
bool dupflow_located_less(const answers::LocatedNode& x, const answers::LocatedNode& y) {
  if (x.qname != y.qname) return x.qname < y.qname;
  if (x.file != y.file) return x.file < y.file;
  if (x.line != y.line) return x.line < y.line;
  if (x.kind != y.kind) return x.kind < y.kind;
  return x.id < y.id;
}

// The digest depends on element order, so equal sets hash alike only because callers pass them
// sorted and without repeats.
uint64_t set_digest(const NodeSet& s) {
  XXH64_state_t* st = XXH64_createState();
  XXH64_reset(st, 0);
  for (NodeId id : s) {
    unsigned char b[8];
    // Ids are fed low byte first, which makes the digest independent of the host's byte order.
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(id >> (8 * i));
    XXH64_update(st, b, 8);
  }
  const uint64_t d = XXH64_digest(st);
  XXH64_freeState(st);
  return d;
}

// Merges both sets in one pass, so both must be ascending and free of repeats. For {1,2,3} and
// {2,3,4} it counts 2 shared and 4 in the union; two empty sets give {0, 0}.
std::pair<uint64_t, uint64_t> shared_and_union(const NodeSet& a, const NodeSet& b) {
  uint64_t shared = 0, all = 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    ++all;
    if (j == b.size() || (i < a.size() && a[i] < b[j])) ++i;
    else if (i == a.size() || b[j] < a[i]) ++j;
    else ++shared, ++i, ++j;
  }
  return {shared, all};
}

// Lookups shared by all rows of one run. The two pointers borrow the caller's graph and labels.
struct DupContext {
  const answers::AnswerGraph* a;
  const code_domain::RepoLabels* labels;
  code_domain::ServiceKeying keying;
  std::unordered_map<NodeId, graph::RepoId> entry_repo;
};

// No service is given for an entry of unknown repository, nor, unless services are keyed per
// repository, for one with neither a file nor a host suffix in its qname.
std::optional<std::string> entry_service(const DupContext& cx, const answers::LocatedNode& e) {
  auto r = cx.entry_repo.find(e.id);
  if (r == cx.entry_repo.end()) return std::nullopt;
  if (cx.keying.rule == code_domain::ServiceKeying::Rule::per_repo)
    return code_domain::service_label("", r->second, cx.keying, *cx.labels);
  std::string path;
  if (e.file) {
    path = *e.file;
  } else if (auto host = code_domain::split_host_suffix(e.qname).host) {
    // The trailing slash gives the host the form of a directory path, which then takes the place
    // of the missing file path.
    path = std::string(*host) + "/";
  } else {
    return std::nullopt;
  }
  return code_domain::service_label(path, r->second, cx.keying, *cx.labels);
}

// `members` holds one pointer per distinct node set, while `entries` may be longer, since several
// entries can share a set. The node counts below rely on that: each set adds at most 1 per node.
DuplicateGroup group_row(const DupContext& cx, std::string kind, std::string tier, std::span<const NodeId> entries,
                         double jaccard, std::span<const NodeSet* const> members) {
  DuplicateGroup g;
  g.kind = std::move(kind), g.tier = std::move(tier), g.jaccard = jaccard;
  for (NodeId id : entries) g.entries.push_back(answers::node_label(*cx.a, id));
  std::stable_sort(g.entries.begin(), g.entries.end(), dupflow_located_less);
  // Only neighbours are compared, so the sort above has to come first to bring repeated ids
  // together.
  g.entries.erase(std::unique(g.entries.begin(), g.entries.end(),
                              [](const auto& x, const auto& y) { return x.id == y.id; }),
                  g.entries.end());
  std::map<NodeId, size_t> counts;
  for (const NodeSet* s : members)
    for (NodeId id : *s) ++counts[id];
  g.union_size = counts.size();
  std::vector<answers::LocatedNode> differing;
  for (const auto& [id, n] : counts) {
    // A node is shared when every member set has it. An exact group passes a single set, so each
    // count is 1, `shared` equals `union_size` and `differing` stays empty.
    if (n == members.size()) ++g.shared;
    else differing.push_back(answers::node_label(*cx.a, id));
  }
  std::stable_sort(differing.begin(), differing.end(), dupflow_located_less);
  // Cut after sorting, so the same ten nodes remain on every run. The full number of differing
  // nodes is still `union_size - shared`.
  if (differing.size() > 10) differing.resize(10);
  g.differing = std::move(differing);
  std::set<std::string> services;
  for (const auto& e : g.entries)
    if (auto s = entry_service(cx, e)) services.insert(std::move(*s));
  g.services.assign(services.begin(), services.end());
  return g;
}

// Halves the path while climbing: each visited node is pointed at its grandparent, so the lookup
// writes to `parent`, but no root ever changes.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

DuplicateFlowsResult duplicate_flows(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                     const DuplicateFlowsRequest& r) {
  DuplicateFlowsResult out;
  const std::vector<trace::FlowEntry> all = trace::collect_entries(a);
  std::unordered_set<NodeId> entry_ids;
  for (const auto& e : all) entry_ids.insert(e.id);
  std::unordered_map<NodeId, EntryInfo> info;
  for (const graph::RepoGraph& repo : a.graph.repos)
    for (const graph::Node& n : repo.nodes) {
      // The first repository holding an id wins; later copies of the same node are skipped, and
      // with them their cells and repository.
      if (!entry_ids.contains(n.id) || info.contains(n.id)) continue;
      EntryInfo e{std::nullopt, &n.cells, repo.repo};
      if (auto k = repo.nav.kinds.find(n.id); k != repo.nav.kinds.end()) e.kind = k->second;
      info.emplace(n.id, e);
    }
  std::optional<answers::ScopeMembers> scope;
  if (r.scope) scope = answers::scope_members(a, answers::resolve_scope(a.graph, *r.scope));
  std::vector<const trace::FlowEntry*> kept;
  for (const auto& e : all) {
    if (scope && !answers::scope_test(*scope, e.id).in) continue;
    // An entry without an `info` row cannot be recognised as a test and is kept.
    if (!r.include_tests)
      if (auto i = info.find(e.id); i != info.end() && is_test_entry(i->second, e.name)) continue;
    // Points into `all`, which is const and lives to the end of the function.
    kept.push_back(&e);
  }
  out.entries = kept.size();

  std::vector<NodeId> hubs;
  if (!r.keep_hubs) {
    hubs::HubsRequest hr;
    hr.scope = r.scope, hr.include_tests = false, hr.min_degree = 5, hr.top = 20, hr.surface = "engine";
    // A hub needs a degree of at least 5 even when the 99th percentile is lower: a percentile of 3
    // gives a cutoff of 5, one of 40 gives 40. If nothing can be measured, no node is taken out.
    if (auto m = hubs::measure(a, hr))
      hubs = hubs::utility_hubs(*m, std::max<uint32_t>(5, hubs::p99_degree(*m, m->degrees.in_degree)));
  }
  out.hubs_ignored = hubs.size();
  const std::unordered_set<NodeId> hub_set(hubs.begin(), hubs.end());

  const trace::PathGraph carry = trace::PathGraph::build(a.view);
  // At least 1 even when 0 is requested, so empty sets never form a flow; otherwise all entries
  // reaching nothing would fall into one exact group.
  const uint64_t min_size = std::max<uint64_t>(1, r.min_size);
  std::vector<NodeSet> sets;
  std::vector<NodeId> flow_entry;
  for (const trace::FlowEntry* e : kept) {
    NodeSet s;
    // The entry itself is left out, so two entries reaching the same nodes get equal sets. Hubs
    // are filtered from the walk's result and not from the walk, so nodes reached through a hub
    // still count.
    for (const auto& h : carry.walk(e->id, r.depth, true))
      if (h.id != e->id && !hub_set.contains(h.id)) s.push_back(h.id);
    // Sorted and unique is the form that the digest, the equality test and the merge in
    // `shared_and_union` all rely on.
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    if (s.size() < min_size) continue;
    // `sets` and `flow_entry` grow together: flow index f names the node set and its entry in
    // both. Skipped flows must be added to neither.
    sets.push_back(std::move(s));
    flow_entry.push_back(e->id);
  }
  out.flows = sets.size();

  // Exact groups: flow indices sharing one set, in order of first appearance.
  std::vector<std::vector<uint32_t>> groups;
  // Maps a digest to group indices, not flow indices. One digest can lead to several groups,
  // because a hash collision does not prove equality.
  std::unordered_map<uint64_t, std::vector<uint32_t>> by_digest;
  for (uint32_t f = 0; f < sets.size(); ++f) {
    auto& list = by_digest[set_digest(sets[f])];
    bool joined = false;
    // Comparing against the first flow is enough, since all flows of a group hold the same set.
    for (uint32_t g : list)
      if (sets[groups[g][0]] == sets[f]) {
        groups[g].push_back(f), joined = true;
        break;
      }
    // The index is stored before the group is appended, so `groups.size()` is the position the new
    // group is about to take.
    if (!joined) list.push_back(uint32_t(groups.size())), groups.push_back({f});
  }

  std::vector<std::tuple<uint32_t, uint32_t, double>> kept_pairs;
  // Near matching compares groups, each through its first flow's set, so identical flows never
  // appear as a near pair of each other.
  if (groups.size() >= 2) {
    const std::vector<uint64_t> seeds = minhash_seeds(128, r.seed);
    std::unordered_map<NodeId, uint64_t> keys;
    // Keys are cached because the same node tends to turn up in many sets.
    auto key_of = [&](NodeId id) {
      auto it = keys.find(id);
      if (it != keys.end()) return it->second;
      // The first repository holding the id is its first view row.
      std::optional<uint32_t> kind;
      std::optional<std::string> qname;
      if (auto row = graph::row_of(a.view, id); row && *row < a.view.graph_rows) {
        if (a.view.kind[*row] != graph::NodeKind{}) kind = uint32_t(a.view.kind[*row]);
        if (!a.view.qname[*row].empty()) qname = std::string(a.view.qname[*row]);
      }
      return keys.emplace(id, element_key(kind, qname ? &*qname : nullptr, id)).first->second;
    };
    std::vector<std::vector<uint64_t>> sigs;
    sigs.reserve(groups.size());
    std::vector<uint64_t> ek;
    for (const auto& g : groups) {
      ek.clear();
      for (NodeId id : sets[g[0]]) ek.push_back(key_of(id));
      sigs.push_back(minhash_signature(seeds, ek));
    }
    // 32 × 4 must equal the 128 seeds drawn above; change these numbers together.
    auto lsh = activation::algo::minhash::candidate_pairs(sigs, 32, 4);
    out.candidates = lsh.pairs.size();
    out.oversized_buckets = lsh.oversized;
    for (auto [i, j] : lsh.pairs) {
      // The signatures only propose pairs; the decision uses the real sets of node ids. With 4
      // shared nodes out of 5 the value is 0.8, which a threshold of 0.8 accepts.
      auto [shared, all_n] = shared_and_union(sets[groups[i][0]], sets[groups[j][0]]);
      shared = std::min<uint64_t>(shared, UINT32_MAX), all_n = std::min<uint64_t>(all_n, UINT32_MAX);
      if (all_n == 0) continue;
      const double jac = double(shared) / double(all_n);
      if (jac >= r.threshold) kept_pairs.emplace_back(i, j, jac);
    }
  }

  DupContext cx{&a, &labels, code_domain::service_keying(a.graph), {}};
  for (const auto& [id, i] : info) cx.entry_repo.emplace(id, i.repo);
  std::vector<DuplicateGroup> rows;
  for (const auto& g : groups) {
    if (g.size() < 2) continue;
    std::vector<NodeId> ids;
    for (uint32_t f : g) ids.push_back(flow_entry[f]);
    // One representative set stands for the whole group, as its flows are identical.
    const NodeSet* members[] = {&sets[g[0]]};
    rows.push_back(group_row(cx, "exact", "derived", ids, 1.0, members));
  }
  // Union-find over group indices. At first every group is its own root.
  std::vector<uint32_t> parent(groups.size());
  for (uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (auto [i, j, jac] : kept_pairs) {
    uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
    // The smaller index becomes the root, so a component's root is its earliest group, whatever
    // the order of the pairs.
    if (ri != rj) parent[std::max(ri, rj)] = std::min(ri, rj);
  }
  // Filled in a second pass, because roots are final only after all unions. Joining is transitive:
  // with A-B at 0.9, B-C at 0.8 and A-C below the threshold, all three form one group that reports
  // 0.8, its weakest accepted link.
  std::map<uint32_t, double> weakest;
  for (auto [i, j, jac] : kept_pairs) {
    const uint32_t root = find_root(parent, i);
    auto [it, fresh] = weakest.emplace(root, jac);
    if (!fresh) it->second = std::min(it->second, jac);
  }
  std::map<uint32_t, std::vector<uint32_t>> components;
  // Only roots with an accepted pair are in `weakest`, which drops groups that resemble no other.
  for (uint32_t g = 0; g < groups.size(); ++g)
    if (uint32_t root = find_root(parent, g); weakest.contains(root)) components[root].push_back(g);
  for (const auto& [root, members] : components) {
    std::vector<NodeId> ids;
    std::vector<const NodeSet*> msets;
    for (uint32_t g : members) {
      // Adds every flow of each joined group, so entries already listed in an exact row can appear
      // again in a near row.
      for (uint32_t f : groups[g]) ids.push_back(flow_entry[f]);
      msets.push_back(&sets[groups[g][0]]);
    }
    rows.push_back(group_row(cx, "near", "heuristic", ids, weakest[root], msets));
  }
  // Exact rows come first, then larger unions, then the first entry's location. `front()` needs a
  // non-empty list, which holds because each row is built from at least two flows.
  std::stable_sort(rows.begin(), rows.end(), [](const DuplicateGroup& x, const DuplicateGroup& y) {
    if (x.kind != y.kind) return x.kind == "exact";
    if (x.union_size != y.union_size) return x.union_size > y.union_size;
    return dupflow_located_less(x.entries.front(), y.entries.front());
  });
  out.groups = std::move(rows);
  uint64_t exact = 0;
  for (const auto& g : out.groups) exact += g.kind == "exact";

  const std::string threshold = json::format_double(r.threshold);
  // The shortest decimal form: "0.8", "1".
  std::string th = threshold;
  // Cuts only a trailing ".0": "1.0" becomes "1", while "0.8" stays as it is.
  if (th.size() > 2 && th.ends_with(".0")) th.resize(th.size() - 2);
  // An empty result carries a record of what was searched. The query repeats `min_size` as
  // requested, while the note gives the value in force: a request of 0 reads 0 in the first and 1
  // in the second.
  if (out.groups.empty()) {
    std::string query = "duplicate flows depth=" + std::to_string(r.depth) + " threshold=" + th +
                        " min_size=" + std::to_string(r.min_size);
    if (r.scope) query += " scope=" + *r.scope;
    if (r.include_tests) query += " include_tests";
    if (r.keep_hubs) query += " keep_hubs";
    const std::string note = "no two of the " + std::to_string(out.flows) + " entry flows (" +
                             std::to_string(out.entries) + " entries compared, flows of >= " +
                             std::to_string(min_size) + " nodes within " + std::to_string(r.depth) +
                             " hops) are identical or share >= " + th + " of their nodes (Jaccard)";
    std::vector<std::string> mech;
    for (graph::EdgeCategory c : code_domain::CARRY_CATEGORIES) mech.emplace_back(graph::category_name(c));
    out.absence = answers::absence_fact(a, query, "no_match", note, std::move(mech), std::nullopt);
    answers::log_absence(*out.absence, "duplicate_flows");
  }
  std::fprintf(stderr,
               "[dupflows] entries=%llu flows=%llu exact_groups=%llu near_groups=%llu candidates=%llu hubs_ignored=%llu "
               "threshold=%s surface=%s\n",
               static_cast<unsigned long long>(out.entries), static_cast<unsigned long long>(out.flows),
               static_cast<unsigned long long>(exact), static_cast<unsigned long long>(out.groups.size() - exact),
               static_cast<unsigned long long>(out.candidates), static_cast<unsigned long long>(out.hubs_ignored),
               th.c_str(), r.surface.c_str());
  return out;
}

// Groups, entries and differing nodes are written in the order already set by `duplicate_flows`.
// `absence` is always present, as null when groups were found.
std::string duplicate_flows_json(const DuplicateFlowsResult& r) {
  json::Writer w;
  w.begin_object().field("entries", r.entries).field("flows", r.flows).field("hubs_ignored", r.hubs_ignored);
  w.field("candidates", r.candidates).field("oversized_buckets", r.oversized_buckets).key("groups").begin_array();
  for (const DuplicateGroup& g : r.groups) {
    w.begin_object().field("kind", g.kind).field("tier", g.tier).key("entries").begin_array();
    for (const auto& e : g.entries) trace::write_located(w, e);
    w.end_array().field("jaccard", g.jaccard).field("shared", g.shared).field("union", g.union_size);
    w.key("differing").begin_array();
    for (const auto& d : g.differing) trace::write_located(w, d);
    w.end_array();
    json::strings_field(w, "services", g.services);
    w.end_object();
  }
  w.end_array().key("absence");
  r.absence ? w.raw(answers::absence_json(*r.absence)) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace vesk::engine::duplicate_flows
