// grpc: clients to the services they name (full or bare name, package evidence, then the
// hosts they dial), and services to the server classes that implement them.
#include <algorithm>
#include <bitset>
#include <cstdio>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bodies.hpp"
#include "vesk/graph/resolvers.hpp"
#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/code_domain/rpc_names.hpp"
#include "vesk/graph/resolver_host.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {

// Reads one package cell. The result is absent for text that does not parse, a value that is not
// an object, a key repeated within one object at any depth, or a known field of the wrong type;
// null counts as a wrong type. Fields that are simply missing stay unset.
std::optional<RpcPackageCell> rpc_package_from_json(std::string_view text) {
  // A stack with one key set per open object, so the same key in an outer and a nested object is
  // no duplicate.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // The finished object holds one value per key, so a repeat can only be noticed while the keys go
  // by. Returning true keeps each value in the result.
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) keys.emplace_back();
    else if (ev == E::object_end && !keys.empty()) keys.pop_back();
    else if (ev == E::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // The last argument turns a parse error into a discarded value instead of an exception.
  auto j = nlohmann::json::parse(text.begin(), text.end(), cb, false);
  if (duplicate || j.is_discarded() || !j.is_object()) return std::nullopt;
  RpcPackageCell out;
  // True also when the key is missing; false only for a value that is not a string.
  auto opt = [&](const char* k, std::optional<std::string>& dst) {
    auto it = j.find(k);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    dst = it->get<std::string>();
    return true;
  };
  if (!opt("package", out.package) || !opt("go_package", out.go_package) ||
      !opt("java_package", out.java_package) || !opt("csharp_namespace", out.csharp_namespace))
    return std::nullopt;
  if (auto it = j.find("imports"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& v : *it) {
      if (!v.is_string()) return std::nullopt;
      out.imports.push_back(v.get<std::string>());
    }
  }
  return out;
}

// Gives one list per readable cell that has imports. The lists are not joined, because
// narrow_by_package lets each one vote for a package on its own.
std::vector<std::vector<std::string>> import_lists(std::span<const Cell> cells) {
  std::vector<std::vector<std::string>> out;
  for (const Cell& c : cells) {
    if (c.kind != CellType::RPC_PACKAGE || c.payload.kind != PayloadKind::Json) continue;
    auto p = rpc_package_from_json(c.payload.data);
    if (p && !p->imports.empty()) out.push_back(std::move(p->imports));
  }
  return out;
}

// Cuts the candidates down by package. At most one distinct package gives NotAmbiguous with
// `chosen` left empty, so the caller goes on with its own list. Otherwise a qualifier decides
// alone, and without one the import lists vote. Evidence that points to no candidate gives
// Unresolved, again with nothing chosen.
PackageNarrowing narrow_by_package(std::span<const ServiceEntry* const> cands,
                                   const std::optional<std::string>& qualifier,
                                   const std::vector<std::vector<std::string>>& imports) {
  // A missing package counts as a value of its own: one candidate in "shop.v1" and one without a
  // package make two distinct values, so evidence is needed.
  std::vector<std::optional<std::string>> distinct;
  for (const ServiceEntry* c : cands)
    if (std::find(distinct.begin(), distinct.end(), c->package_cell.package) == distinct.end())
      distinct.push_back(c->package_cell.package);
  PackageNarrowing out;
  if (distinct.size() <= 1) {
    out.outcome = PackageNarrowing::NotAmbiguous;
    return out;
  }
  auto pick = [&](auto pred) {
    for (const ServiceEntry* c : cands)
      if (pred(c)) out.chosen.push_back(c);
  };
  // A qualifier that matches no candidate ends the search; the imports are not consulted after it.
  // A candidate without a package cannot equal a qualifier.
  if (qualifier) {
    bool any = std::any_of(cands.begin(), cands.end(),
                           [&](const ServiceEntry* c) { return c->package_cell.package == qualifier; });
    if (!any) {
      out.outcome = PackageNarrowing::Unresolved;
      return out;
    }
    pick([&](const ServiceEntry* c) { return c->package_cell.package == qualifier; });
    out.outcome = PackageNarrowing::Narrowed;
    return out;
  }
  std::vector<code_domain::ContractPackage> packages;
  packages.reserve(cands.size());
  for (const ServiceEntry* c : cands)
    packages.push_back({c->package_cell.package, c->package_cell.go_package, c->package_cell.java_package,
                        c->package_cell.csharp_namespace, c->proto_files});
  // The pointers are taken once `packages` is full, so no growth can move its elements. Its order
  // follows `cands`, and the position package_named_by gives back is used to index it.
  std::vector<const code_domain::ContractPackage*> views;
  for (const auto& p : packages) views.push_back(&p);
  // Import lists may name different packages. The candidates of each named package are then kept,
  // so Narrowed can still leave more than one package.
  std::vector<std::optional<std::string>> votes;
  for (const auto& list : imports) {
    auto at = code_domain::package_named_by(views, list);
    if (at && std::find(votes.begin(), votes.end(), packages[*at].package) == votes.end())
      votes.push_back(packages[*at].package);
  }
  if (votes.empty()) {
    out.outcome = PackageNarrowing::Unresolved;
    return out;
  }
  pick([&](const ServiceEntry* c) {
    return std::find(votes.begin(), votes.end(), c->package_cell.package) != votes.end();
  });
  out.outcome = PackageNarrowing::Narrowed;
  return out;
}

