// The roles pass: role nodes folded into their declarations, and the ROLE cell reader.
#include "vesk/graph/build/roles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "remap.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph {
namespace {

// Role kinds are the unbroken enum range from first to last. The fold counters are indexed by
// distance from the first, so the order of these enum values matters.
constexpr auto kFirstRole = NodeKind::COMPONENT;
constexpr auto kLastRole = NodeKind::COMPOSABLE;
constexpr auto kRoleCell = CellType::ROLE;

bool is_role_kind(NodeKind k) {
  return k >= kFirstRole && k <= kLastRole;
}

// Lower wins; kinds without a precedence never declare a role.
std::optional<int> declaration_precedence(NodeKind k) {
  // Ranks the nodes that share a role's qname, so that the role goes to the class rather than,
  // say, to a method of the same name.
  switch (k) {
    case NodeKind::CLASS:
      return 0;
    case NodeKind::STRUCT:
      return 1;
    case NodeKind::FUNCTION:
      return 2;
    case NodeKind::INTERFACE:
      return 3;
    case NodeKind::ENUM:
      return 4;
    case NodeKind::METHOD:
      return 5;
    case NodeKind::PACKAGE:
      return 6;
    default:
      return std::nullopt;
  }
}

constexpr bool is_space(char c) { return vesk::text::is_ascii_space(c); }

using vesk::text::trim_ascii;

// Reads the list after "roles" by hand (not as JSON), so any spacing of the same key and
// list is accepted and a malformed payload adds nothing.
void scan_roles(std::string_view text, std::vector<NodeKind>& out) {
  // Only the first "roles" key in the text is read; 7 is its length with the quotes.
  size_t at = text.find("\"roles\"");
  if (at == std::string_view::npos) return;
  size_t i = at + 7;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i >= text.size() || text[i] != ':') return;
  ++i;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i >= text.size() || text[i] != '[') return;
  ++i;
  // The list ends at the first closing bracket, which is enough because it holds plain names and
  // no nested lists.
  size_t close = text.find(']', i);
  if (close == std::string_view::npos) return;
  std::string_view list = text.substr(i, close - i);
  while (true) {
    size_t comma = list.find(',');
    std::string_view piece = trim_ascii(list.substr(0, comma));
    // Unquoted pieces and names that are no node kind are skipped, and the rest of the list still
    // counts: ["CLASS", x] yields CLASS alone.
    if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') {
      if (auto k = node_kind_from_name(piece.substr(1, piece.size() - 2))) out.push_back(*k);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// Sorting makes equal kinds adjacent, which unique needs, and gives role payloads one fixed order.
void sort_unique(std::vector<NodeKind>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Positions are used instead of ids, so the node list must keep its order until the last step.
struct Fold {
  size_t role = 0;  // positions in the node list
  size_t decl = 0;
  NodeKind kind{};
};

// What one declaration takes over from all the roles folded into it.
struct Gathered {
  size_t decl = 0;
  std::vector<NodeKind> roles;
  std::vector<Cell> cells;
};

}  // namespace

// Joins the node's own kind, if it is a role, with the roles named in its ROLE cells. Pass no kind
// to read the cells alone, as assign_roles does.
std::vector<NodeKind> node_roles(std::optional<NodeKind> kind, std::span<const Cell> cells) {
  std::vector<NodeKind> out;
  if (kind && is_role_kind(*kind)) out.push_back(*kind);
  for (const auto& c : cells) {
    if (c.kind != kRoleCell || c.payload.kind == PayloadKind::Bytes) continue;
    scan_roles(c.payload.data, out);
  }
  sort_unique(out);
  return out;
}

std::string role_payload(std::span<const NodeKind> kinds) {
  std::string s = "{\"roles\":[";
  bool first = true;
  for (NodeKind k : kinds) {
    std::string_view name = node_kind_name(k);
    // Skipped before the comma logic, so a nameless kind leaves no stray comma. With no names left
    // the result is {"roles":[]}.
    if (name == "UNKNOWN") continue;
    if (!first) s += ',';
    first = false;
    s += '"';
    s += name;
    s += '"';
  }
  s += "]}";
  return s;
}

// Roles left standing alone count too, so this is true even when nothing was folded.
bool any_fold(const RoleFoldCounts& c) {
  if (c.standalone != 0) return true;
  return std::any_of(c.folded.begin(), c.folded.end(), [](uint64_t v) { return v != 0; });
}

std::string fold_summary(const RoleFoldCounts& c) {
  uint64_t total = 0;
  std::string pairs;
  // Every role kind is listed, those with zero folds included, so the line always has the same
  // fields.
  for (uint32_t k = id(kFirstRole); k <= id(kLastRole); ++k) {
    uint64_t v = c.folded[k - id(kFirstRole)];
    total += v;
    if (!pairs.empty()) pairs += ' ';
    pairs += fmt::format("{}={}", node_kind_name(as_node_kind(k)), v);
  }
  return fmt::format("[roles] folded {} overlays into declarations ({}) standalone={}", total,
                     pairs, c.standalone);
}

// Folds each role node into the best declaration of the same qname, then redirects edges, call
// sites, references and navigation from the role's id to the declaration's. The graph stays
// untouched until pairing is complete, so both early returns leave it as it was. An empty run does
// all the work on the calling thread.
RoleFoldCounts assign_roles(RepoGraph& g, std::vector<CallSite>& calls,
                            std::vector<UnresolvedRef>& unresolved, RunIndexed run) {
  RoleFoldCounts counts;
  CodeNav& nav = g.nav;

  // 0. The kind of every node, by position: the passes below ask for each node.
  std::vector<std::optional<NodeKind>> kind_at(g.nodes.size());
  constexpr size_t kChunk = 4096;
  // Each chunk writes only its own range of kind_at and merely reads the map, so chunks need no
  // lock.
  auto read_kinds = [&](size_t part) {
    size_t end = std::min(g.nodes.size(), (part + 1) * kChunk);
    for (size_t i = part * kChunk; i < end; ++i)
      if (auto k = nav.kinds.find(g.nodes[i].id); k != nav.kinds.end()) kind_at[i] = k->second;
  };
  // Rounds up: 4096 nodes make one part, 4097 make two, none make none.
  const size_t parts = (g.nodes.size() + kChunk - 1) / kChunk;
  if (run && parts > 1) {
    run(parts, read_kinds);
  } else {
    for (size_t i = 0; i < parts; ++i) read_kinds(i);
  }
  bool any_role = false;
  for (const auto& k : kind_at) any_role = any_role || (k && is_role_kind(*k));
  if (!any_role) return counts;

  // 1. Index: qname -> (position, kind) of every node with both, for the qnames role nodes
  // carry (the only ones pairing asks for).
  std::unordered_map<std::string_view, std::vector<std::pair<size_t, NodeKind>>> by_qname;
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    if (!kind_at[i] || !is_role_kind(*kind_at[i])) continue;
    // The keys are views of the strings in nav.qnames, so no entry may be erased there while this
    // index is in use; step 7 erases them after pairing.
    if (auto q = nav.qnames.find(g.nodes[i].id); q != nav.qnames.end()) by_qname.try_emplace(q->second);
  }
  if (!by_qname.empty()) {
    // Every node's qname is looked up: chunks of nodes find their hits on the pool, and the
    // hits go into the index in node order.
    using Hit = std::pair<std::vector<std::pair<size_t, NodeKind>>*, size_t>;
    // One list per chunk, so no two threads append to the same vector. The index itself gains no
    // entries meanwhile, which keeps the slot pointers valid.
    std::vector<std::vector<Hit>> hits(parts);
    auto find_hits = [&](size_t part) {
      size_t end = std::min(g.nodes.size(), (part + 1) * kChunk);
      for (size_t i = part * kChunk; i < end; ++i) {
        if (!kind_at[i]) continue;
        auto q = nav.qnames.find(g.nodes[i].id);
        if (q == nav.qnames.end()) continue;
        auto slot = by_qname.find(q->second);
        if (slot != by_qname.end()) hits[part].emplace_back(&slot->second, i);
      }
    };
    if (run && parts > 1) {
      run(parts, find_hits);
    } else {
      for (size_t i = 0; i < parts; ++i) find_hits(i);
    }
    // Chunks are entered in order, so the result does not depend on which thread finished first.
    for (const auto& part : hits)
      for (auto [list, i] : part) list->emplace_back(i, *kind_at[i]);
  }

  // 2. Pairing, in node-list order.
  std::vector<Fold> folds;
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    NodeId nid = g.nodes[i].id;
    const std::optional<NodeKind>& k = kind_at[i];
    if (!k || !is_role_kind(*k)) continue;
    auto q = nav.qnames.find(nid);
    if (q == nav.qnames.end()) {
      // A role without a qname cannot be paired and stays a node of its own.
      ++counts.standalone;
      continue;
    }
    std::optional<std::pair<int, size_t>> best;
    if (auto it = by_qname.find(q->second); it != by_qname.end()) {
      for (auto [pos, kind] : it->second) {
        auto prec = declaration_precedence(kind);
        if (!prec) continue;
        // Pairs compare by precedence and then by position: a class at 40 beats a function at 3,
        // and of two classes the earlier one wins.
        std::pair<int, size_t> cand{*prec, pos};
        if (!best || cand < *best) best = cand;
      }
    }
    if (!best) {
      ++counts.standalone;
      continue;
    }
    ++counts.folded[id(*k) - id(kFirstRole)];
    folds.push_back({i, best->second, *k});
  }
  if (folds.empty()) return counts;

  // 3. Roles and cells gathered per declaration, in first-appearance order.
  std::vector<Gathered> gathered;
  std::unordered_map<size_t, size_t> slot;  // declaration position -> index in gathered
  for (const Fold& f : folds) {
    // Several roles may fold into one declaration; they share one entry, so its cells are rebuilt
    // once.
    auto [it, fresh] = slot.try_emplace(f.decl, gathered.size());
    if (fresh) gathered.push_back({f.decl, {}, {}});
    Gathered& gd = gathered[it->second];
    const Node& role = g.nodes[f.role];
    gd.roles.push_back(f.kind);
    // Roles already written in the role node's ROLE cells are kept. Its other cells are carried
    // over as they are, while the ROLE cell is made anew.
    auto own = node_roles(std::nullopt, role.cells);
    gd.roles.insert(gd.roles.end(), own.begin(), own.end());
    for (const Cell& c : role.cells)
      if (c.kind != kRoleCell) gd.cells.push_back(c);
  }
  for (Gathered& gd : gathered) {
    Node& decl = g.nodes[gd.decl];
    // The declaration may have ROLE cells of its own, and those roles join the new list instead of
    // being overwritten.
    auto own = node_roles(std::nullopt, decl.cells);
    gd.roles.insert(gd.roles.end(), own.begin(), own.end());
    sort_unique(gd.roles);
    Cell role_cell = json_cell(CellType::ROLE, role_payload(gd.roles));

    std::vector<Cell> cells;
    cells.reserve(decl.cells.size() + 1 + gd.cells.size());
    bool placed = false;
    // The merged cell takes the place of the first ROLE cell and any further ones are dropped, so
    // exactly one remains and the other cells keep their order.
    for (Cell& c : decl.cells) {
      if (c.kind != kRoleCell) {
        cells.push_back(std::move(c));
      } else if (!placed) {
        cells.push_back(role_cell);
        placed = true;
      }
    }
    if (!placed) cells.push_back(std::move(role_cell));
    // Cells equal to one already present are not repeated, whether it came from the declaration or
    // from another role.
    for (Cell& c : gd.cells)
      if (std::find(cells.begin(), cells.end(), c) == cells.end()) cells.push_back(std::move(c));
    decl.cells = std::move(cells);
  }

  // 4. Id map.
  IdRemap remap;
  // Maps role id to declaration id. It is filled before any chunk runs and only read afterwards.
  for (const Fold& f : folds) remap.emplace(g.nodes[f.role].id, g.nodes[f.decl].id);
  auto mapped = [&](NodeId x) { return remapped(remap, x); };

  // Steps 5 and 6 read or rewrite each edge, site and reference on its own: chunks of them
  // run on the pool.
  auto in_chunks = [&](size_t n, const std::function<void(size_t, size_t)>& job) {
    const size_t chunks = (n + kChunk - 1) / kChunk;
    // Ranges start at multiples of kChunk, which lets a job work out its chunk number from its
    // start. The last range is cut to n.
    auto one = [&](size_t part) { job(part * kChunk, std::min(n, (part + 1) * kChunk)); };
    if (run && chunks > 1) {
      run(chunks, one);
    } else {
      for (size_t i = 0; i < chunks; ++i) one(i);
    }
  };

  // 5. Edges.
  std::vector<uint8_t> marked(g.edges.size(), 0);
  // The marks are whole bytes because chunks write them at the same time; the packed bits of a
  // vector<bool> would share bytes between neighbours.
  in_chunks(g.edges.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      Edge& e = g.edges[i];
      NodeId f = mapped(e.from), t = mapped(e.to);
      // With role 7 folded into 3, the edge 7 to 9 becomes 3 to 9 and is marked. Only marked edges
      // can be removed below.
      if (f != e.from || t != e.to) e.from = f, e.to = t, marked[i] = 1;
    }
  });
  bool any_marked = std::find(marked.begin(), marked.end(), 1) != marked.end();
  if (any_marked) {
    struct KeyHash {
      size_t operator()(const std::tuple<NodeId, NodeId, EdgeCategory>& k) const {
        auto [a, b, c] = k;
        // One end is multiplied before the two are combined, so an edge and its reverse do not
        // simply hash alike.
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b) ^ (size_t{id(c)} << 1);
      }
    };
    using Key = std::tuple<NodeId, NodeId, EdgeCategory>;
    const auto kDefines = EdgeCategory::DEFINES, kContains = EdgeCategory::CONTAINS;
    // Only keys a rewritten edge can meet are kept: its own, and the DEFINES twin of a
    // rewritten CONTAINS edge.
    std::unordered_set<Key, KeyHash> marked_keys, defines_wanted;
    // Runs after the rewrite, so the keys hold the new ends.
    for (size_t i = 0; i < g.edges.size(); ++i) {
      if (!marked[i]) continue;
      const Edge& e = g.edges[i];
      marked_keys.insert({e.from, e.to, e.category});
      if (e.category == kContains) defines_wanted.insert({e.from, e.to, kDefines});
    }
    std::unordered_set<Key, KeyHash> unmarked_keys, defines, seen_marked;
    // Membership only: the keys each chunk meets are gathered there, then entered.
    std::vector<std::vector<Key>> unmarked_hits((g.edges.size() + kChunk - 1) / kChunk),
        defines_hits(unmarked_hits.size());
    in_chunks(g.edges.size(), [&](size_t from, size_t to) {
      const size_t part = from / kChunk;
      for (size_t i = from; i < to; ++i) {
        const Edge& e = g.edges[i];
        Key key{e.from, e.to, e.category};
        // An edge that already had these ends and category wins over a rewritten one.
        if (!marked[i] && marked_keys.contains(key)) unmarked_hits[part].push_back(key);
        // Rewritten DEFINES edges count here as well as untouched ones.
        if (e.category == kDefines && defines_wanted.contains(key)) defines_hits[part].push_back(key);
      }
    });
    for (const auto& part : unmarked_hits) unmarked_keys.insert(part.begin(), part.end());
    for (const auto& part : defines_hits) defines.insert(part.begin(), part.end());
    std::vector<bool> drop(g.edges.size(), false);
    for (size_t i = 0; i < g.edges.size(); ++i) {
      if (!marked[i]) continue;
      const Edge& e = g.edges[i];
      Key key{e.from, e.to, e.category};
      // A rewritten edge goes if it now joins a node to itself, if a DEFINES edge already says
      // what its CONTAINS would, if an untouched edge equals it, or if an earlier rewritten one
      // does. Role 7 inside 3 turns CONTAINS 3 to 7 into 3 to 3, which is dropped. Duplicates that
      // were there before the fold stay.
      if (e.from == e.to ||
          (e.category == kContains && defines.contains({e.from, e.to, kDefines})) ||
          unmarked_keys.contains(key) || !seen_marked.insert(key).second)
        drop[i] = true;
    }
    remove_by_mask(g.edges, drop);
  }

  // 6. Call sites and unresolved references.
  in_chunks(calls.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) calls[i].from = mapped(calls[i].from);
  });
  in_chunks(unresolved.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      UnresolvedRef& r = unresolved[i];
      r.from = mapped(r.from);
      // The module may itself have been folded, so it is mapped apart from the source node.
      r.from_module = mapped(r.from_module);
    }
  });

  // 7. Navigation maps, per fold.
  for (const Fold& f : folds) {
    // Ids are read by position, which works because the role nodes are still in the list.
    NodeId role = g.nodes[f.role].id, decl = g.nodes[f.decl].id;
    nav.names.erase(role);
    nav.qnames.erase(role);
    nav.kinds.erase(role);
    nav.parents.erase(role);
    if (auto ch = nav.children.find(role); ch != nav.children.end()) {
      // The list is moved out and its entry erased first, since nav.children[decl] below may
      // insert and so invalidate the iterator.
      std::vector<NodeId> kids = std::move(ch->second);
      nav.children.erase(ch);
      for (NodeId kid : kids) {
        // The declaration must not become its own child, and folded kids are about to disappear.
        if (kid == decl || remap.contains(kid)) continue;
        // A kid whose recorded parent is some other node keeps that parent.
        if (auto p = nav.parents.find(kid); p != nav.parents.end() && p->second == role)
          p->second = decl;
        auto& list = nav.children[decl];
        if (std::find(list.begin(), list.end(), kid) == list.end()) list.push_back(kid);
      }
    }
    // The declaration's id is entered only if the role's id was present.
    if (g.node_ids.erase(role) > 0) g.node_ids.insert(decl);
  }

  // 8. Folded ids leave every children list; lists emptied by that go too. Each list is
  // filtered on its own, in chunks of lists on the pool; the emptied ones are then erased in
  // table order.
  std::vector<std::pair<NodeId, std::vector<NodeId>*>> lists;
  lists.reserve(nav.children.size());
  // The pointers hold because the map gains and loses no entry until every chunk is done.
  for (auto& [parent, list] : nav.children) lists.emplace_back(parent, &list);
  std::vector<uint8_t> emptied(lists.size(), 0);
  in_chunks(lists.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      auto& list = *lists[i].second;
      size_t before = list.size();
      std::erase_if(list, [&](NodeId x) { return remap.contains(x); });
      // Lists that were empty beforehand are not flagged and stay in the map.
      emptied[i] = before != 0 && list.empty();
    }
  });
  for (size_t i = 0; i < lists.size(); ++i)
    if (emptied[i]) nav.children.erase(lists[i].first);

  // 9. The role nodes go.
  std::vector<bool> gone(g.nodes.size(), false);
  // Removal shifts positions and so invalidates every fold, which is why it comes last.
  for (const Fold& f : folds) gone[f.role] = true;
  remove_by_mask(g.nodes, gone);
  return counts;
}

}  // namespace vesk::graph
