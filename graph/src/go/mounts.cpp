// Router mounts across files: provisional routes (their qname carries a "<mount:...>"
// marker naming the router parameter or struct field instead of the prefix) are captured,
// the MountArg/FieldMount facts become propagation rules, prefixes flow to a bounded fixed
// point, and each route is re-minted once per full path.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "go/pass.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/build/merge_nodes.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::graph::go_mounts {
namespace {

using go_packages::is_kind;

// Propagation stops after this many rounds (one more trial round tells what still grew)...
constexpr int kMaxIterations = 16;
// ...and a router place holds at most this many prefixes.
constexpr size_t kMaxPrefixes = 32;

// Names one place a router can be held. The defaulted comparison covers all members, so the half a
// variant does not use must stay at its defaults: a field key has function and index 0, an
// argument key has empty strings. Otherwise equal places would become different map keys.
struct MountKey {
  uint8_t variant = 0;  // 0 field, 1 arg
  std::string owner, field;
  NodeId function = 0;
  uint32_t index = 0;
  auto operator<=>(const MountKey&) const = default;
};

// Copies of what hung on a provisional route when resolve_mounts started. They are values, not
// pointers into the graph, because step 8 merges and appends nodes and edges while still reading
// them.
struct ProvisionalRoute {
  std::string method, path;
  std::vector<Cell> cells;
  std::vector<Edge> edges;
  std::vector<UnresolvedRef> unresolved;
  std::optional<std::string> host;
  Mount mount;
  NodeId id = 0;
  Confidence confidence = Confidence::Strong;
};

// One propagation rule: the prefixes of `mount`, each joined with its suffix, flow into `target`.
// A literal MountPrefix has no source place and gives its one prefix directly.
struct Binding {
  MountKey target;
  Mount mount;
};

using PrefixMap = std::map<MountKey, std::set<std::string>>;

// The prefix of a router place that nothing hands a router to (a registrar called only
// through a function value, or by a caller whose own router is not known): an unknown head,
// after which the paths read below it are still joined. No route path holds this byte.
constexpr std::string_view kUnknownHead = "\x01";

bool unknown_head(std::string_view p) { return p.starts_with(kUnknownHead); }
using FunctionMap = std::map<std::string, NodeId>;

// Gives the place whose prefixes a mount builds on. There is none for a literal prefix, nor for a
// parameter whose function is not in `fns`, so callers have to handle both cases alike.
std::optional<MountKey> mount_source_key(const Mount& m, const FunctionMap& fns) {
  if (const auto* p = std::get_if<MountParam>(&m)) {
    auto it = fns.find(p->fn_qname);
    if (it == fns.end()) return std::nullopt;
    return MountKey{1, {}, {}, it->second, p->index};
  }
  if (const auto* f = std::get_if<MountField>(&m)) return MountKey{0, f->owner, f->field, 0, 0};
  return std::nullopt;
}

std::string_view mount_suffix(const Mount& m) {
  if (const auto* p = std::get_if<MountParam>(&m)) return p->suffix;
  if (const auto* f = std::get_if<MountField>(&m)) return f->suffix;
  return {};
}

// An empty suffix returns the prefix untouched, so a router handed on as it is adds no new
// spelling of its prefix to the target's set.
std::string join_mount_suffix(std::string_view prefix, std::string_view suffix) {
  if (suffix.empty()) return std::string(prefix);
  return code_domain::join_route_path(prefix, suffix);
}

// Runs every binding once, in place, so a later binding already sees what an earlier one added in
// the same round. Returns the places that grew; an empty result means the fixed point is reached.
// Places that had to refuse a prefix are added to `capped`.
std::set<MountKey> propagate_step(PrefixMap& map, const std::vector<Binding>& bindings,
                                  const FunctionMap& fns, std::set<MountKey>& capped) {
  std::set<MountKey> changed;
  for (const Binding& b : bindings) {
    // The source is gathered into its own set before the target is touched, since a function that
    // passes its router on to itself has the same place at both ends, and its set must not grow
    // while it is being walked.
    std::set<std::string> source;
    if (const auto* lit = std::get_if<MountPrefix>(&b.mount)) {
      source.insert(lit->prefix);
    } else if (auto key = mount_source_key(b.mount, fns)) {
      if (auto it = map.find(*key); it != map.end())
        for (const auto& p : it->second) source.insert(join_mount_suffix(p, mount_suffix(b.mount)));
    }
    auto& target = map[b.target];
    for (const auto& p : source) {
      // Tested before the size, so a full place that is offered only prefixes it already holds
      // does not count as capped.
      if (target.contains(p)) continue;
      if (target.size() >= kMaxPrefixes) {
        // A refusal does not mark the place as changed, so full places cannot keep the rounds
        // going by themselves.
        capped.insert(b.target);
        break;
      }
      target.insert(p);
      changed.insert(b.target);
    }
  }
  return changed;
}

void collect_param_names(const Mount& m, std::set<std::string>& names) {
  if (const auto* p = std::get_if<MountParam>(&m)) names.insert(p->fn_qname);
}

// Finds the target of a call from the calling function, the line and the callee's name, which is
// what a FactMountArg knows about the call.
struct CallLineKey {
  NodeId from = 0;
  uint32_t line = 0;
  std::string callee;
  auto operator<=>(const CallLineKey&) const = default;
};

}  // namespace

