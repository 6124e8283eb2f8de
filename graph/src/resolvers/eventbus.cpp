// eventbus: emitters to the handlers of their event key (exactly or type-folded), kept
// inside one owner unless the event travels over a transport or the owners share a process.
#include <cstdio>

#include <fmt/format.h>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"
#include <unicode/uchar.h>

namespace vesk::graph::resolvers {
namespace {

// Handlers of all repositories are indexed first under their folded event key, each with its
// owner, repository and transport mark, so that an emitter can meet a handler from any repository.
// Each emitter then looks up its own folded key, and every handler found passes through a chain of
// owner and transport tests that keeps or drops the pair. Kept pairs go straight into the graph's
// cross edges with a cell naming the rule. The closures that show which projects share a process
// are computed at most once, when a pair first needs them.
struct HandlerEntry {
  NodeId node = 0;
  Confidence confidence = Confidence::Strong;
  RepoId repo = 0;
  std::optional<std::string> owner;
  bool transport = false;
};

struct EventNode {
  std::string key;
  std::optional<std::string> owner;
  bool prefixed = false;
};

// The key is the qname, less its host suffix and prefix; a qname without the prefix falls back to
// the node's name. The host suffix becomes the owner, and an empty one counts as no owner. Without
// a qname, or without the fallback name, the node takes no part.
std::optional<EventNode> event_of(const RepoGraph& r, NodeId id, std::string_view prefix) {
  const std::string* q = qname_of(r, id);
  if (!q) return std::nullopt;
  auto split = code_domain::split_host_suffix(*q);
  EventNode e;
  if (split.host && !split.host->empty()) e.owner = std::string(*split.host);
  if (split.base.starts_with(prefix)) {
    e.key = std::string(split.base.substr(prefix.size()));
    e.prefixed = true;
  } else {
    const std::string* name = name_of(r, id);
    if (!name) return std::nullopt;
    e.key = *name;
  }
  return e;
}

// Searches the raw text instead of parsing it, so the mark is seen only in compact JSON with no
// space after the colon.
bool transport_mark(const Node& n) {
  for (const Cell& c : n.cells)
    if (c.kind == CellType::ORIGIN && c.payload.kind == PayloadKind::Json &&
        c.payload.data.find("\"delivery\":\"transport\"") != std::string::npos)
      return true;
  return false;
}

}  // namespace

// Only keys that look like type names are folded: a leading capital, then letters, digits or
// underscores. "OrderPlacedEvent" and "OrderPlaced" both give "orderplaced", while "order.placed"
// and "orderPlaced" come back unchanged.
std::string fold_event_key(std::string_view key) {
  if (key.empty()) return std::string(key);
  size_t i = 0;
  bool first = true, type_like = true;
  while (i < key.size() && type_like) {
    // A negative code point ends the test and the key is kept as written. The loop relies on this
    // call to move i forward.
    int32_t cp = text::next_char(key, i);
    if (cp < 0) {
      type_like = false;
      break;
    }
    if (first && !u_isUUppercase(cp)) type_like = false;
    if (!(u_isUAlphabetic(cp) || u_hasBinaryProperty(cp, UCHAR_POSIX_ALNUM) ||
          u_getNumericValue(cp) != U_NO_NUMERIC_VALUE || cp == '_'))
      type_like = false;
    first = false;
  }
  if (!type_like) return std::string(key);
  std::string low = unicode_lower(key);
  if (low.size() > 5 && low.ends_with("events")) {
    // At least three bytes must remain after the cut, so "MyEvents" stays "myevents"; the same
    // floor holds for "event", where "MyEvent" stays "myevent".
    if (low.size() - 6 >= 3) low.resize(low.size() - 6);
  } else if (low.ends_with("event") && low.size() >= 8) {
    low.resize(low.size() - 5);
  }
  return low;
}

void run_eventbus(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::unordered_map<std::string, std::vector<HandlerEntry>> index;
  uint64_t exact = 0, folded = 0, prefixed = 0, by_name = 0, same_owner = 0, unowned = 0,
           transport = 0, same_process = 0, dropped = 0;
  bool owners_seen = false;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::EVENT_HANDLER)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      auto e = event_of(r, n.id, "event_handle:");
      if (!e) continue;
      const std::string* q = qname_of(r, n.id);
      ++(q->starts_with("event_handle:") ? prefixed : by_name);
      if (e->owner) owners_seen = true;
      index[fold_event_key(e->key)].push_back({n.id, n.confidence, r.repo, e->owner, transport_mark(n)});
    }
  constexpr std::string_view kWords[] = {"exact", "folded", "same_process"};
  EvidenceRules rules("eventbus", kWords);
  std::optional<ProjectClosures> closures;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::EVENT_EMITTER)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      auto e = event_of(r, n.id, "event_emit:");
      if (!e) continue;
      std::string key = fold_event_key(e->key);
      auto it = index.find(key);
      if (it == index.end()) continue;
      if (e->owner) owners_seen = true;
      bool e_transport = transport_mark(n);
      // Judged from the emitter's spelling alone, as the index does not keep the handler's.
      bool unchanged = key == e->key;
      for (const HandlerEntry& h : it->second) {
        std::string_view rule = unchanged ? "exact" : "folded";
        // The order of these tests matters. A side without an owner cannot be compared, so its
        // pair is kept first, and the later branches may then read both owners.
        if (!e->owner || !h.owner) {
          ++unowned;
        } else if (*e->owner == *h.owner && r.repo == h.repo) {
          ++same_owner;
        } else if (e_transport || h.transport) {
          // Tested before the repositories are compared, which is what lets transported events
          // cross from one repository to another.
          ++transport;
        } else if (r.repo != h.repo) {
          ++dropped;
          continue;
        } else {
          // Reached only by two different owners in one repository with no transport mark on
          // either side.
          if (!closures) closures = project_closures(g.repos);
          bool shared = false;
          if (auto rc = closures->find(r.repo); rc != closures->end()) {
            auto a = rc->second.find(*e->owner), b = rc->second.find(*h.owner);
            // The pair survives when the closures have at least one project in common. An owner
            // missing from them leaves shared false, and the pair is dropped.
            if (a != rc->second.end() && b != rc->second.end())
              for (const std::string& p : a->second) shared = shared || b->second.contains(p);
          }
          if (!shared) {
            ++dropped;
            continue;
          }
          ++same_process;
          rule = "same_process";
        }
        // Counted apart from the rule word, so a same-process pair is also in one of these two and
        // their sum is the number of edges made.
        ++(unchanged ? exact : folded);
        g.cross_edges.push_back(Edge{n.id, h.node, EdgeCategory::EVENT_FLOWS,
                                     weaker(n.confidence, h.confidence), {}}
                                    .with_cell(rules.cell(rule)));
      }
    }
  rules.report();
  if (exact + folded + by_name)
    fmt::print(stderr, "[eventbus] {} pairs (exact={} type-folded={}); handlers indexed: prefixed={} by-name={}\n",
               exact + folded, exact, folded, prefixed, by_name);
  if (owners_seen)
    fmt::print(stderr,
               "[eventbus-owner] same-owner={} unowned-side={} transport={} same-process={} cross-owner-dropped={}\n",
               same_owner, unowned, transport, same_process, dropped);
}

}  // namespace vesk::graph::resolvers
