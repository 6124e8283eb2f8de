// The gap report's frame: the node list and lookups built once per computation, the node pass
// (endpoint, route, queue and dead-symbol rows), the order in which the categories run, the
// sort, the filter and cut, and the summary line.
#include <algorithm>
#include <fmt/format.h>
#include <set>

#include <nlohmann/json.hpp>

#include "gap_context.hpp"
#include "log.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/engine/suspected.hpp"
#include "vesk/graph/domain.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::gaps {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

constexpr std::string_view kDeadDetail = "no entrypoint reaches it; no incoming call or use";

std::string join(std::span<const std::string> parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The rows at the other end of the entries of the categories, in edge order.
template <class Entries>
std::vector<uint32_t> merged_neighbours(std::initializer_list<Entries> ranges) {
  std::vector<std::pair<uint32_t, uint32_t>> all;
  for (const auto& r : ranges)
    for (const graph::ViewEdge& e : r) all.emplace_back(e.edge, e.neighbour);
  // The edge index is the first member of each pair, so sorting restores edge order across the
  // ranges. A single range is left as it came. A neighbour joined by two edges appears twice;
  // `name_list` drops such repeats when the names are printed.
  if (ranges.size() > 1) std::ranges::sort(all);
  std::vector<uint32_t> out;
  out.reserve(all.size());
  for (const auto& [edge, row] : all) out.push_back(row);
  return out;
}

std::vector<uint32_t> callers_of(const graph::GraphView& v, uint32_t row) {
  return merged_neighbours({graph::in_edges(v, row, EdgeCategory::CALLS), graph::in_edges(v, row, EdgeCategory::USES)});
}

std::vector<uint32_t> neighbours(std::span<const graph::ViewEdge> entries) {
  std::vector<uint32_t> out;
  out.reserve(entries.size());
  for (const graph::ViewEdge& e : entries) out.push_back(e.neighbour);
  return out;
}

// "a::b::get" gives "get"; a name without "::" is returned whole.
std::string_view last_segment(std::string_view qname) {
  const size_t at = qname.rfind("::");
  return at == std::string_view::npos ? qname : qname.substr(at + 2);
}

bool upper_word(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

// None when the name holds no route path. The text before the first space counts as a method only
// if it is all capital ASCII letters; otherwise the entry has no method, which `method_fits` takes
// as matching any.
std::optional<RouteEntry> route_entry(const GapNode& n) {
  auto path = graph::nav::route_path_of_name(n.qname);
  if (!path) return std::nullopt;
  RouteEntry e{graph::nav::canonical_route_path(*path), std::nullopt, n.id, n.qname};
  const std::string_view base = code_domain::split_host_suffix(n.qname).base;
  if (const size_t sp = base.find(' '); sp != std::string_view::npos && upper_word(base.substr(0, sp)))
    e.method = std::string(base.substr(0, sp));
  return e;
}

// A route without a method or with "ANY" accepts every endpoint. Otherwise the two are compared
// without regard to ASCII case, so "GET" fits "get".
bool method_fits(const std::optional<std::string>& route, std::string_view endpoint) {
  if (!route || *route == "ANY") return true;
  if (route->size() != endpoint.size()) return false;
  for (size_t i = 0; i < endpoint.size(); ++i) {
    auto up = [](char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch; };
    if (up((*route)[i]) != up(endpoint[i])) return false;
  }
  return true;
}

// The best route whose path is a proper tail of `c`: each tail starting at a "/" of `c` is
// looked up, so the cost is the endpoint's segments, not the route count.
const RouteEntry* best_suffix_route(const GapContext& ctx, std::string_view method, std::string_view c) {
  const RouteEntry* best = nullptr;
  // The search starts at 1 so the whole path is never its own tail: "/api/v1/users" tries
  // "/v1/users" and then "/users".
  for (size_t at = c.find('/', 1); at != std::string_view::npos; at = c.find('/', at + 1)) {
    const std::string_view tail = c.substr(at);
    // A path that ends in a slash would otherwise match the root route.
    if (tail == "/") continue;
    auto it = ctx.routes.find(std::string(tail));
    if (it == ctx.routes.end()) continue;
    for (const RouteEntry& r : it->second) {
      if (!method_fits(r.method, method)) continue;
      // The smallest name and id win, not the longest tail, which makes the choice independent of
      // the order of entries. With "GET /v1/users" and "GET /users" both fitting, "GET /users" is
      // taken.
      if (!best || std::pair(r.qname, r.id) < std::pair(best->qname, best->id)) best = &r;
    }
  }
  return best;
}

std::optional<std::string> endpoint_host(std::span<const graph::Cell> cells) {
  for (const graph::Cell& cell : cells) {
    if (cell.kind != graph::CellType::ENDPOINT_HIT || cell.payload.kind != graph::PayloadKind::Json) continue;
    // Exceptions are off: malformed JSON gives a discarded value, which is no object, and the
    // search goes on to the next cell.
    auto j = nlohmann::json::parse(cell.payload.data.view(), nullptr, false);
    if (j.is_object())
      if (auto h = j.find("host"); h != j.end() && h->is_string()) return h->get<std::string>();
  }
  return std::nullopt;
}

// The routes an endpoint reaches or could reach, by repository and by the longest project
// of that repository holding their file.
struct RoutePlaces {
  std::set<uint32_t> distinct;
  std::set<graph::RepoId> repos;
  // Ambiguity is measured by the size of this set. Two routes in the same project of one
  // repository are one place, and so are two routes of one repository that lie in no project.
  std::set<std::pair<graph::RepoId, std::optional<std::string>>> places;
  std::set<std::string> texts;
};

void add_place(const GapContext& c, RoutePlaces& out, uint32_t row) {
  const graph::GraphView& v = c.a.view;
  const graph::RepoId r = c.repo_id(row);
  // The longest directory wins, so a nested project takes its files from the outer one. The slash
  // test keeps whole path segments: "services/api" holds "services/api/x.ts" but not
  // "services/api2/x.ts".
  std::optional<std::string> project;
  if (auto file = answers::file_of(c.a, v.ids[row]))
    if (auto p = c.projects.find(r); p != c.projects.end())
      for (const std::string& dir : p->second)
        if ((*file == dir || (file->starts_with(dir) && (*file)[dir.size()] == '/')) &&
            (!project || dir.size() > project->size()))
          project = dir;
  out.distinct.insert(row);
  out.repos.insert(r);
  out.places.emplace(r, std::move(project));
  out.texts.insert(fmt::format("{} ({})", c.qname_or_unknown(row), c.label(r)));
}

// "targets=2 repos=2 projects=0: GET /x (a), GET /x (b)"
std::string places_text(const RoutePlaces& p, std::string_view what) {
  const size_t with_project = std::ranges::count_if(p.places, [](const auto& x) { return x.second.has_value(); });
  const std::vector<std::string> listed(p.texts.begin(), p.texts.end());
  return fmt::format("{}={} repos={} projects={}: {}", what, p.distinct.size(), p.repos.size(), with_project,
                     join(listed, ", "));
}

// Gives at most one row per endpoint, and the order of the tests decides which. With targets only
// ambiguity is considered. Without them come ambiguity by path, then an unresolved path, as a
// wrapped sink or an unresolved endpoint, and last the unpaired endpoint.
void endpoint_rows(GapContext& c, const GapNode& n, const HttpWrappers& wrappers) {
  const graph::GraphView& v = c.a.view;
  std::string_view name = code_domain::split_host_suffix(n.qname).base;
  if (!name.starts_with("endpoint:")) return;
  name.remove_prefix(9);
  // The name reads "endpoint:METHOD:path". Only the first colon after the prefix splits it, so the
  // path may hold further colons, as in "/users/:id".
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view method = name.substr(0, colon), path = name.substr(colon + 1);
  const auto targets = graph::out_edges(v, n.row, EdgeCategory::HTTP_CALLS);

  if (!targets.empty()) {
    // Returns even when ambiguity isn't asked for: an endpoint with a target must not fall through
    // to the rows that say it has none.
    if (!c.computes("ambiguous_endpoint")) return;
    RoutePlaces places;
    for (const graph::ViewEdge& t : targets) add_place(c, places, t.neighbour);
    if (places.places.size() < 2) return;
    // Calls that name different hosts reach a place each: no ambiguity while there are as
    // many hosts as places.
    if (graph::resolvers::http::call_host_groups(graph::cells_of(v, n.row)).size() >= places.places.size())
      return;
    emit(c, n, "ambiguous_endpoint", places_text(places, "targets"), "constants|route_prefix", "fact");
    return;
  }
  // The http resolver pairs no route a path served in several places: the same ambiguity,
  // at the path as written or, behind a base it starts from (`${DAPR_HOST}/orders`), at the
  // path below that base, where the resolver looks next.
  if (c.computes("ambiguous_endpoint") && !has_provenance(graph::cells_of(v, n.row), "external")) {
    RoutePlaces places;
    // Collects the places of all routes at exactly this canonical path whose method fits; a route
    // whose id has no row in the view is passed over.
    auto add_served = [&](const std::string& p) {
      if (auto it = c.routes.find(p); it != c.routes.end())
        for (const RouteEntry& r : it->second)
          if (method_fits(r.method, method))
            if (auto row = graph::row_of(v, r.id)) add_place(c, places, *row);
    };
    const std::string canonical = graph::nav::canonical_route_path(path);
    add_served(canonical);
    // The shorter path is tried only when the full one found nothing, so places from the two are
    // never mixed.
    if (places.distinct.empty())
      if (auto below = graph::nav::below_placeholder_base(canonical)) add_served(*below);
    // With a single place the code goes on: a route exists at the path but no HTTP_CALLS edge
    // joins it, so the endpoint can still be reported as unpaired.
    if (places.places.size() >= 2) {
      emit(c, n, "ambiguous_endpoint", "no HTTP_CALLS target; " + places_text(places, "routes"),
           "constants|route_prefix", "fact");
      return;
    }
  }

  const std::vector<uint32_t> callers = callers_of(v, n.row);
  if (path == "<unresolved>") {
    const std::string owner = name_list(c, callers).value_or("(none)");
    std::set<std::string> wrapper_calls;
    bool wrapped = false;
    // Without callers the loop would end with `wrapped` still true, so an endpoint nobody calls is
    // kept out here and counts as unresolved.
    if (auto w = wrappers.find(c.repo_id(n.row)); w != wrappers.end() && !callers.empty()) {
      wrapped = true;
      for (uint32_t caller : callers) {
        // Callers are matched by the last segment of their name, among the wrappers declared for
        // the endpoint's own repository. A single caller that isn't declared makes the whole
        // endpoint unresolved.
        auto hit = w->second.find(std::string(last_segment(c.qname_or_unknown(caller))));
        if (hit == w->second.end()) {
          wrapped = false;
          break;
        }
        wrapper_calls.insert(hit->second);
      }
    }
    // A wrapped endpoint stays silent when "wrapped_sink" isn't asked for; it isn't reported as
    // unresolved instead.
    if (wrapped) {
      if (c.computes("wrapped_sink")) {
        const std::vector<std::string> listed(wrapper_calls.begin(), wrapper_calls.end());
        emit(c, n, "wrapped_sink", fmt::format("owner={}; wrapper={}", owner, join(listed, ", ")),
                                  "none", "fact");
      }
    } else if (c.computes("unresolved_endpoint")) {
      emit(c, n, "unresolved_endpoint", "owner=" + owner, "wrapper", "fact");
    }
    // The placeholder is no real path, so it must not reach the suffix search below.
    return;
  }

  if (!c.computes("unpaired_endpoint")) return;
  const auto cells = graph::cells_of(v, n.row);
  if (has_provenance(cells, "external")) return;
  const std::string canonical = graph::nav::canonical_route_path(path);
  const RouteEntry* best = best_suffix_route(c, method, canonical);
  std::string_view suggest = "edge";
  // A variable in the path, or a canonical path that begins with a placeholder such as
  // "/{}/orders", outranks a suffix match. The match is still named in the detail.
  if (path.find("${") != std::string_view::npos || (canonical.size() >= 3 && canonical.starts_with("/{}")))
    suggest = "constants";
  else if (best)
    suggest = "route_prefix|edge";
  std::vector<std::string> pieces{"no HTTP_CALLS target"};
  if (auto callers_text = name_list(c, callers)) pieces.push_back("caller=" + *callers_text);
  const std::optional<std::string> host = endpoint_host(cells);
  if (host) pieces.push_back("host=" + *host);
  if (best) {
    auto row = graph::row_of(v, best->id);
    pieces.push_back(fmt::format("suffix_of={} ({})", best->qname, c.label(row ? c.repo_id(*row) : 0)));
  }
  // A host named at the call lowers the tier from fact to heuristic.
  emit(c, n, "unpaired_endpoint", join(pieces, "; "), suggest, host ? "heuristic" : "fact");
}

// Routes of navigation origin are left out, as they are from the route table in `make_context`. A
// single incoming HTTP_CALLS edge is enough to count the route as paired.
void route_row(GapContext& c, const GapNode& n) {
  const graph::GraphView& v = c.a.view;
  if (graph::nav::has_nav_route_origin(graph::cells_of(v, n.row))) return;
  if (!graph::in_edges(v, n.row, EdgeCategory::HTTP_CALLS).empty()) return;
  const auto handlers = name_list(c, neighbours(graph::out_edges(v, n.row, EdgeCategory::HANDLED_BY)));
  emit(c, n, "unpaired_route",
                            handlers ? "no incoming HTTP_CALLS; handler=" + *handlers : "no incoming HTTP_CALLS",
                            "route_prefix|edge", "heuristic");
}

void queue_row(GapContext& c, const GapNode& n) {
  const std::string_view base = code_domain::split_host_suffix(n.qname).base;
  const size_t colon = base.find(':');
  if (colon == std::string_view::npos) return;
  // All after the first colon is the topic, further colons included. Only topics the queue
  // extractor marks as unresolved give a row.
  const std::string_view topic = base.substr(colon + 1);
  if (!parsers::code::extractors::queues::is_unresolved_topic(topic)) return;
  const graph::GraphView& v = c.a.view;
  std::vector<uint32_t> owners = callers_of(v, n.row);
  // Handlers are added to callers and users, so a consumer that nothing calls can still name an
  // owner.
  for (uint32_t h : neighbours(graph::out_edges(v, n.row, EdgeCategory::HANDLED_BY))) owners.push_back(h);
  std::string detail = fmt::format("topic={}", topic);
  if (auto o = name_list(c, owners)) detail += "; owner=" + *o;
  emit(c, n, "tag_only_queue", std::move(detail), "constants|wrapper", "fact");
}

// Edges from the row to itself don't count, so a function that only calls itself is not kept alive
// by its own recursion.
bool carried(const graph::GraphView& v, uint32_t row) {
  for (const graph::ViewEdge& e : graph::in_edges(v, row))
    if (e.neighbour != row && code_domain::is_carry(e.category)) return true;
  return false;
}

// An implementation of a method that something else calls: reached through the interface.
bool withheld(const GapContext& c, uint32_t row) {
  const graph::GraphView& v = c.a.view;
  if (v.kind[row] != NodeKind::METHOD) return false;
  for (const graph::ViewEdge& e : graph::out_edges(v, row, EdgeCategory::IMPLEMENTS)) {
    const uint32_t target = e.neighbour;
    if (!c.in_list(target) || v.kind[target] != NodeKind::METHOD) continue;
    // Calls by the implementation or by the target itself are ignored; otherwise a method that
    // calls its own interface method would withhold its own row.
    for (auto cat : {EdgeCategory::CALLS, EdgeCategory::USES})
      for (const graph::ViewEdge& in : graph::in_edges(v, target, cat))
        if (in.neighbour != target && in.neighbour != row) return true;
  }
  return false;
}

// A method of a gRPC service whose service some client calls or some server serves: the
// calls and the serving reach the service, not each of its RPCs.
bool served_rpc(const graph::GraphView& v, uint32_t row) {
  if (v.kind[row] != NodeKind::METHOD) return false;
  const uint32_t s = v.parent[row];
  // The parent is checked against both limits before it indexes `kind`: a row may have no parent,
  // or one past the graph's own rows.
  if (s == graph::kNone || s >= v.graph_rows || v.kind[s] != NodeKind::GRPC_SERVICE) return false;
  return !graph::in_edges(v, s, EdgeCategory::GRPC_CALLS).empty() ||
         !graph::out_edges(v, s, EdgeCategory::HANDLED_BY).empty();
}

// Needs `c.live` to be set, which `compute_into` checks before the call. The dispatch test comes
// last, so `withheld_count` counts only symbols that would otherwise have been reported.
void dead_row(GapContext& c, const GapNode& n, uint64_t& withheld_count) {
  const graph::GraphView& v = c.a.view;
  if (c.live->nodes.contains(n.id) || carried(v, n.row) || served_rpc(v, n.row)) return;
  // Test fixtures and code generated from protobuf files are nobody's dead code to remove.
  const auto cells = graph::cells_of(v, n.row);
  if (has_provenance(cells, "test_fixture") || has_provenance(cells, "generated_proto")) return;
  if (withheld(c, n.row)) {
    ++withheld_count;
    return;
  }
  emit(c, n, "dead_symbol", std::string(kDeadDetail), "entrypoints", "heuristic");
}

GapContext make_context(const answers::AnswerGraph& a, const RepoRoots& roots, std::span<const std::string_view> cats) {
  // The values are given by position in the order of GapContext's fields; the two after `rows`
  // keep their defaults. A field inserted earlier in the struct needs its place here too.
  GapContext c{a, {}, {}, {}, {}, {}, nullptr, {}, {}, {}};
  // Names that aren't categories are dropped without notice; `report` rejects a bad filter name
  // before it gets here.
  for (std::string_view name : cats)
    if (auto i = category_index(name)) c.wanted.set(*i);
  const graph::GraphView& v = a.view;
  // Sized for all view rows, though only the graph's own are visited below. The rest stay at
  // kNone, so `in_list` answers false for them.
  c.node_of_row.assign(graph::row_count(v), graph::kNone);
  for (uint32_t r = 0; r < v.graph_rows; ++r) {
    if (v.kind[r] == NodeKind{} || v.qname[r].empty()) continue;
    // The index's first-row column when the caller's index has it (the summary one does not).
    if (a.index.first_row.size() == v.graph_rows ? !a.index.first_row[r] : graph::row_of(v, v.ids[r]) != r) continue;
    // Must be set before `repo_id(r)` is asked below, which returns 0 for a row outside the node
    // list and would file the project under the wrong repository.
    c.node_of_row[r] = static_cast<uint32_t>(c.nodes.size());
    c.nodes.push_back({v.qname[r], r, v.ids[r], v.kind[r]});
    if (v.kind[r] == NodeKind::PROJECT && v.qname[r].starts_with("project:")) {
      const std::string_view dir = v.qname[r].substr(8);
      // A project at the repository root is left out, so files that only it holds count as having
      // no project.
      if (!dir.empty() && dir != ".") c.projects[c.repo_id(r)].emplace_back(dir);
    }
  }
  if (!roots.empty()) c.labels = code_domain::repo_labels(roots);
  // The table serves only these two categories; for any other selection it stays empty.
  if (c.computes("unpaired_endpoint") || c.computes("ambiguous_endpoint"))
    for (const GapNode& n : c.nodes)
      if (n.kind == NodeKind::ROUTE && !graph::nav::has_nav_route_origin(graph::cells_of(v, n.row)))
        if (auto e = route_entry(n)) {
          // The key is copied first because the entry, with its own path, is moved in the next
          // statement.
          std::string key = e->path;
          c.routes[std::move(key)].push_back(std::move(*e));
        }
  return c;
}

}  // namespace

bool GapContext::computes(std::string_view category) const {
  auto i = category_index(category);
  return i && wanted.test(*i);
}

graph::RepoId GapContext::repo_id(uint32_t row) const {
  if (!in_list(row)) return 0;
  // The view's column holds an index into the graph's repository list, not the id itself.
  const uint32_t r = a.view.repo[row];
  return r < a.graph.repos.size() ? a.graph.repos[r].repo : 0;
}

std::string_view GapContext::qname_or_unknown(uint32_t row) const { return in_list(row) ? a.view.qname[row] : "?"; }

std::string GapContext::label(graph::RepoId repo) const {
  if (auto it = labels.find(repo); it != labels.end()) return it->second;
  return fmt::format("repo{}", repo);
}

// The position found here is at once the bit in `wanted`, the slot in `tally` and the rank in the
// report's order. `wanted` has 12 bits, so a longer category list needs a wider set, or setting
// the bit throws.
std::optional<size_t> category_index(std::string_view name) {
  for (size_t i = 0; i < kCategories.size(); ++i)
    if (kCategories[i] == name) return i;
  return std::nullopt;
}

std::optional<std::string> category_error(std::string_view name) {
  if (category_index(name)) return std::nullopt;
  std::string names;
  for (std::string_view n : kCategories) names += (names.empty() ? "" : ", ") + std::string(n);
  return fmt::format("unknown gaps category `{}` (one of: {})", name, names);
}

// Only builds the row; `emit` appends it. Each call also registers its key in `c.ids`, so a second
// call for the same node and category gives a row with a different id.
GapRow push_row(GapContext& c, const GapNode& n, std::string_view category, std::string detail,
                std::string_view suggest, std::string_view tier) {
  answers::LocatedNode at = answers::node_label(c.a, n.id);
  GapRow row;
  row.id = gap_id(c.ids, category, std::to_string(n.id));
  row.category = category;
  row.qname = n.qname;
  row.kind = std::move(at.kind);
  row.file = std::move(at.file);
  row.line = at.line;
  row.detail = std::move(detail);
  row.suggest = suggest;
  row.tier = tier;
  return row;
}

// Names keep the order in which they are first met. Seven distinct names print five and then " (+2
// more)". Rows outside the node list share a single "?".
std::optional<std::string> name_list(const GapContext& c, std::span<const uint32_t> rows) {
  if (rows.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  for (uint32_t r : rows) {
    const std::string_view q = c.qname_or_unknown(r);
    if (std::ranges::find(names, q) == names.end()) names.push_back(q);
  }
  std::string out;
  for (size_t i = 0; i < names.size() && i < 5; ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  if (names.size() > 5) out += fmt::format(" (+{} more)", names.size() - 5);
  return out;
}

// A plain text search, not a JSON parse: it matches only when the payload has no space after the
// colon. Payloads of kind Bytes are passed over.
bool has_provenance(std::span<const graph::Cell> cells, std::string_view value) {
  const std::string needle = fmt::format("\"provenance\":\"{}\"", value);
  for (const graph::Cell& cell : cells)
    if (cell.kind == graph::CellType::ORIGIN && cell.payload.kind != graph::PayloadKind::Bytes &&
        cell.payload.data.view().find(needle) != std::string_view::npos)
      return true;
  return false;
}

// Maps, per repository, the bare method name to the call as declared: "api.client.get" is stored
// under "get". When two wrappers end in the same name the first one stays. A repository whose
// overlay can't be loaded gets no entry.
HttpWrappers declared_http_wrappers(const RepoRoots& roots) {
  HttpWrappers out;
  for (const auto& [repo, root] : roots) {
    auto file = overlay::load(root);
    if (!file) continue;
    for (const auto& w : file->config.wrapper) {
      if (w.value.kind != "http") continue;
      const std::string& call = w.value.call;
      const size_t cut = call.find_last_of(".:");
      const std::string method = cut == std::string::npos ? call : call.substr(cut + 1);
      // A call that ends in "." or ":" leaves no name to match callers by.
      if (method.empty()) continue;
      out[repo].try_emplace(method, call);
    }
  }
  return out;
}

void emit(GapContext& c, const GapNode& n, std::string_view category, std::string detail,
          std::string_view suggest, std::string_view tier) {
  // Returns before `push_row`, so counting neither looks up node labels nor takes ids.
  if (c.count_only) {
    if (auto i = category_index(category)) ++c.tally[*i];
    return;
  }
  c.rows.push_back(push_row(c, n, category, std::move(detail), suggest, tier));
}

namespace {

void compute_into(GapContext& c, const RepoRoots& roots, const HttpWrappers& wrappers,
                  const answers::LiveSet* live) {
  const answers::AnswerGraph& a = c.a;
  // Declared at function level because `c.live` may point into it during the whole node pass.
  std::optional<answers::LiveSet> own_live;
  if (c.computes("dead_symbol")) {
    if (!live) own_live = answers::live_set(a.view);
    c.live = live ? live : &*own_live;
  }
  // `endpoint_rows` serves four categories and tests each one itself, so it runs as soon as one is
  // wanted.
  const bool endpoints = c.computes("unpaired_endpoint") || c.computes("ambiguous_endpoint") ||
                         c.computes("unresolved_endpoint") || c.computes("wrapped_sink");
  uint64_t withheld_count = 0;
  for (const GapNode& n : c.nodes) {
    switch (n.kind) {
      case NodeKind::ROUTE:
        if (c.computes("unpaired_route")) route_row(c, n);
        break;
      case NodeKind::ENDPOINT:
        if (endpoints) endpoint_rows(c, n, wrappers);
        break;
      case NodeKind::QUEUE_CONSUMER:
      case NodeKind::QUEUE_PRODUCER:
        if (c.computes("tag_only_queue")) queue_row(c, n);
        break;
      case NodeKind::FUNCTION:
      case NodeKind::METHOD:
      case NodeKind::CLASS:
        // The live set is filled only for "dead_symbol", so the pointer doubles as the switch for
        // that category.
        if (c.live) dead_row(c, n, withheld_count);
        break;
      default:
        break;
    }
  }
  if (c.live && withheld_count)
    log_line(fmt::format("[dead-dispatch] dead_symbol rows withheld: {} (implementations of a called method)",
                         withheld_count));
  // From here on rows are not built through `emit`: `cochange_rows` appends to `c.rows` even when
  // only counting, and so does the suspected-edge step. `count` tallies them afterwards.
  if (c.computes("cochange_no_edge")) cochange_rows(c);
  if (c.computes("suspected_edge")) {
    suspected::SuspectedSummary stats;
    // The shared registry keeps these ids distinct from those of the other categories in the same
    // report.
    auto found = suspected::suspected_edges(a, c.ids, stats);
    log_line(suspected::summary_text(stats));
    for (GapRow& r : found) c.rows.push_back(std::move(r));
  }
  if (c.computes("orphaned_rule") || c.computes("redundant_rule") || c.computes("orphaned_cell")) rot_rows(c, roots);
  c.live = nullptr;  // it may have been the local one
}

}  // namespace

std::vector<GapRow> compute(const answers::AnswerGraph& a, const RepoRoots& roots,
                            std::span<const std::string_view> categories, const HttpWrappers& wrappers,
                            const answers::LiveSet* live) {
  GapContext c = make_context(a, roots, categories);
  compute_into(c, roots, wrappers, live);
  // A member of a local isn't moved on return by itself; without the move all rows would be
  // copied.
  return std::move(c.rows);
}

std::map<std::string, uint64_t> count(const answers::AnswerGraph& a, const RepoRoots& roots,
                                      std::span<const std::string_view> categories, const HttpWrappers& wrappers) {
  GapContext c = make_context(a, roots, categories);
  c.count_only = true;
  compute_into(c, roots, wrappers, nullptr);
  // In counting mode `emit` adds nothing to `c.rows`, so these rows aren't in the tally yet and
  // none is counted twice.
  for (const GapRow& r : c.rows)
    if (auto i = category_index(r.category)) ++c.tally[*i];
  std::map<std::string, uint64_t> out;
  // Each wanted category gets an entry, zero included; the others are absent from the map.
  for (size_t i = 0; i < kCategories.size(); ++i)
    if (c.computes(kCategories[i])) out[std::string(kCategories[i])] = c.tally[i];
  return out;
}

namespace {

struct SortKey {
  size_t category;
  const GapRow* row;
};

// Category rank first, then file, line, name and detail. Rows equal in all of these keep the order
// in which they were computed, since `sort_rows` is stable.
bool key_less(const SortKey& x, const SortKey& y) {
  if (x.category != y.category) return x.category < y.category;
  const GapRow& a = *x.row;
  const GapRow& b = *y.row;
  if (a.file != b.file) return a.file < b.file;  // an absent optional orders first
  if (a.line != b.line) return a.line < b.line;
  if (a.qname != b.qname) return a.qname < b.qname;
  return a.detail < b.detail;
}

// An unknown category ranks after all known ones.
size_t report_index(const GapRow& r) { return category_index(r.category).value_or(kCategories.size()); }

// Sorts keys, not rows: a row is ten strings, and each is moved once at the end.
void sort_rows(std::vector<GapRow>& rows) {
  std::vector<SortKey> keys;
  keys.reserve(rows.size());
  for (const GapRow& r : rows) keys.push_back({report_index(r), &r});
  std::ranges::stable_sort(keys, key_less);
  std::vector<GapRow> sorted;
  sorted.reserve(rows.size());
  // The keys point into `rows`, so that vector must not change size until the last row is moved
  // out. The cast is allowed because the rows themselves aren't const.
  for (const SortKey& k : keys) sorted.push_back(std::move(const_cast<GapRow&>(*k.row)));
  rows = std::move(sorted);
}

}  // namespace

bool row_order(const GapRow& a, const GapRow& b) { return key_less({report_index(a), &a}, {report_index(b), &b}); }

// The cut is per category and keeps the first rows it meets, so `rows` must be sorted before. With
// a limit of 2, five "dead_symbol" rows and one "unpaired_route" row leave three.
void keep_top_k(std::vector<GapRow>& rows, const GapOptions& o) {
  std::map<std::string, uint64_t> seen;
  std::vector<GapRow> kept;
  for (GapRow& r : rows) {
    if (o.category && r.category != *o.category) continue;
    const uint64_t number = ++seen[r.category];
    if (o.top_k && number > *o.top_k) continue;
    kept.push_back(std::move(r));
  }
  rows = std::move(kept);
}

std::expected<GapReport, std::string> report(const answers::AnswerGraph& a, const RepoRoots& roots,
                                             const GapOptions& o, const answers::LiveSet* live) {
  if (o.category)
    if (auto bad = category_error(*o.category)) return std::unexpected(std::move(*bad));
  GapReport out;
  // Without roots the categories that depend on them are listed as skipped and not computed.
  if (roots.empty())
    for (std::string_view n : kRootCategories) out.skipped.emplace_back(n);
  std::vector<std::string_view> cats;
  for (std::string_view n : kCategories)
    if (std::ranges::find(out.skipped, n) == out.skipped.end()) cats.push_back(n);
  // Overlays are read only if "wrapped_sink" takes part. With no wrappers, endpoints with an
  // unresolved path are reported as unresolved.
  const HttpWrappers wrappers =
      std::ranges::find(cats, "wrapped_sink") != cats.end() ? declared_http_wrappers(roots) : HttpWrappers{};
  out.rows = compute(a, roots, cats, wrappers, live);
  sort_rows(out.rows);
  // Seeded with zero, so a category that ran and found nothing shows 0 and can be told from a
  // skipped one.
  for (std::string_view n : cats) out.counts[std::string(n)] = 0;
  for (const GapRow& r : out.rows) ++out.counts[r.category];
  // Must follow the counting: the counts describe everything found, while the rows are what the
  // filter and limit leave.
  keep_top_k(out.rows, o);
  std::string pieces;
  for (std::string_view n : kCategories) {
    if (!pieces.empty()) pieces += ' ';
    auto it = out.counts.find(std::string(n));
    pieces += it == out.counts.end() ? fmt::format("{}=skipped", n) : fmt::format("{}={}", n, it->second);
  }
  // `rows` is the number after the cut, so it can be smaller than the sum of the counts beside it.
  log_line(fmt::format("[gaps] rows={} ({}) surface={}", out.rows.size(), pieces,
                       o.surface.empty() ? "engine" : o.surface));
  return out;
}

}  // namespace vesk::engine::gaps