// Names to look up, in the order to try them: the full text, then ever shorter prefixes, then the
// last segment with the rest as its qualifier. "shop.v1.Cart" gives "shop.v1.Cart", "shop.v1",
// "shop" and finally "Cart" qualified by "shop.v1". A text with a further segment, such as
// "shop.v1.Cart.GetItem", thus still reaches the service at its second key. A single segment gives
// one key, and a text without segments gives none.
std::vector<GrpcLookupKey> grpc_lookup_keys(std::string_view s) {
  std::vector<std::string_view> segs = split_nonempty(s, '.');
  std::vector<GrpcLookupKey> out;
  auto join = [&](size_t n) {
    std::string t;
    for (size_t k = 0; k < n; ++k) {
      if (k) t.push_back('.');
      t += segs[k];
    }
    return t;
  };
  // The unsigned counter stops at 0 before it could wrap, and with no segments the body does not
  // run at all.
  for (size_t n = segs.size(); n >= 1; --n) out.push_back({join(n), std::nullopt});
  if (segs.size() >= 2) out.push_back({std::string(segs.back()), join(segs.size() - 1)});
  return out;
}

namespace {

using ServiceIndex = std::unordered_map<std::string, std::vector<ServiceEntry>>;
using code_domain::StubSpelling;

// A service under a name one code generator's spelling gives it ("ReaderService" in Go for
// `service readerService`), where that differs from its own.
struct SpelledEntry {
  StubSpelling spelling = StubSpelling::as_written;
  ServiceEntry entry;
};
using SpelledIndex = std::unordered_map<std::string, std::vector<SpelledEntry>>;

// The spellings of the generated code a client or server node was read from: one per file its
// positions name; none known, the name as written only.
std::bitset<code_domain::kStubSpellings> node_spellings(const Node& n) {
  std::bitset<code_domain::kStubSpellings> out;
  out.set(size_t(StubSpelling::as_written));
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Json) continue;
    // A node whose positions name files of different generators gets one bit for each spelling,
    // and each bit can add candidates in find_candidates.
    if (auto file = host::json_string_value(c.payload.data, "file"))
      out.set(size_t(code_domain::stub_spelling_of_path(*file)));
  }
  return out;
}

