// One row per part: its size, a label from its modules' shared qname prefix, its modules,
// the services its code belongs to, its entry points and its most connected members.
#include <algorithm>
#include <map>
#include <set>

#include "splits/state.hpp"

namespace vesk::engine::splits {
namespace {

constexpr size_t kModules = 20;
constexpr size_t kTopMembers = 10;

// Splits on "::" and keeps empty pieces: "a::b" gives "a" and "b", "a::" gives "a" and an empty
// piece, and an empty key gives one empty piece. The result is therefore never empty. The pieces
// are views into key.
std::vector<std::string_view> segments(std::string_view key) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    const size_t k = key.find("::", at);
    out.push_back(key.substr(at, k == std::string_view::npos ? std::string_view::npos : k - at));
    if (k == std::string_view::npos) return out;
    at = k + 2;
  }
}

// Rows of one unit or file mostly view one text, so equal views are equal at once.
bool same_text(std::string_view x, std::string_view y) {
  return (x.data() == y.data() && x.size() == y.size()) || x == y;
}

}  // namespace

// Prefers the longest run of leading segments that all groups share: "app::api::users" and
// "app::api::orders" give "app::api". The counts matter only in the fallback, when not even the
// first segment is shared.
std::string part_label(std::span<const std::pair<std::string_view, uint64_t>> groups) {
  if (groups.empty()) return "";
  const std::vector<std::string_view> head = segments(groups.front().first);
  size_t shared = head.size();
  for (size_t i = 1; i < groups.size() && shared > 0; ++i) {
    const std::vector<std::string_view> seg = segments(groups[i].first);
    size_t k = 0;
    while (k < shared && k < seg.size() && seg[k] == head[k]) ++k;
    shared = k;
  }
  // An empty segment ends the shared prefix.
  for (size_t k = 0; k < shared; ++k)
    if (head[k].empty()) {
      shared = k;
      break;
    }
  if (shared > 0) {
    std::string label(head[0]);
    for (size_t k = 1; k < shared; ++k) label.append("::").append(head[k]);
    return label;
  }
  // Without a shared prefix, the first segment with the highest summed count names the part.
  // Groups app::x with 3, app::y with 2 and lib with 4 give "app", by 5 to 4.
  std::map<std::string_view, uint64_t> by_head;
  for (const auto& [key, count] : groups) {
    const size_t k = key.find("::");
    uint64_t& c = by_head[key.substr(0, k)];
    c = sat_add(c, count);
  }
  // The strict comparison below keeps the alphabetically first segment when counts tie. The map is
  // not empty here because an empty group list returned earlier.
  auto best = by_head.begin();
  for (auto it = by_head.begin(); it != by_head.end(); ++it)
    if (it->second > best->second) best = it;
  return std::string(best->first);
}

