// Owner qualification: routes, endpoints, pages and channel nodes of a file inside a project
// take " @<project root>" in their qualified name and the id of that name, so two services
// declaring the same route stay two nodes. Plans are made for every file before any rename.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "build/cell_object.hpp"
#include "build/owner_qualify.hpp"
#include "log.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/resolver_host.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::grafts {
namespace {

// Gives nodes of the kinds in kKinds a name and id that include their owning project.
// qualify_owner_names plans each record with plan_owner_rekeys, which finds a node's file through
// its cells and the file's owner through owner_of, then counts references from other records, and
// finally applies the plans with rename_node. The middle step must precede the renames because it
// looks up old ids. OwnerClass values double as indexes into the three-element foreign and owner
// arrays, so their order must match the order in which the counts are read out.
enum class OwnerClass : uint8_t { HTTP, CHANNEL, RPC_EVENT };

struct KindRow {
  graph::NodeKind kind;
  OwnerClass cls;
  std::string_view prefix;  // required qname prefix
  uint8_t slot;             // 0 route (1 page), 2 endpoint, 3 queue, 4 ws, 5 graphql, 6 grpc, 7 rpc, 8 event
};
// Both ends of a channel share a slot, so a producer and a consumer add to the same figure. Kinds
// without a row are never qualified. An empty prefix accepts every name.
constexpr KindRow kKinds[] = {
    {graph::NodeKind::ROUTE, OwnerClass::HTTP, "", 0},
    {graph::NodeKind::ENDPOINT, OwnerClass::HTTP, "", 2},
    {graph::NodeKind::QUEUE_PRODUCER, OwnerClass::CHANNEL, "", 3},
    {graph::NodeKind::QUEUE_CONSUMER, OwnerClass::CHANNEL, "", 3},
    {graph::NodeKind::WS_HANDLER, OwnerClass::CHANNEL, "", 4},
    {graph::NodeKind::WS_CLIENT, OwnerClass::CHANNEL, "", 4},
    {graph::NodeKind::GRAPHQL_RESOLVER, OwnerClass::CHANNEL, "", 5},
    {graph::NodeKind::GRAPHQL_OPERATION, OwnerClass::CHANNEL, "", 5},
    {graph::NodeKind::GRPC_CLIENT, OwnerClass::CHANNEL, "", 6},
    {graph::NodeKind::GRPC_SERVER, OwnerClass::CHANNEL, "", 6},
    {graph::NodeKind::RPC_PROCEDURE, OwnerClass::RPC_EVENT, "rpc:", 7},
    {graph::NodeKind::RPC_CALL, OwnerClass::RPC_EVENT, "rpc_call:", 7},
    {graph::NodeKind::EVENT_EMITTER, OwnerClass::RPC_EVENT, "event_emit:", 8},
    {graph::NodeKind::EVENT_HANDLER, OwnerClass::RPC_EVENT, "event_handle:", 8},
};

const KindRow* row_of_kind(graph::NodeKind k) {
  for (const auto& r : kKinds)
    if (r.kind == k) return &r;
  return nullptr;
}

// Depends on the slot numbering of KindRow: 0 to 2 are HTTP, 3 to 6 channels, and 7 and 8 RPC or
// events. A new slot has to fit these ranges and the nine-element slots array.
OwnerClass class_of_slot(uint8_t slot) {
  return slot <= 2 ? OwnerClass::HTTP : slot <= 6 ? OwnerClass::CHANNEL : OwnerClass::RPC_EVENT;
}

// The "file" of a cell payload, when it is a JSON object with a non-empty string there.
std::optional<std::string> file_of_cell(const graph::Cell& c) {
  if (c.payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  auto o = parse_cell_object(c.payload.data);
  if (!o) return std::nullopt;
  const auto* f = cell_key(*o, "file");
  if (!f || !f->is_string() || f->get_ref<const std::string&>().empty()) return std::nullopt;
  return f->get<std::string>();
}

}  // namespace

std::vector<std::string> owner_roots(const std::vector<ProjectRootEntry>& projects) {
  // A platform sub-project an app project absorbs (app/android under app) owns nothing: its
  // files fall to the app.
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(projects.size());
  for (const auto& p : projects) pairs.emplace_back(p.path.empty() ? "." : p.path, p.ecosystem);
  const auto absorbed = code_domain::platform_host_roots(pairs);
  std::vector<std::string> out;
  for (const auto& p : projects)
    if (!p.path.empty() && p.path != "." && !absorbed.contains(p.path)) out.push_back(p.path);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string_view> owner_of(const std::vector<std::string>& roots, std::string_view path) {
  std::optional<std::string_view> best;
  for (const auto& r : roots) {
    // The character after the root must be a slash, so app owns app/main.ts but not apple/main.ts.
    // The size test comes first and keeps path[r.size()] in range.
    bool match = r == path || (r.size() < path.size() && path.starts_with(r) && path[r.size()] == '/');
    // The view points into roots, so it is valid only while that vector is unchanged.
    if (match && (!best || r.size() >= best->size())) best = r;
  }
  return best;
}

std::optional<std::string> node_file(const graph::Node& n) {
  // A POSITION cell wins wherever it stands in the list; route and endpoint cells are read only
  // when no POSITION cell names a file.
  for (const auto& c : n.cells)
    if (c.kind == graph::CellType::POSITION)
      if (auto f = file_of_cell(c)) return f;
  for (const auto& c : n.cells)
    if (c.kind == graph::CellType::ROUTE_METHOD || c.kind == graph::CellType::ENDPOINT_HIT)
      if (auto f = file_of_cell(c)) return f;
  return std::nullopt;
}

std::optional<std::string> module_file(const graph::FileParse& f) {
  if (f.nodes.empty() || f.nav.kinds.empty()) return std::nullopt;
  for (const auto& n : f.nodes)
    if (graph::kind_of(f.nav, n.id) == graph::NodeKind::MODULE)
      if (auto file = node_file(n)) return file;
  return std::nullopt;
}

// Builds the rename list for one record without changing the record. A node is left out when its
// kind has no row, when its name is missing, lacks the required prefix or already carries a host,
// or when no file or owner is found.
std::vector<OwnerRekey> plan_owner_rekeys(const graph::FileParse& f, const std::vector<std::string>& roots,
                                          graph::RepoId repo, RekeySkips& skips) {
  std::vector<OwnerRekey> out;
  std::unordered_set<graph::NodeId> handled;
  // The outer optional records whether module_file has run, the inner one whether it found
  // anything, so the search happens at most once per call, even when it fails.
  std::optional<std::optional<std::string>> record_file;
  for (const auto& n : f.nodes) {
    auto kind = graph::kind_of(f.nav, n.id);
    const KindRow* row = kind ? row_of_kind(*kind) : nullptr;
    // Several nodes may share an id; the first stands for them all, since rename_node changes
    // every node with that id.
    if (!row || !handled.insert(n.id).second) continue;
    // Counted before the checks below, so met also holds HTTP nodes that end up without a rename.
    if (row->cls == OwnerClass::HTTP) skips.met.insert(n.id);
    const std::string* qname = graph::qname_of(f.nav, n.id);
    if (!qname) continue;
    if (!qname->starts_with(row->prefix)) {
      skips.declared.insert(n.id);
      continue;
    }
    auto split = code_domain::split_host_suffix(*qname);
    if (split.host && !split.host->empty()) continue;
    auto file = node_file(n);
    if (!file) {
      if (!record_file) record_file = module_file(f);
      file = *record_file;
    }
    if (!file) {
      (row->cls == OwnerClass::HTTP ? skips.http_unplaced
       : row->cls == OwnerClass::CHANNEL ? skips.channel_unplaced
                                         : skips.rpc_unplaced).insert(n.id);
      continue;
    }
    auto owner = owner_of(roots, *file);
    if (!owner) continue;
    OwnerRekey r;
    // The name carries the encoded label, while r.owner keeps the plain root for counting owners.
    r.qname = code_domain::with_host_suffix(*qname, graph::resolvers::host::encode_label(*owner));
    r.owner = std::string(*owner);
    r.old_id = n.id;
    r.new_id = graph::node_id("code", repo, *kind, r.qname);
    // A page is a ROUTE node whose name starts with "page:"; it moves from slot 0 to slot 1 so
    // that it is counted apart.
    r.slot = row->slot == 0 && qname->starts_with("page:") ? 1 : row->slot;
    out.push_back(std::move(r));
  }
  return out;
}

void rename_node(graph::FileParse& f, graph::NodeId from, graph::NodeId to, std::string_view qname) {
  if (from == to) {
    f.nav.qnames[to] = std::string(qname);
    return;
  }
  // A node already holding the new id takes the renamed node's cells.
  auto existing = std::find_if(f.nodes.begin(), f.nodes.end(), [&](const graph::Node& n) { return n.id == to; });
  for (auto it = f.nodes.begin(); it != f.nodes.end();) {
    if (it->id != from) {
      ++it;
      continue;
    }
    // Cells already present are not added twice. When no node holds the new id, each match is
    // renamed in place instead.
    if (existing != f.nodes.end()) {
      for (auto& c : it->cells)
        if (std::find(existing->cells.begin(), existing->cells.end(), c) == existing->cells.end())
          existing->cells.push_back(std::move(c));
      // Erasing from the vector invalidates both iterators, so they are rebuilt from indexes. With
      // keep at 3 and at equal to 1, the surviving node shifts to 2, and it stays at 1, which is
      // now the next unvisited node.
      size_t keep = static_cast<size_t>(existing - f.nodes.begin());
      size_t at = static_cast<size_t>(it - f.nodes.begin());
      it = f.nodes.erase(it);
      if (at < keep) --keep;
      existing = f.nodes.begin() + static_cast<std::ptrdiff_t>(keep);
      it = f.nodes.begin() + static_cast<std::ptrdiff_t>(at);
    } else {
      it->id = to;
      ++it;
    }
  }
  // Edges, unresolved references and calls name nodes by id, so each one that held the old id must
  // follow, or it would point at a node the record no longer has.
  for (auto& e : f.edges) {
    if (e.from == from) e.from = to;
    if (e.to == from) e.to = to;
  }
  for (auto& u : f.unresolved) {
    if (u.from == from) u.from = to;
    if (u.from_module == from) u.from_module = to;
  }
  for (auto& c : f.calls)
    if (c.from == from) c.from = to;
  // This three-argument call is the overload for nav, not recursion. The qualified name is written
  // afterwards, so it is what the new id ends up with.
  rename_node(f.nav, from, to);
  f.nav.qnames[to] = std::string(qname);
}

OwnerQualificationCounts qualify_owner_names(rpc_needles::LanguageGroups& groups,
                                             const std::vector<std::string>& roots, graph::RepoId repo) {
  OwnerQualificationCounts c;
  if (roots.empty()) return c;
  // Holds pointers into groups, so no file list may grow or move until the renames are done.
  std::vector<std::pair<graph::FileParse*, std::vector<OwnerRekey>>> plans;
  for (auto& [lang, files] : groups)
    for (auto& f : files) plans.emplace_back(&f, std::vector<OwnerRekey>{});
  // Each file is planned, and later checked, on its own: chunks of files on the pool. The
  // skipped ids are only counted, so each chunk keeps its own sets and they are joined after.
  constexpr size_t kChunk = 32;
  // Rounds up: 70 files give (70 + 31) / 32 = 3 parts, the last with 6 files.
  const size_t parts = (plans.size() + kChunk - 1) / kChunk;
  std::vector<RekeySkips> part_skips(parts);
  parallel::run_indexed(parts, [&](size_t part) {
    for (size_t i = part * kChunk; i < std::min(plans.size(), (part + 1) * kChunk); ++i)
      plans[i].second = plan_owner_rekeys(*plans[i].first, roots, repo, part_skips[part]);
  });
  RekeySkips skips;
  for (auto& s : part_skips)
    for (auto [to, from] : {std::pair{&skips.met, &s.met}, {&skips.http_unplaced, &s.http_unplaced},
                            {&skips.channel_unplaced, &s.channel_unplaced},
                            {&skips.rpc_unplaced, &s.rpc_unplaced}, {&skips.declared, &s.declared}})
      to->insert(from->begin(), from->end());
  std::unordered_map<graph::NodeId, OwnerClass> rekeyed;
  for (const auto& [f, plan] : plans)
    for (const auto& r : plan) rekeyed[r.old_id] = class_of_slot(r.slot);
  // Counts, per class, references to an id due for renaming from records without that node;
  // rename_node works inside one record and does not reach them.
  std::array<uint64_t, 3> foreign{};
  if (!rekeyed.empty()) {
    std::vector<std::array<uint64_t, 3>> part_foreign(parts);
    parallel::run_indexed(parts, [&](size_t part) {
      for (size_t i = part * kChunk; i < std::min(plans.size(), (part + 1) * kChunk); ++i) {
        const graph::FileParse* f = plans[i].first;
        std::unordered_set<graph::NodeId> own;
        for (const auto& n : f->nodes) own.insert(n.id);
        auto check = [&](graph::NodeId id) {
          if (own.contains(id)) return;
          // The rekeyed map is only read here and each part writes its own row, so the parts need
          // no lock.
          if (auto it = rekeyed.find(id); it != rekeyed.end())
            ++part_foreign[part][static_cast<size_t>(it->second)];
        };
        for (const auto& e : f->edges) {
          check(e.from);
          check(e.to);
        }
        for (const auto& u : f->unresolved) check(u.from);
        for (const auto& call : f->calls) check(call.from);
      }
    });
    for (const auto& p : part_foreign)
      for (size_t k = 0; k < foreign.size(); ++k) foreign[k] += p[k];
  }
  // Sets of new ids, so a node present in several records under one owner counts once.
  std::array<std::unordered_set<graph::NodeId>, 9> slots;
  std::array<std::unordered_set<std::string>, 3> owners;
  for (auto& [f, plan] : plans)
    for (const auto& r : plan) {
      rename_node(*f, r.old_id, r.new_id, r.qname);
      slots[r.slot].insert(r.new_id);
      owners[static_cast<size_t>(class_of_slot(r.slot))].insert(r.owner);
    }
  c.routes = slots[0].size();
  c.pages = slots[1].size();
  c.endpoints = slots[2].size();
  c.queue = slots[3].size();
  c.ws = slots[4].size();
  c.graphql = slots[5].size();
  c.grpc = slots[6].size();
  c.rpc = slots[7].size();
  c.event = slots[8].size();
  c.http_owners = owners[0].size();
  c.channel_owners = owners[1].size();
  c.rpc_event_owners = owners[2].size();
  c.http_unplaced = skips.http_unplaced.size();
  c.channel_unplaced = skips.channel_unplaced.size();
  c.rpc_event_unplaced = skips.rpc_unplaced.size();
  c.declared = skips.declared.size();
  c.http_met = skips.met.size();
  c.http_foreign = foreign[0];
  c.channel_foreign = foreign[1];
  c.rpc_event_foreign = foreign[2];
  return c;
}

std::vector<std::string> owner_qualification_lines(const OwnerQualificationCounts& c, std::string_view repo) {
  std::vector<std::string> out;
  // Tests the nodes met, so the line appears even when none was qualified or unplaced.
  if (c.http_met)
    out.push_back(fmt::format(
        "[http-owner] qualified routes={} endpoints={} pages={} over {} owners (unplaced={} foreign={}) repo={}",
        c.routes, c.endpoints, c.pages, c.http_owners, c.http_unplaced, c.http_foreign, repo));
  if (c.queue + c.ws + c.graphql + c.grpc + c.channel_unplaced + c.channel_foreign)
    out.push_back(fmt::format(
        "[channel-owner] qualified queue={} ws={} graphql={} grpc={} over {} owners (unplaced={} foreign={}) repo={}",
        c.queue, c.ws, c.graphql, c.grpc, c.channel_owners, c.channel_unplaced, c.channel_foreign, repo));
  if (c.rpc + c.event + c.declared + c.rpc_event_unplaced + c.rpc_event_foreign)
    out.push_back(fmt::format(
        "[channel-owner] qualified rpc={} event={} over {} owners (declared={} unplaced={} foreign={}) repo={}",
        c.rpc, c.event, c.rpc_event_owners, c.declared, c.rpc_event_unplaced, c.rpc_event_foreign, repo));
  return out;
}

}  // namespace vesk::engine::build::grafts