// The services a name stands for, by the first lookup key any service answers: those of that
// name, then those the node's own generated code spells so. Two services the spellings bring
// together stay two candidates for the package and host narrowing to tell apart.
std::optional<std::pair<std::vector<const ServiceEntry*>, std::optional<std::string>>> find_candidates(
    const std::vector<GrpcLookupKey>& keys, const ServiceIndex& index, const SpelledIndex& spelled,
    std::bitset<code_domain::kStubSpellings> spellings) {
  for (const GrpcLookupKey& k : keys) {
    // These pointers lead into the vectors held by `index` and `spelled`, so neither map may be
    // added to while a result is in use.
    std::vector<const ServiceEntry*> c;
    if (auto it = index.find(k.name); it != index.end())
      for (const ServiceEntry& e : it->second) c.push_back(&e);
    if (auto it = spelled.find(k.name); it != spelled.end())
      for (const SpelledEntry& s : it->second)
        if (spellings.test(size_t(s.spelling)) &&
            std::none_of(c.begin(), c.end(), [&](const ServiceEntry* e) { return e->node == s.entry.node; }))
          c.push_back(&s.entry);
    if (c.empty()) continue;
    // The qualifier travels with the candidates because it is set only for the last-segment key,
    // where the package part of the name has not been matched yet and narrow_by_package has to
    // test it.
    return std::pair{std::move(c), k.qualifier};
  }
  return std::nullopt;
}

// Copies of one contract: each service folder of a build keeps its own copy of the shared proto
// file, so one packaged service is a node in every repository that holds a copy. One call site
// or server reaches one of them, as it reaches the one node a build of a single repository
// makes: of the copies narrowing left, the one in a repository with a server of it, else the
// first in repository order. Services of no package are never taken for copies: two folders'
// `service Greeter` may be two services.
class ContractCopies {
 public:
  // server_repos: the repositories whose servers implement each contract (by copy_key).
  ContractCopies(std::unordered_map<std::string, std::set<RepoId>> server_repos, std::span<const RepoGraph> repos)
      : server_repos_(std::move(server_repos)) {
    for (size_t i = 0; i < repos.size(); ++i) order_.emplace(repos[i].repo, i);
  }

  // The package and name that make two services copies of one contract; none without a package.
  static std::optional<std::string> copy_key(const ServiceEntry& e) {
    if (!e.package_cell.package || e.name.find('.') == std::string::npos) return std::nullopt;
    // The zero byte marks where the package ends and the name begins, so two different pairs do
    // not run together into the same key.
    return *e.package_cell.package + '\0' + e.name;
  }

  // `chosen` with each contract's copies cut to one, in first-seen order.
  std::vector<const ServiceEntry*> collapse(const std::vector<const ServiceEntry*>& chosen) const {
    std::vector<const ServiceEntry*> out;
    // Maps a contract to its position in `out`, which lets a better copy replace an earlier one
    // without changing the order.
    std::unordered_map<std::string, size_t> slot;
    for (const ServiceEntry* e : chosen) {
      if (std::any_of(out.begin(), out.end(), [&](const ServiceEntry* x) { return x->node == e->node; })) continue;
      auto k = copy_key(*e);
      // Without a key the service stands for itself and is kept, whatever else shares its name.
      if (!k) {
        out.push_back(e);
        continue;
      }
      // With copies in repositories 0, 1 and 2 and a server only in 2, the ranks are {true, 0},
      // {true, 1} and {false, 2}: the copy of repository 2 takes the slot opened by the first. The
      // comparison is strict, so a tie keeps the copy seen first.
      auto [it, fresh] = slot.emplace(*k, out.size());
      if (fresh) out.push_back(e);
      else if (rank(*e, *k) < rank(*out[it->second], *k)) out[it->second] = e;
    }
    return out;
  }

 private:
  // Lower is better. The pair compares its flag first, and false sorts before true, so a copy
  // beside a server beats any copy without one, and repository order only settles the rest. A
  // repository missing from the order comes last.
  std::pair<bool, size_t> rank(const ServiceEntry& e, const std::string& key) const {
    auto served = server_repos_.find(key);
    bool has_server = served != server_repos_.end() && served->second.contains(e.repo);
    auto at = order_.find(e.repo);
    return {!has_server, at == order_.end() ? order_.size() : at->second};
  }

