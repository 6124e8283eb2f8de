// Page flow: the client-router pages of the frontends with their handlers, redirects and
// inbound navigations, the navigations into them, the dead links with the catch-all that
// absorbs each, and the pages nothing navigates to. A report only; it never fails.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::answers {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

// One page per node id; `repo` is the index into `a.graph.repos`, which later limits a dead link
// to the catch-alls of its own repository.
struct PageEntry {
  std::string qname, path;
  uint32_t repo = 0;
  bool catchall = false;
};

// The host half of a qname, or nothing when it has no host suffix. The dead-link pass reads it as
// a directory prefix of source files, so it has to stay comparable with located file paths.
std::optional<std::string_view> host_of(std::string_view qname) {
  return code_domain::split_host_suffix(qname).host;
}

// Null for an empty list. Callers dereference without a check, which holds because a `redirects`
// entry comes into being with its first push.
template <class T>
const T* smallest(const std::vector<T>& xs) {
  const T* best = nullptr;
  for (const auto& x : xs)
    if (!best || x < *best) best = &x;
  return best;
}

}  // namespace

bool is_catchall_path(std::string_view path) {
  std::string_view t = text::trim(path);
  std::string_view only;
  size_t segments = 0, at = 0;
  // `<=` lets a path ending in a slash take one more turn with an empty segment, which is not
  // counted.
  while (at <= t.size()) {
    size_t slash = t.find('/', at);
    std::string_view seg = t.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!seg.empty()) {
      ++segments;
      only = seg;
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  if (segments != 1) return false;
  const std::string_view s = only;
  if (s == "*" || s == "**") return true;
  // The minimum lengths demand a name of at least one character: "[...x]" is 6 bytes, "[[...x]]"
  // is 8 and ":x*" is 3, so "[...]" and ":*" are plain segments.
  if (s.size() >= 6 && s.starts_with("[...") && s.ends_with("]")) return true;
  if (s.size() >= 8 && s.starts_with("[[...") && s.ends_with("]]")) return true;
  return s.size() >= 3 && s.starts_with(':') && (s.ends_with('*') || s.ends_with('+'));
}

// Works in passes that depend on each other: routes are split into pages and served paths, edges
// are attached to the pages, rows are built, unresolved navigations are judged, and pages without
// inbound edges are listed last.
PageFlow page_flow(const AnswerGraph& a) {
  PageFlow out;
  // Ordered by id, and node-based, so the `PageEntry` pointers taken in the dead-link pass stay
  // valid; nothing is inserted after the first loop.
  std::map<NodeId, PageEntry> pages;
  std::unordered_set<std::string> served;
  for (uint32_t ri = 0; ri < a.graph.repos.size(); ++ri) {
    const auto& repo = a.graph.repos[ri];
    for (const auto& node : repo.nodes) {
      auto k = repo.nav.kinds.find(node.id);
      if (k == repo.nav.kinds.end() || k->second != NodeKind::ROUTE) continue;
      auto q = repo.nav.qnames.find(node.id);
      if (q == repo.nav.qnames.end()) continue;
      auto path = graph::nav::route_path_of_name(q->second);
      if (!path) continue;
      if (graph::nav::has_nav_route_origin(node.cells)) {
        // A page id met again keeps the entry of its first node, including that repository index.
        pages.try_emplace(node.id, PageEntry{q->second, std::string(*path), ri, is_catchall_path(*path)});
      } else {
        // Paths are gathered over all repositories before any dead link is judged, so a navigation
        // in the first repository can be matched by a server route in the last.
        served.insert(graph::nav::canonical_route_path(*path));
      }
    }
  }

  std::unordered_map<NodeId, std::vector<NodeId>> handlers;
  std::unordered_map<NodeId, std::vector<std::string>> redirects;
  std::unordered_map<NodeId, uint64_t> inbound;
  struct LinkItem {
    PageLink link;
    std::string page_qname;
  };
  std::vector<LinkItem> links;
  std::set<std::tuple<NodeId, NodeId, uint32_t>> seen_edges;
  for (auto cur = graph::all_edges(a.graph); const graph::Edge* e = cur.next();) {
    if (e->category != EdgeCategory::HANDLED_BY && e->category != EdgeCategory::NAVIGATES_TO) continue;
    // Parallel edges of one category between the same two nodes count once, so `inbound` counts
    // distinct sources, and a link shows the confidence of the first such edge met.
    if (!seen_edges.emplace(e->from, e->to, graph::id(e->category)).second) continue;
    if (e->category == EdgeCategory::HANDLED_BY) {
      if (pages.contains(e->from)) handlers[e->from].push_back(e->to);
      continue;
    }
    auto page = pages.find(e->to);
    if (page == pages.end()) continue;
    // Counted before the source kind is tested: a redirect from another route raises the inbound
    // count too, although it yields no row in `links`.
    ++inbound[e->to];
    LocatedNode from = node_label(a, e->from);
    if (from.kind != graph::node_kind_name(NodeKind::ROUTE)) {
      links.push_back({{from.qname, from.file, from.line, page->second.path,
                        std::string(graph::confidence_name(e->confidence))},
                       page->second.qname});
    } else {
      // Keyed by the redirecting route, which need not be a page itself; later lookups go by page
      // id, so other keys are not read.
      redirects[e->from].push_back(page->second.path);
    }
  }
  // Sorted while the page qname is still at hand: it separates links from one source to equal
  // paths on different hosts, and is dropped when the links are moved out.
  std::stable_sort(links.begin(), links.end(), [](const LinkItem& x, const LinkItem& y) {
    if (x.link.from_qname != y.link.from_qname) return x.link.from_qname < y.link.from_qname;
    if (x.link.to_path != y.link.to_path) return x.link.to_path < y.link.to_path;
    return x.page_qname < y.page_qname;
  });
  for (auto& l : links) out.links.push_back(std::move(l.link));

  for (const auto& [id, entry] : pages) {
    PageRow row;
    row.path = entry.path;
    row.route_qname = entry.qname;
    if (auto h = handlers.find(id); h != handlers.end()) {
      // With several handlers the smallest qname is shown, so the choice does not hang on edge
      // order. `best` is set after the loop, as each stored list holds at least one target.
      std::optional<LocatedNode> best;
      for (NodeId t : h->second) {
        LocatedNode n = node_label(a, t);
        if (!best || n.qname < best->qname) best = std::move(n);
      }
      row.handler = best->qname;
      row.handler_file = best->file;
      row.handler_line = best->line;
    }
    if (auto r = redirects.find(id); r != redirects.end()) row.redirect_to = *smallest(r->second);
    row.catchall = entry.catchall;
    row.inbound_links = inbound.contains(id) ? inbound[id] : 0;
    out.pages.push_back(std::move(row));
  }
  std::stable_sort(out.pages.begin(), out.pages.end(), [](const PageRow& x, const PageRow& y) {
    if (x.path != y.path) return x.path < y.path;
    return x.route_qname < y.route_qname;
  });

  uint64_t dropped = 0;
  // Declared outside the repository loop, so the same source and link text found in two
  // repositories is reported once.
  std::set<std::pair<NodeId, std::string>> seen_refs;
  for (uint32_t ri = 0; ri < a.graph.repos.size(); ++ri) {
    const auto& repo = a.graph.repos[ri];
    std::vector<const PageEntry*> catchalls;
    for (const auto& [id, entry] : pages)
      if (entry.catchall && entry.repo == ri) catchalls.push_back(&entry);
    // Gives the fallback to `catchalls[0]` and ties between hosts of equal length an order that
    // does not depend on node ids.
    std::stable_sort(catchalls.begin(), catchalls.end(), [](const PageEntry* x, const PageEntry* y) {
      if (x->path != y->path) return x->path < y->path;
      return x->qname < y->qname;
    });
    for (const auto& ref : repo.unresolved) {
      if (ref.category != EdgeCategory::NAVIGATES_TO || !repo.nav.kinds.contains(ref.from)) continue;
      const auto* bare = std::get_if<graph::QBare>(&ref.qualifier);
      if (!bare || bare->name.starts_with("href:")) continue;
      const std::string& link = bare->name;
      std::string_view target = link;
      // The query and fragment are cut for the comparison alone: "/pricing?plan=a" is tested as
      // "/pricing", while the report and the duplicate check keep the full link.
      if (size_t cut = target.find_first_of("?#"); cut != std::string_view::npos) target = target.substr(0, cut);
      if (served.contains(graph::nav::canonical_route_path(target))) {
        // Counted ahead of the duplicate check, so repeated references each add to the logged
        // number.
        ++dropped;
        continue;
      }
      if (!seen_refs.emplace(ref.from, link).second) continue;
      LocatedNode from = node_label(a, ref.from);
      DeadLink d{from.qname, from.file, from.line, link, std::nullopt};
      const PageEntry* absorber = nullptr;
      size_t best_len = 0;
      for (const PageEntry* c : catchalls) {
        auto host = host_of(c->qname);
        if (!host || !from.file) continue;
        const std::string& f = *from.file;
        // The slash test keeps "apps/website/a.ts" out of host "apps/web"; the size test guards
        // the index.
        bool match = f == *host || (f.size() > host->size() && f.starts_with(*host) && f[host->size()] == '/');
        // The longest matching host wins: for "apps/web/src/a.ts", host "apps/web" beats "apps".
        // On equal length the earlier catch-all stays.
        if (match && (!absorber || host->size() > best_len)) {
          absorber = c;
          best_len = host->size();
        }
      }
      // No host covers the source, or the source has no file: the first catch-all of the
      // repository is named instead.
      if (!absorber && !catchalls.empty()) absorber = catchalls[0];
      if (absorber) {
        std::string text = absorber->path;
        for (const auto& [id, entry] : pages)
          if (&entry == absorber)
            if (auto r = redirects.find(id); r != redirects.end()) text += " -> " + *smallest(r->second);
        d.absorbed_by = text;
      }
      out.dead.push_back(std::move(d));
    }
  }
  std::stable_sort(out.dead.begin(), out.dead.end(), [](const DeadLink& x, const DeadLink& y) {
    if (x.from_qname != y.from_qname) return x.from_qname < y.from_qname;
    return x.link < y.link;
  });
  if (dropped != 0)
    std::fprintf(stderr, "[pages] dead refs a server route serves, dropped: %llu\n", (unsigned long long)dropped);

  for (const auto& [id, entry] : pages) {
    // Catch-alls and root paths are left out, as a path made of slashes alone ("/" or an empty
    // one) is an entry point that needs no link.
    if (entry.catchall || entry.path.find_first_not_of('/') == std::string::npos) continue;
    if (inbound.contains(id) && inbound[id] > 0) continue;
    auto host = host_of(entry.qname);
    // The host tells apart equal paths of different frontends, as in "/about @apps/web".
    out.unlinked.push_back(host ? entry.path + " @" + std::string(*host) : entry.path);
  }
  std::sort(out.unlinked.begin(), out.unlinked.end());
  return out;
}

// Builds the summary line and leaves printing to the caller; `surface` and `repos` are taken as
// given, the other numbers are the list sizes.
std::string log_page_flow(const PageFlow& p, std::string_view surface, uint64_t repos) {
  return "[pages] surface=" + std::string(surface) + " repos=" + std::to_string(repos) +
         " pages=" + std::to_string(p.pages.size()) + " links=" + std::to_string(p.links.size()) +
         " dead=" + std::to_string(p.dead.size()) + " unlinked=" + std::to_string(p.unlinked.size());
}

}  // namespace vesk::engine::answers