std::vector<PartSummary> part_summaries(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                                        const SplitState& s, std::span<const std::vector<uint32_t>> parts,
                                        std::span<const uint32_t> part_of) {
  const size_t n = s.nodes.size();
  // The weight of each node's edges inside its own part, credited to both ends. Edges that cross
  // parts are left out, so the top members are those best tied to their own part.
  std::vector<uint64_t> internal(n, 0);
  for (const NodeEdge& e : s.edges)
    if (part_of[e.from] == part_of[e.to]) {
      internal[e.from] = sat_add(internal[e.from], e.weight);
      internal[e.to] = sat_add(internal[e.to], e.weight);
    }
  std::vector<std::vector<uint32_t>> members(parts.size());
  // Members are added by ascending node position, which preserves the runs of equal file and
  // module that the counting below takes advantage of.
  for (uint32_t i = 0; i < n; ++i) members[part_of[i]].push_back(i);
  std::vector<code_domain::ProjectNode> projects;
  for (uint32_t r = 0; r < a.view.graph_rows; ++r)
    if (a.view.kind[r] == graph::NodeKind::PROJECT) projects.push_back({a.view.nodes[r], a.view.qname[r]});
  const code_domain::ServiceKeying keying = code_domain::service_keying(a.graph, projects);

  std::vector<PartSummary> out;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    PartSummary sum;
    sum.id = p;
    sum.nodes = members[p].size();
    sum.units = parts[p].size();
    std::map<std::string, uint64_t> services;
    std::set<std::string_view> modules;
    std::map<std::string_view, uint64_t> groups;
    // Rows of one file and of one module sit together, so each count is kept for a run of
    // equal keys and added once per run; a label is worked out once per run of one file.
    std::optional<std::string_view> run_file;
    graph::RepoId run_repo = 0;
    std::string run_service;
    uint64_t service_count = 0, group_count = 0;
    std::string_view run_group;
    std::optional<std::string_view> last_module;
    for (uint32_t i : members[p]) {
      const SplitNode& node = s.nodes[i];
      // Nodes without a file count towards the part's size but towards no service, so a part with
      // no located nodes ends with an empty service list.
      if (node.file) {
        if (!run_file || !same_text(*run_file, *node.file) || run_repo != node.repo) {
          std::string label = code_domain::service_label(*node.file, node.repo, keying, labels);
          // The finished run must be added before run_service is overwritten. Two files in a row
          // with the same label continue one run, and a service that comes back later adds to its
          // earlier total.
          if (service_count && label != run_service) services[run_service] += service_count, service_count = 0;
          run_file = node.file, run_repo = node.repo, run_service = std::move(label);
        }
        ++service_count;
      }
      if (node.entry) ++sum.entries;
      const auto& module = s.module_name[i];
      // The set already removes duplicates; remembering the last module only saves repeated
      // inserts within a run.
      if (module && !(last_module && same_text(*module, *last_module))) modules.insert(*module), last_module = module;
      // A node without a module forms a group under its own qname, so it still has a say in the
      // part's label.
      const std::string_view group = module ? *module : node.qname;
      if (group_count && !same_text(group, run_group)) groups[run_group] += group_count, group_count = 0;
      run_group = group;
      ++group_count;
    }
    // The loop adds a run when the next one begins, so the last service run and the last group run
    // are still pending here.
    if (service_count) services[run_service] += service_count;
    if (group_count) groups[run_group] += group_count;
    for (auto& [name, count] : services) sum.services.emplace_back(name, count);
    // The map supplied the services by name, and the stable sort keeps that order at equal counts:
    // api 5, db 5 and web 9 become web, api, db.
    std::stable_sort(sum.services.begin(), sum.services.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    for (std::string_view m : modules) {
      // The modules come out of the set in name order, so the cap keeps the alphabetically first
      // ones, not the largest.
      if (sum.modules.size() == kModules) break;
      sum.modules.emplace_back(m);
    }
    const std::vector<std::pair<std::string_view, uint64_t>> group_rows(groups.begin(), groups.end());
    sum.label = part_label(group_rows);
    // The order is total, so only the first few need sorting.
    std::vector<uint32_t> ranked = members[p];
    const size_t top = std::min(ranked.size(), kTopMembers);
    // Ranks by internal weight, highest first, then by qname, and leaves the remaining ties to
    // row_before. Only the leading places are sorted, and a part with fewer members lists all of
    // them.
    std::partial_sort(ranked.begin(), ranked.begin() + ptrdiff_t(top), ranked.end(), [&](uint32_t x, uint32_t y) {
      if (internal[x] != internal[y]) return internal[x] > internal[y];
      if (s.nodes[x].qname != s.nodes[y].qname) return s.nodes[x].qname < s.nodes[y].qname;
      return row_before(s, labels, x, y);
    });
    for (size_t k = 0; k < top; ++k)
      sum.top_members.push_back(answers::node_label(a, s.nodes[ranked[k]].id));
    out.push_back(std::move(sum));
  }
  return out;
}

}  // namespace vesk::engine::splits