  std::unordered_map<std::string, std::set<RepoId>> server_repos_;
  std::unordered_map<RepoId, size_t> order_;
};

}  // namespace

// Works in stages that build on one another: index the services, match the servers, match the
// clients, and only then write the server edges. Clients need the servers' repositories to choose
// among copies of a contract, and server edges wait until it is known which services a client
// reaches.
void run_grpc(Graph& g, const ResolveContext& ctx) {
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  constexpr std::string_view kWords[] = {"all", "narrowed", "host", "server_all", "server_narrowed"};
  EvidenceRules rules("grpc", kWords);
  // Project directories by repository, from which a service's owner is found. Projects at the
  // repository root ("." or empty) are left out, so the root does not serve as an owner.
  std::unordered_map<RepoId, std::vector<std::string>> projects;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::PROJECT)) {
      const RepoGraph& r = g.repos[ri];
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q || !q->starts_with("project:")) continue;
      std::string dir = q->substr(8);
      if (dir.empty() || dir == ".") continue;
      auto& list = projects[r.repo];
      if (std::find(list.begin(), list.end(), dir) == list.end()) list.push_back(dir);
    }
  // One interner serves both the services' owner labels and the host owner index, since label ids
  // can be compared only when they come from the same interner.
  host::LabelInterner labels;
  ServiceIndex index;
  SpelledIndex spelled;
  uint64_t services = 0, qualified = 0, clients = 0, dropped = 0, by_package = 0, by_host = 0;
  uint64_t standard_services = 0, standard_clients = 0, standard_servers = 0;
  std::unordered_set<std::string> standard_names;
  // Asked only after find_candidates has found nothing, so a declared service that shares a bare
  // name with a standard one is still matched. It decides merely which counter the node goes to.
  auto standard = [&](const std::vector<GrpcLookupKey>& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const GrpcLookupKey& k) { return standard_names.contains(k.name); });
  };
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::GRPC_SERVICE)) {
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q || !q->starts_with("grpc:")) continue;
      std::string name = q->substr(5);
      ServiceEntry e;
      // The first readable cell supplies the whole record, its package and imports included. Later
      // cells only fill in language-specific package names that are still unset; a differing
      // package in them is ignored.
      bool first = true;
      for (const Cell& c : n.cells) {
        if (c.kind != CellType::RPC_PACKAGE || c.payload.kind != PayloadKind::Json) continue;
        auto p = rpc_package_from_json(c.payload.data);
        if (!p) continue;
        if (first) {
          e.package_cell = std::move(*p);
          first = false;
          continue;
        }
        if (!e.package_cell.go_package) e.package_cell.go_package = p->go_package;
        if (!e.package_cell.java_package) e.package_cell.java_package = p->java_package;
        if (!e.package_cell.csharp_namespace) e.package_cell.csharp_namespace = p->csharp_namespace;
      }
      // With no package in the cells, a dotted name supplies it: "shop.v1.Cart" is taken to be in
      // "shop.v1".
      if (!e.package_cell.package && name.find('.') != std::string::npos)
        e.package_cell.package = name.substr(0, name.rfind('.'));
      std::string bare = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
      // A vendored copy of a standard service names none of the servers that serve it.
      if (e.package_cell.package && standard_grpc_name(*e.package_cell.package)) {
        // Both forms of the name are remembered because the lookup keys of a client or server may
        // hold the full or the bare one.
        ++standard_services;
        standard_names.insert(name);
        standard_names.insert(bare);
        continue;
      }
      // A file for which no project is found adds an empty owner, which counts like any other. A
      // service with one file under "cart" and one without a project has two owners: it gets no
      // label and is marked spread, which rules out host narrowing wherever it is a candidate.
      std::vector<std::optional<std::string>> owners;
      for (const Cell& c : n.cells) {
        if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Json) continue;
        auto file = host::json_string_value(c.payload.data, "file");
        if (!file) continue;
        if (std::find(e.proto_files.begin(), e.proto_files.end(), *file) == e.proto_files.end())
          e.proto_files.emplace_back(*file);
        std::optional<std::string> owner;
        if (auto pit = projects.find(r.repo); pit != projects.end())
          owner = host::owning_project(pit->second, *file);
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
      }
      if (owners.size() == 1 && owners[0]) e.owner_label = labels.intern(host::encode_label(*owners[0]));
      e.spread = owners.size() >= 2;
      e.name = name;
      e.node = n.id;
      e.repo = r.repo;
      e.confidence = n.confidence;
      ++services;
      // For "shop.readerService" and the spelling "ReaderService", the entry is filed under
      // "shop.ReaderService" and "ReaderService". A spelling that leaves the name unchanged is
      // skipped, since `index` answers to it already.
      for (StubSpelling sp : code_domain::kChangingSpellings) {
        std::string as_spelled = code_domain::spell_service(bare, sp);
        if (as_spelled == bare) continue;
        if (bare != name) spelled[name.substr(0, name.size() - bare.size()) + as_spelled].push_back({sp, e});
        spelled[as_spelled].push_back({sp, e});
      }
      // A packaged service is also filed under its bare name, so that clients and servers which
      // name no package can find it.
      if (bare != name) {
        ++qualified;
        index[bare].push_back(e);
      }
      // The move has to come last, after the copies above have been made from the entry.
      index[name].push_back(std::move(e));
    }
  }
  // Cells are gathered by node id over all repositories, so a client present in several of them is
  // narrowed by its hosts from each.
  std::unordered_map<NodeId, std::vector<const Cell*>> hit_cells;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::GRPC_CLIENT)) {
      const Node& n = g.repos[ri].nodes[at];
      auto& list = hit_cells[n.id];
      for (const Cell& c : n.cells)
        if (c.kind == CellType::ENDPOINT_HIT) list.push_back(&c);
    }
  std::optional<host::HostOwnerIndex> owners;
  // Works on `cands` in place and tells whether the hosts narrowed it. It declines when there is
  // nothing to choose between, when a candidate is spread over several projects and has no single
  // owner to compare, or when the client's hosts cannot be read in full.
  auto narrow_by_host = [&](NodeId client, std::vector<const ServiceEntry*>& cands) {
    if (cands.size() < 2) return false;
    if (std::any_of(cands.begin(), cands.end(), [](const ServiceEntry* e) { return e->spread; })) return false;
    auto it = hit_cells.find(client);
    if (it == hit_cells.end()) return false;
    auto hosts = host::host_names(std::span<const Cell* const>(it->second));
    if (!hosts) return false;
    // Built for the first client that gets this far and then reused, so a build without such a
    // client does not pay for it.
    if (!owners) owners = host::HostOwnerIndex::build(g.repos, labels, &kinds);
    int res = host::narrow_by_owner(*owners, hosts, cands, [](const ServiceEntry* e) {
      return host::OwnerKey{e->repo, e->owner_label};
    });
    return res != 0;
  };
  std::set<NodeId> servers_seen, matched_services;
  uint64_t impls = 0, unmatched = 0;
  // An edge waiting for the check on widely served services. It carries the name of its rule and
  // not a finished cell, so cells are requested only for edges that are kept.
  struct ServerEdge {
    NodeId service = 0, server = 0;
    RepoId server_repo = 0;
    Confidence confidence = Confidence::Strong;
    std::string_view rule;
  };
  // A server and the services it implements, before copies of one contract are cut to one.
  struct ServerMatch {
    NodeId server = 0;
    RepoId server_repo = 0;
    Confidence confidence = Confidence::Strong;
    std::string_view rule;
    std::vector<const ServiceEntry*> services;
  };
  std::vector<ServerMatch> server_matches;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::GRPC_SERVER)) {
      const Node& n = r.nodes[at];
      // A server found in several repositories is matched once, and the first of them counts as
      // its repository.
      if (!servers_seen.insert(n.id).second) continue;
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      std::string_view base = code_domain::split_host_suffix(*q).base;
      if (!base.starts_with("grpc_server:")) continue;
      auto keys = grpc_lookup_keys(base.substr(12));
      auto found = find_candidates(keys, index, spelled, node_spellings(n));
      if (!found) {
        // The conditional selects which counter to raise: servers of standard services are
        // reported apart from servers that match nothing.
        ++(standard(keys) ? standard_servers : unmatched);
        continue;
      }
      auto& [cands, qualifier] = *found;
      auto pkg = narrow_by_package(cands, qualifier, import_lists(n.cells));
      // Servers get no second try by host as clients do: when package evidence settles nothing,
      // the server is left without edges.
      if (pkg.outcome == PackageNarrowing::Unresolved) {
        ++unmatched;
        continue;
      }
      // NotAmbiguous leaves `chosen` empty, so the full candidate list has to be used in that
      // case.
      bool all = pkg.outcome == PackageNarrowing::NotAmbiguous;
      ++impls;
      server_matches.push_back({n.id, r.repo, n.confidence, all ? "server_all" : "server_narrowed",
                                all ? cands : pkg.chosen});
    }
  }
  // Servers are matched first so a call site takes the copy of its contract a server's
  // repository holds.
  std::unordered_map<std::string, std::set<RepoId>> contract_servers;
  // Filled from all matches before any copy is chosen, because the ranking in ContractCopies needs
  // the complete set of serving repositories. Choosing within the matching loop would make the
  // result depend on which server came first.
  for (const ServerMatch& m : server_matches)
    for (const ServiceEntry* e : m.services)
      if (auto k = ContractCopies::copy_key(*e)) contract_servers[*k].insert(m.server_repo);
  const ContractCopies copies(std::move(contract_servers), g.repos);
  std::vector<ServerEdge> server_edges;
  for (const ServerMatch& m : server_matches)
    for (const ServiceEntry* e : copies.collapse(m.services)) {
      matched_services.insert(e->node);
      server_edges.push_back({e->node, m.server, m.server_repo, weaker(m.confidence, e->confidence), m.rule});
    }
  std::vector<Edge> client_edges;
  // Clients whose service no repository of the build declares, by repository in input order: a
  // build that leaves the proto files' repository out links no client, and says so.
  std::vector<uint64_t> undeclared(g.repos.size(), 0);
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty() || r.nav.qnames.empty()) continue;
    for (uint32_t at : nodes_of_kind(kinds, ri, NodeKind::GRPC_CLIENT)) {
      const Node& n = r.nodes[at];
      const std::string* q = qname_of(r, n.id);
      if (!q) continue;
      std::string_view base = code_domain::split_host_suffix(*q).base;
      if (!base.starts_with("grpc_client:")) continue;
      ++clients;
      auto keys = grpc_lookup_keys(base.substr(12));
      auto found = find_candidates(keys, index, spelled, node_spellings(n));
      if (!found) {
        // A missing service is counted for the client's repository, so the report can say where
        // the unlinked clients are.
        ++(standard(keys) ? standard_clients : undeclared[ri]);
        continue;
      }
      auto& [cands, qualifier] = *found;
      auto pkg = narrow_by_package(cands, qualifier, import_lists(n.cells));
      std::vector<const ServiceEntry*> chosen;
      std::string_view rule;
      // Several services of one package may remain here. If the hosts do not separate them, the
      // client is linked to all of them, copies aside.
      if (pkg.outcome == PackageNarrowing::NotAmbiguous) {
        rule = narrow_by_host(n.id, cands) ? "host" : "all";
        if (rule == "host") ++by_host;
        chosen = cands;
      } else if (pkg.outcome == PackageNarrowing::Narrowed) {
        ++by_package;
        rule = "narrowed";
        chosen = pkg.chosen;
      } else {
        // Package evidence failed, so the hosts must do the work, and they must leave one service
        // or one package. With candidates in packages a, a and b, hosts that leave both services
        // of a are accepted, while hosts that leave one of a and one of b drop the client.
        bool narrowed = narrow_by_host(n.id, cands);
        bool one_package = std::all_of(cands.begin(), cands.end(), [&](const ServiceEntry* e) {
          return e->package_cell.package == cands[0]->package_cell.package;
        });
        if (narrowed && (cands.size() <= 1 || one_package)) {
          ++by_host;
          rule = "host";
          chosen = cands;
        } else {
          ++dropped;
          continue;
        }
      }
      // Copies are cut after narrowing, so a copy that the evidence ruled out cannot stand in for
      // the contract.
      for (const ServiceEntry* e : copies.collapse(chosen))
        client_edges.push_back(Edge{n.id, e->node, EdgeCategory::GRPC_CALLS,
                                    weaker(n.confidence, e->confidence), {}}
                                   .with_cell(rules.cell(rule)));
    }
  }
  if (services || clients)
    fmt::print(stderr,
               "[grpc-index] {} services ({} qualified, {} bare) -> {} edges, {} dropped ambiguous, {} narrowed "
               "by package evidence, {} narrowed by host\n",
               services, qualified, services - qualified, client_edges.size(), dropped, by_package, by_host);
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    if (!undeclared[ri]) continue;
    RepoId repo = g.repos[ri].repo;
    auto rc = std::find_if(ctx.repos.begin(), ctx.repos.end(), [&](const RepoContext& c) { return c.repo == repo; });
    // Falls back to a label made from the repository id, such as "repo3", when the context has no
    // entry or no root text for it.
    std::string label = rc != ctx.repos.end() && !rc->root_text.empty() ? rc->root_text : fmt::format("repo{}", repo);
    fmt::print(stderr, "[grpc-index] {} clients name services no repository declares (repo={})\n", undeclared[ri],
               label);
  }
  // Services some client reaches: a service only servers name is called by no stub of the build.
  std::unordered_set<NodeId> called;
  // Collected before the edges are moved into the graph in the next loop.
  for (const Edge& e : client_edges) called.insert(e.to);
  for (Edge& e : client_edges) g.cross_edges.push_back(std::move(e));

  // Printed before widely served services are removed, so these numbers include servers whose
  // edges are dropped further down.
  if (!servers_seen.empty())
    fmt::print(stderr, "[grpc-server] {} impls matched ({} services, {} unmatched)\n", impls,
               matched_services.size(), unmatched);
  if (standard_services)
    fmt::print(stderr,
               "[grpc-index] {} standard services (health checking, reflection) name no server: {} clients and {} "
               "servers of them left unpaired\n",
               standard_services, standard_clients, standard_servers);
  // A service of any other package that many serve and no stub of the build calls: its server
  // edges would link the vendoring repository to every server, so a service served in two or
  // more repositories that no client reaches pairs nothing. One repository's own servers keep
  // their edges.
  std::unordered_map<NodeId, std::set<RepoId>> server_repos;
  // A set of repositories, so several servers within one repository count once and do not make a
  // service widely served.
  for (const ServerEdge& e : server_edges) server_repos[e.service].insert(e.server_repo);
  std::set<NodeId> widely_served;
  // Served in repositories 1 and 2 with no client, a service loses its server edges; a single
  // client edge to it is enough to keep them.
  for (const auto& [service, repos] : server_repos)
    if (repos.size() >= 2 && !called.contains(service)) widely_served.insert(service);
  if (!widely_served.empty()) {
    size_t before = server_edges.size();
    std::erase_if(server_edges, [&](const ServerEdge& e) { return widely_served.contains(e.service); });
    fmt::print(stderr,
               "[grpc-server] {} services served in several repositories and called by none left unpaired ({} "
               "server edges)\n",
               widely_served.size(), before - server_edges.size());
  }
  for (const ServerEdge& e : server_edges)
    g.cross_edges.push_back(
        Edge{e.service, e.server, EdgeCategory::HANDLED_BY, e.confidence, {}}.with_cell(rules.cell(e.rule)));
  rules.report();
}

}  // namespace vesk::graph::resolvers