// Splits a route name without its host into method, mount and path. "GET
// <mount:param:pkg.Register#0>/users" gives "GET", parameter 0 of "pkg.Register" and "/users";
// "GET <mount:field:pkg.Server.router>/x" gives owner "pkg.Server" and field "router". Any other
// shape gives nullopt, which is how ordinary routes are told apart.
std::optional<ParsedMountRoute> parse_mount_route(std::string_view base) {
  size_t sp = base.find(' ');
  if (sp == std::string_view::npos || sp == 0) return std::nullopt;
  std::string_view rest = base.substr(sp + 1);
  constexpr std::string_view kOpen = "<mount:";
  if (rest.size() < kOpen.size() || !rest.starts_with(kOpen)) return std::nullopt;
  size_t close = rest.find('>', kOpen.size());
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = rest.substr(kOpen.size(), close - kOpen.size());
  // "param:" and "field:" are both six characters long, the length cut off in either branch below.
  if (inner.size() < 6) return std::nullopt;
  ParsedMountRoute out;
  out.method = std::string(base.substr(0, sp));
  if (inner.starts_with("param:")) {
    std::string_view body = inner.substr(6);
    // The last '#' separates the index, and one at position 0 would leave the function without a
    // name.
    size_t hash = body.rfind('#');
    if (hash == std::string_view::npos || hash == 0) return std::nullopt;
    std::string_view digits = body.substr(hash + 1);
    // UINT32_MAX, 4294967295, has ten digits. Ten digits at most also keep the sum well inside 64
    // bits, so the range check after the loop sees the true value: 4294967296 is rejected there,
    // not wrapped to 0.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return std::nullopt;
    out.mount = MountParam{std::string(body.substr(0, hash)), static_cast<uint32_t>(v), {}};
  } else if (inner.starts_with("field:")) {
    std::string_view body = inner.substr(6);
    // Split at the last dot, as the owner may hold dots itself; an empty owner or field is
    // refused.
    size_t dot = body.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == body.size()) return std::nullopt;
    out.mount = MountField{std::string(body.substr(0, dot)), std::string(body.substr(dot + 1)), {}};
  } else {
    return std::nullopt;
  }
  out.path = std::string(rest.substr(close + 1));
  return out;
}

namespace {

// The functions each package list gets from the package's `L = append(L, f)` statements, by
// (package directory, list): a loop ranging over the list calls each of them.
using ListMembers = std::map<std::pair<std::string, std::string>, std::vector<NodeId>>;

// Resolves each appended function in the package of the appending module. A list appears in the
// result only once one of its functions is resolved, so a list with none is simply missing and the
// lookup in resolve_mounts counts the loop as unbound.
ListMembers package_list_members(const RepoGraph& graph, const go_packages::GoPackageIndex& index) {
  ListMembers out;
  for (const auto& [module, facts] : graph.nav.facts) {
    if (!is_kind(graph.nav, module, NodeKind::MODULE)) continue;
    auto d = index.module_dir.find(module);
    if (d == index.module_dir.end()) continue;
    for (const NavFact& f : facts) {
      const auto* a = std::get_if<FactListAppend>(&f);
      if (!a) continue;
      std::optional<NodeId> fn;
      // A name without a dot is searched in the package's own directory. With one, "api.Register"
      // is split into base "api" and name "Register" and resolved as seen from the appending
      // module.
      if (size_t dot = a->fn.find('.'); dot == std::string::npos) {
        fn = go_packages::find_in_package(index, graph, d->second, a->fn, std::nullopt,
                                          index.test_modules.contains(module));
      } else if (auto p = go_packages::package_function(
                     index, graph, module, QAttribute{a->fn.substr(0, dot), a->fn.substr(dot + 1)})) {
        fn = p->first;
      }
      if (!fn || !is_kind(graph.nav, *fn, NodeKind::FUNCTION)) continue;
      auto& list = out[{d->second, a->list}];
      // A function appended twice is kept once, so it yields one binding per handover.
      if (std::find(list.begin(), list.end(), *fn) == list.end()) list.push_back(*fn);
    }
  }
  // Sorting by id makes the order of the bindings and edges built from a list independent of the
  // order in which the facts were visited.
  for (auto& [key, list] : out) std::sort(list.begin(), list.end());
  return out;
}

}  // namespace

// Rewrites `graph` and `unresolved` in place. The capture steps must come before the merge,
// because the merge replaces the provisional ids they look up. `packages` may be null: loops over
// package lists then count as unbound, and group constants stay unread.
MountStats resolve_mounts(RepoGraph& graph, std::vector<UnresolvedRef>& unresolved,
                          const go_packages::GoPackageIndex* packages) {
  MountStats stats;
  CodeNav& nav = graph.nav;
  // 1. capture
  std::vector<ProvisionalRoute> routes;
  for (const Node& n : graph.nodes) {
    if (!is_kind(nav, n.id, NodeKind::ROUTE)) continue;
    const std::string* q = qname_of(nav, n.id);
    if (!q) continue;
    // The host is taken off first so that the marker parser sees only method and path; it is put
    // back when the full name is minted.
    code_domain::HostSplit split = code_domain::split_host_suffix(*q);
    auto parsed = parse_mount_route(split.base);
    if (!parsed) continue;
    ProvisionalRoute r;
    r.method = parsed->method;
    r.path = parsed->path;
    r.cells = n.cells;
    if (split.host) r.host = std::string(*split.host);
    r.mount = parsed->mount;
    r.id = n.id;
    r.confidence = n.confidence;
    routes.push_back(std::move(r));
  }
  // Nothing has been changed up to here, so a graph without provisional routes is left as it was,
  // with its mount facts uncounted.
  if (routes.empty()) return stats;
  stats.provisional = routes.size();
  std::unordered_map<NodeId, size_t> index;
  for (size_t i = 0; i < routes.size(); ++i) index[routes[i].id] = i;
  // 2. edges and references that follow the routes
  for (const Edge& e : graph.edges) {
    auto f = index.find(e.from);
    if (f != index.end()) routes[f->second].edges.push_back(e);
    // An edge between two provisional routes goes on the lists of both, while an edge from a route
    // to itself is already on its list and is not taken a second time.
    auto t = index.find(e.to);
    if (t != index.end() && (f == index.end() || f->second != t->second))
      routes[t->second].edges.push_back(e);
  }
  for (const UnresolvedRef& r : unresolved)
    if (auto f = index.find(r.from); f != index.end()) routes[f->second].unresolved.push_back(r);
  // 3. function map
  std::set<std::string> param_names;
  for (const auto& r : routes) collect_param_names(r.mount, param_names);
  for (const auto& [id, facts] : nav.facts)
    for (const NavFact& f : facts) {
      if (const auto* a = std::get_if<FactMountArg>(&f)) collect_param_names(a->mount, param_names);
      else if (const auto* b = std::get_if<FactFieldMount>(&f)) collect_param_names(b->mount, param_names);
    }
  FunctionMap fns;
  for (const Node& n : graph.nodes) {
    if (!is_kind(nav, n.id, NodeKind::FUNCTION) && !is_kind(nav, n.id, NodeKind::METHOD)) continue;
    const std::string* q = qname_of(nav, n.id);
    // Only functions named by some mount are kept. If two nodes share a qualified name, emplace
    // keeps the first in node order.
    if (q && param_names.contains(*q)) fns.emplace(*q, n.id);
  }
  // 4. call line index over the CALLS edges of functions that pass routers on
  std::unordered_set<NodeId> owners;
  for (const auto& [id, facts] : nav.facts)
    for (const NavFact& f : facts)
      if (std::holds_alternative<FactMountArg>(f)) owners.insert(id);
  std::map<CallLineKey, std::vector<NodeId>> call_lines;
  for (const Edge& e : graph.edges) {
    if (e.category != EdgeCategory::CALLS || !owners.contains(e.from)) continue;
    auto ev = code_domain::evidence_of(e.cells);
    if (!ev || !ev->line) continue;
    const std::string* name = name_of(nav, e.to);
    if (!name) continue;
    // Distinct targets only: the same function called twice on a line leaves one entry and still
    // binds, while `a.Register(r); b.Register(r)` on one line can leave two targets under one key.
    auto& list = call_lines[{e.from, *ev->line, *name}];
    if (std::find(list.begin(), list.end(), e.to) == list.end()) list.push_back(e.to);
  }
  // 5. bindings, in node order then fact order
  std::vector<Binding> bindings;
  std::optional<ListMembers> lists;  // built on the first loop over a package list
  std::optional<std::unordered_map<NodeId, std::string>> files;
  std::vector<Edge> list_calls;
  for (const Node& n : graph.nodes) {
    auto facts = nav.facts.find(n.id);
    if (facts == nav.facts.end()) continue;
    for (const NavFact& f : facts->second) {
      if (const auto* a = std::get_if<FactMountArg>(&f)) {
        ++stats.mount_args;
        if (a->callee.starts_with(kRangeCallee)) {
          // The loop's call is a call of each function the package appends to the list.
          std::optional<NodeId> module = enclosing_module(nav, n.id);
          const std::string* dir = nullptr;
          if (packages && module)
            if (auto d = packages->module_dir.find(*module); d != packages->module_dir.end()) dir = &d->second;
          // `dir` is set only when both `packages` and `module` are, which is what allows the code
          // below to dereference them.
          if (!dir) {
            ++stats.unbound_args;
            continue;
          }
          if (!lists) lists = package_list_members(graph, *packages);
          auto it = lists->find({*dir, a->callee.substr(kRangeCallee.size())});
          if (it == lists->end()) {
            ++stats.unbound_args;
            continue;
          }
          if (!files) files = go_packages::module_files(graph);
          for (NodeId fn : it->second) {
            bindings.push_back({MountKey{1, {}, {}, fn, a->arg}, a->mount});
            ++stats.list_registrars;
            Edge e{n.id, fn, EdgeCategory::CALLS, Confidence::Strong, {}};
            UnresolvedRef site{n.id, *module, QBare{}, EdgeCategory::CALLS, a->line};
            code_domain::set_evidence(
                e, evidence_with_site(go_packages::pass_evidence("package_list_call"), site, *files));
            list_calls.push_back(std::move(e));
          }
          continue;
        }
        auto it = call_lines.find({n.id, a->line, a->callee});
        // With no target, or several, it is not known which function receives the router, so the
        // argument is counted and not bound.
        if (it == call_lines.end() || it->second.size() != 1) {
          ++stats.unbound_args;
          continue;
        }
        bindings.push_back({MountKey{1, {}, {}, it->second[0], a->arg}, a->mount});
      } else if (const auto* b = std::get_if<FactFieldMount>(&f)) {
        ++stats.field_mounts;
        bindings.push_back({MountKey{0, b->owner, b->field, 0, 0}, b->mount});
      }
    }
  }
  // Groups on a package's constant: the value the package's files give it, when they give one.
  std::map<MountKey, std::pair<std::string, uint64_t>> unread_consts;  // -> (file, handovers)
  {
    // Gathered in a set first, so a constant used by many routes and handovers is looked up once,
    // and no binding is added while `bindings` is being walked.
    std::set<MountKey> consts;
    auto note = [&](const Mount& m) {
      if (const auto* f = std::get_if<MountField>(&m); f && f->owner.starts_with(kConstOwner))
        consts.insert(MountKey{0, f->owner, f->field, 0, 0});
    };
    for (const ProvisionalRoute& r : routes) note(r.mount);
    for (const Binding& b : bindings) note(b.mount);
    for (const MountKey& k : consts) {
      std::set<std::string> values;
      std::string dir = k.owner.substr(kConstOwner.size());
      if (packages)
        if (auto d = packages->dirs.find(dir); d != packages->dirs.end())
          for (NodeId m : d->second) {
            // A value given in a test module must neither supply the prefix nor make it ambiguous.
            if (packages->test_modules.contains(m)) continue;
            auto f = nav.facts.find(m);
            if (f == nav.facts.end()) continue;
            for (const NavFact& fact : f->second)
              if (const auto* v = std::get_if<FactValueLiteral>(&fact); v && v->name == k.field)
                values.insert(v->value);
          }
      // Distinct values are counted, not declarations: "/v1" found in two files is still one
      // value, while "/v1" and "/v2" leave the constant unread. The binding added here also makes
      // the constant a target, so it gets no unknown head in step 6.
      if (values.size() == 1) {
        bindings.push_back({k, MountPrefix{*values.begin()}});
        ++stats.const_prefixes;
      } else {
        unread_consts.emplace(k, std::pair{std::string(), 0});
      }
    }
  }
  // One edge per (loop, registrar): a loop may hand several routers on at its call.
  std::sort(list_calls.begin(), list_calls.end(),
            [](const Edge& x, const Edge& y) { return std::pair{x.from, x.to} < std::pair{y.from, y.to}; });
  // std::unique drops only neighbours, so it relies on the sort by the same (from, to) pair just
  // before.
  list_calls.erase(std::unique(list_calls.begin(), list_calls.end(),
                               [](const Edge& x, const Edge& y) { return x.from == y.from && x.to == y.to; }),
                   list_calls.end());
  for (Edge& e : list_calls) graph.edges.push_back(std::move(e));
  // 6. fixed point, from the places no binding reaches seeded with an unknown head
  PrefixMap prefixes;
  {
    // A place counts as reached when some binding targets it, even if that binding's source is
    // itself unknown: the head seeded at the source then flows down to it along with the suffixes
    // read on the way.
    std::set<MountKey> targets;
    for (const Binding& b : bindings) targets.insert(b.target);
    auto seed = [&](const Mount& m) {
      if (auto key = mount_source_key(m, fns); key && !targets.contains(*key))
        prefixes[*key].insert(std::string(kUnknownHead));
    };
    for (const Binding& b : bindings) seed(b.mount);
    for (const ProvisionalRoute& r : routes) seed(r.mount);
  }
  std::set<MountKey> capped;
  std::set<MountKey> changed;
  int rounds = 0;
  // A function that hands itself its router under "/x" never settles: "/api" leads to "/api/x",
  // then "/api/x/x", one more each round. The round limit is what ends such growth.
  do {
    changed = propagate_step(prefixes, bindings, fns, capped);
    ++rounds;
  } while (!changed.empty() && rounds < kMaxIterations);
  // The extra round runs on a copy, so its prefixes do not reach the routes. Each place that would
  // still grow is reported as cut short, together with those that ran into the prefix limit.
  if (!changed.empty()) {
    PrefixMap trial = prefixes;
    std::set<MountKey> trial_capped;
    for (const auto& k : propagate_step(trial, bindings, fns, trial_capped)) capped.insert(k);
    capped.insert(trial_capped.begin(), trial_capped.end());
  }
  stats.capped = capped.size();
  // 7. full paths
  struct Minted {
    std::string qname, label;
    NodeId id = 0;
  };
  std::vector<std::vector<Minted>> paths(routes.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    const ProvisionalRoute& r = routes[i];
    std::set<std::string> full;
    auto key = mount_source_key(r.mount, fns);
    auto it = key ? prefixes.find(*key) : prefixes.end();
    // Known prefixes win over an unknown head; under an unknown head alone the route keeps the
    // paths read after it, and one on a router parameter whose path is that head alone keeps
    // the name of its mount: it is no route of the app's root, and routes of two registrars
    // stay apart. A router field no file fills serves its empty path at the root, as before.
    bool known = false, keep_name = false;
    if (it != prefixes.end())
      for (const auto& p : it->second) known |= !unknown_head(p);
    if (known) {
      // With the unknown head and "/api" both present, a route "/users" becomes "/api/users"
      // alone.
      for (const auto& p : it->second)
        if (!unknown_head(p))
          full.insert(code_domain::ensure_leading_slash(code_domain::join_route_path(p, r.path)));
      ++stats.mounted;
    } else {
      std::set<std::string> tails;
      // No prefix is known in this branch, so each one starts with the unknown head and cutting
      // its length leaves the joined tail: the head followed by "/v1" gives "/v1/users" for the
      // path "/users".
      if (it != prefixes.end())
        for (const auto& p : it->second)
          tails.insert(code_domain::join_route_path(p.substr(kUnknownHead.size()), r.path));
      // Reached when the mount has no key, or when its place received nothing, as with two
      // functions that hand their routers only to each other: both are targets, so neither was
      // seeded.
      if (tails.empty()) tails.insert(r.path);
      for (const auto& t : tails) {
        if (t.empty() && std::holds_alternative<MountParam>(r.mount))
          keep_name = true;
        else
          full.insert(code_domain::ensure_leading_slash(t));
      }
      ++stats.unmounted;
    }
    // The kept name goes in first with the route's own id, so step 8 pairs the route with itself
    // and treats the paths in `full` as further ones.
    if (keep_name) {
      Minted m;
      const std::string* q = qname_of(nav, r.id);
      const std::string* nm = name_of(nav, r.id);
      m.qname = q ? *q : std::string();
      m.label = nm ? *nm : m.qname;
      m.id = r.id;
      paths[i].push_back(std::move(m));
    }
    // Every route must end up with at least one path: the unsigned count below subtracts one, and
    // step 8 reads paths[i][0]. Three paths count as two extra mounts.
    if (paths[i].empty() && full.empty()) full.insert(code_domain::ensure_leading_slash(r.path));
    stats.extra_mounts += full.size() + paths[i].size() - 1;
    for (const auto& p : full) {
      Minted m;
      m.label = code_domain::route_label(r.method, p);
      m.qname = r.host ? code_domain::with_host_suffix(m.label, *r.host) : m.label;
      // The id follows from the qualified name, so routes that arrive at the same method, path and
      // host get the same id and end as one node. The host is in the name but not in the label,
      // which keeps equal paths on two hosts apart.
      m.id = node_id(graph.repo, NodeKind::ROUTE, m.qname);
      paths[i].push_back(std::move(m));
    }
  }
  // What no constant gave is named, with the routes and the routers handed on under it.
  if (!unread_consts.empty()) {
    std::map<MountKey, uint64_t> route_counts;
    for (const ProvisionalRoute& r : routes)
      if (auto key = mount_source_key(r.mount, fns)) {
        auto u = unread_consts.find(*key);
        if (u == unread_consts.end()) continue;
        ++route_counts[*key];
        // The first route in node order gives the file named in the message; a handover's module
        // is used below only if no route gave one.
        if (u->second.first.empty())
          if (auto span = position_span(r.cells)) u->second.first = span->file;
      }
    std::optional<std::unordered_map<NodeId, std::string>> module_paths;
    for (const Node& n : graph.nodes) {
      auto facts = nav.facts.find(n.id);
      if (facts == nav.facts.end()) continue;
      for (const NavFact& f : facts->second) {
        const auto* a = std::get_if<FactMountArg>(&f);
        if (!a) continue;
        auto key = mount_source_key(a->mount, fns);
        auto u = key ? unread_consts.find(*key) : unread_consts.end();
        if (u == unread_consts.end()) continue;
        // Counts each handover fact, whether or not its argument could be bound to a function.
        ++u->second.second;
        if (u->second.first.empty()) {
          if (!module_paths) module_paths = go_packages::module_files(graph);
          if (auto m = enclosing_module(nav, n.id))
            if (auto p = module_paths->find(*m); p != module_paths->end()) u->second.first = p->second;
        }
      }
    }
    for (const auto& [key, seen] : unread_consts) {
      std::string_view pkg = std::string_view(key.owner).substr(kConstOwner.size());
      // A constant used only by handovers has no entry in `route_counts`, and the subscript then
      // gives 0.
      stats.losses.push_back(fmt::format(
          "{}: {} route(s) and {} router(s) handed on under a group prefix not read ({}.{}: no "
          "string constant of its package gives it) keep the literal prefixes alone (go)",
          seen.first.empty() ? std::string("?") : seen.first, route_counts[key], seen.second,
          pkg.empty() ? std::string("<root>") : std::string(pkg), key.field));
    }
  }
  // 8. re-key, name, and mint the further paths
  std::vector<std::pair<NodeId, NodeId>> pairs;
  // Each route moves to its first path here, taking its edges and references along through
  // merge_nodes; the other paths are added afterwards as copies.
  for (size_t i = 0; i < routes.size(); ++i) pairs.emplace_back(routes[i].id, paths[i][0].id);
  std::vector<CallSite> no_calls;
  std::unordered_set<NodeId> folded = merge_nodes(graph, no_calls, unresolved, pairs);
  for (size_t i = 0; i < routes.size(); ++i) {
    // Routes reported as folded get no name written here, so the names of the node they went into
    // are not replaced.
    if (folded.contains(routes[i].id)) continue;
    nav.names[paths[i][0].id] = paths[i][0].label;
    nav.qnames[paths[i][0].id] = paths[i][0].qname;
  }
  std::unordered_map<NodeId, NodeId> first_of;
  for (const auto& [a, b] : pairs) first_of.emplace(a, b);
  // Positions of the nodes the further paths may already name, the only ones asked for.
  std::unordered_set<NodeId> further;
  for (const auto& minted : paths)
    for (size_t j = 1; j < minted.size(); ++j) further.insert(minted[j].id);
  // Filled after the merge, which may change the node list. It holds indexes, not pointers,
  // because the loop below appends nodes and the vector may move; appending leaves earlier indexes
  // correct.
  std::unordered_map<NodeId, size_t> position;
  if (!further.empty())
    for (size_t i = 0; i < graph.nodes.size(); ++i)
      if (further.contains(graph.nodes[i].id)) position.emplace(graph.nodes[i].id, i);
  for (size_t i = 0; i < routes.size(); ++i) {
    const ProvisionalRoute& r = routes[i];
    for (size_t j = 1; j < paths[i].size(); ++j) {
      const Minted& m = paths[i][j];
      NodeId x = m.id;
      // The path may belong to a route that was there before or was minted by an earlier pass of
      // this loop. Its node then gains this route's cells, and no second node with the same id is
      // added.
      if (auto p = position.find(x); p != position.end()) {
        auto& cells = graph.nodes[p->second].cells;
        cells.insert(cells.end(), r.cells.begin(), r.cells.end());
      } else {
        graph.nodes.push_back(Node{x, graph.repo, r.confidence, r.cells});
        graph.node_ids.insert(x);
        position.emplace(x, graph.nodes.size() - 1);
        define(nav, x, m.label, m.qname, NodeKind::ROUTE, std::nullopt);
      }
      // The route's own end becomes the further path, and another provisional route's end becomes
      // that route's first path. With routes A and B linked and two paths each, A's second path
      // links to B's first and B's second to A's first, but the two second paths are not linked.
      auto remap = [&](NodeId end) {
        if (end == r.id) return x;
        if (auto f = first_of.find(end); f != first_of.end()) return f->second;
        return end;
      };
      // These are the copies from step 2, still carrying provisional ids, so every end must go
      // through `remap` before the edge joins the graph.
      for (const Edge& e : r.edges) {
        Edge c = e;
        c.from = remap(e.from);
        c.to = remap(e.to);
        graph.edges.push_back(std::move(c));
      }
      // Each further path gets its own copy of the references still open, so that a handler not
      // yet resolved can be bound for every path and not just the first.
      for (const UnresolvedRef& u : r.unresolved) {
        UnresolvedRef c = u;
        c.from = x;
        unresolved.push_back(std::move(c));
      }
    }
  }
  return stats;
}

}  // namespace vesk::graph::go_mounts
