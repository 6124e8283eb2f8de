// The endpoint fold: client endpoint paths completed from constants and their URLs, hosts
// captured, renamed nodes rewired, then the external-host marks.
#include "build/endpoint_fold.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "build/cell_object.hpp"
#include "build/grafts.hpp"
#include "build/owner_qualify.hpp"

#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::engine::build {
namespace {

namespace services = parsers::code::extractors::services;
using grafts::cell_key;
using grafts::set_cell_key;

std::optional<std::string> string_key(const grafts::CellObject& o, std::string_view key) {
  const auto* v = cell_key(o, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The only ENDPOINT_HIT cell of a client endpoint, or null.
graph::Cell* only_hit(graph::Node& n) {
  graph::Cell* only = nullptr;
  size_t hits = 0;
  for (auto& cell : n.cells)
    if (cell.kind == graph::CellType::ENDPOINT_HIT) {
      only = &cell;
      ++hits;
    }
  return hits == 1 && only->payload.kind == graph::PayloadKind::Json ? only : nullptr;
}

void add_own_domain(grafts::OwnDomainSet& own, std::string_view host) {
  std::string h = grafts::normalize_host(host);
  if (h.empty() || h.find("${") != std::string::npos) return;
  own.insert(grafts::registrable_domain(h));
}

}  // namespace

namespace {

// One planned rewrite of an endpoint node (or a placeholder when it is left alone).
struct Rewrite {
  size_t index = 0;  // in the record's nodes
  bool placeholder = true;
  graph::NodeId id = 0;
  std::string qname = {}, display = {}, payload = {};
  std::optional<graph::Confidence> confidence = {};  // none: kept
  bool folded = false, captured = false;
  std::optional<std::string> prefix = {};  // applied
  bool base_prefix = false;           // from the project's client base, not a wrapper
};

// The base a path without a host takes: its wrapper method's, else (Dart files) its project
// client's. Gives (path, its source text, sources, base flag).
struct PrefixRecord {
  std::string path, from;
  std::vector<std::string> sources;
  bool base = false;
};
std::optional<PrefixRecord> prefix_record(const grafts::CellObject& hit, std::string_view old_path,
                                          const grafts::EndpointBaseFold& bases) {
  auto file = string_key(hit, "file");
  grafts::OwnerKey owner;
  if (file)
    if (auto o = grafts::owner_of(bases.owners, *file)) owner = std::string(*o);
  auto cls = string_key(hit, "wrapper_of"), method = string_key(hit, "wrapper");
  if (!bases.builder_bases.empty() && cls && method) {
    auto it = bases.builder_bases.find({*cls, *method, owner});
    if (it == bases.builder_bases.end())
      if (auto only = bases.builder_owners.find({*cls, *method});
          only != bases.builder_owners.end() && only->second.size() == 1)
        it = bases.builder_bases.find({*cls, *method, *only->second.begin()});
    if (it != bases.builder_bases.end() && it->second.path)
      return PrefixRecord{*it->second.path, it->second.key, it->second.sources, false};
  }
  if (!bases.client_bases.empty() && old_path.starts_with("/") && file && file->size() >= 5 &&
      file->ends_with(".dart"))
    if (auto it = bases.client_bases.find(owner); it != bases.client_bases.end())
      return PrefixRecord{it->second.path, it->second.expr, it->second.sources, true};
  return std::nullopt;
}

std::optional<Rewrite> plan_rewrite(const graph::FileParse& f, size_t index,
                                    const services::ConstTable& t, graph::RepoId repo,
                                    const grafts::EndpointBaseFold& bases) {
  const graph::Node& n = f.nodes[index];
  const std::string* qname = graph::qname_of(f.nav, n.id);
  if (!qname || !qname->starts_with("endpoint:")) return std::nullopt;
  std::string_view rest = std::string_view(*qname).substr(9);
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string method(rest.substr(0, colon)), old_path(rest.substr(colon + 1));
  const graph::Cell* only = nullptr;
  size_t hits = 0;
  for (const auto& c : n.cells)
    if (c.kind == graph::CellType::ENDPOINT_HIT) {
      only = &c;
      ++hits;
    }
  if (hits != 1 || only->payload.kind != graph::PayloadKind::Json) return std::nullopt;
  auto hit = grafts::parse_cell_object(only->payload.data);
  if (!hit) return std::nullopt;
  auto tmpl = string_key(*hit, "template");
  std::optional<std::string> folded_text;
  std::vector<std::string> pinned;
  std::string url;
  if (tmpl && (folded_text = services::fold_template_prefix(*tmpl, t))) {
    url = *folded_text;
    pinned = services::pinned_names_in_template(t, *tmpl);
  } else if (auto raw = string_key(*hit, "raw")) {
    url = *raw;
  } else {
    url = old_path;
  }
  auto parts = code_domain::split_url(url);
  if (parts.host && !parts.path) parts.path = "/";
  bool has_host_key = string_key(*hit, "host").has_value();
  std::string new_path;
  std::optional<PrefixRecord> prefix;
  bool prefix_applied = false;
  if (has_host_key || parts.host) {
    // A call that names its host takes no base.
    if (!parts.path) return std::nullopt;
    new_path = *parts.path;
  } else {
    prefix = prefix_record(*hit, old_path, bases);
    std::string to_prefix;
    if (parts.path)
      to_prefix = *parts.path;
    else if (prefix && old_path.starts_with("/"))
      to_prefix = old_path;
    else
      return std::nullopt;
    if (!prefix || to_prefix == prefix->path || to_prefix.starts_with(prefix->path + "/")) {
      new_path = to_prefix;
    } else {
      new_path = prefix->path + to_prefix;
      prefix_applied = true;
    }
  }
  std::optional<std::string> captured;
  if (parts.host && parts.host->find("${") == std::string::npos && !has_host_key) captured = parts.host;
  if (new_path == old_path && !captured) return std::nullopt;
  // Host alternatives: every candidate value of a leading constant, when the fold used the first.
  std::vector<std::string> hosts;
  if (tmpl && folded_text && tmpl->starts_with("${")) {
    size_t close = services::placeholder_end(*tmpl, 0);
    if (close != std::string::npos) {
      for (const auto& v : services::lookup_constant_ref(t, std::string_view(*tmpl).substr(2, close - 2))) {
        auto h = code_domain::split_url(v).host;
        std::string text = h && h->find("${") == std::string::npos ? *h : std::string();
        if (std::find(hosts.begin(), hosts.end(), text) == hosts.end()) hosts.push_back(text);
      }
      if (hosts.size() < 2 || hosts.front() != captured.value_or("")) hosts.clear();
    }
  }
  if (new_path != old_path) {
    set_cell_key(*hit, "path", new_path);
    set_cell_key(*hit, "folded_from", old_path);
  }
  if (captured) set_cell_key(*hit, "host", *captured);
  if (!hosts.empty()) set_cell_key(*hit, "hosts", hosts);
  if (prefix_applied) {
    set_cell_key(*hit, "prefix", prefix->path);
    set_cell_key(*hit, "prefix_from", prefix->from);
    for (const auto& s : prefix->sources)
      if (std::find(pinned.begin(), pinned.end(), s) == pinned.end()) pinned.push_back(s);
  }
  if (!pinned.empty()) {
    std::string joined;
    for (const auto& p : pinned) joined += (joined.empty() ? "" : ",") + p;
    set_cell_key(*hit, "overlay", "const:" + joined);
  }
  Rewrite r;
  r.index = index;
  r.placeholder = false;
  r.qname = code_domain::endpoint_qname(method, new_path);
  r.id = new_path != old_path ? graph::node_id("code", repo, graph::NodeKind::ENDPOINT, r.qname) : n.id;
  r.display = method + " " + new_path;
  r.payload = grafts::write_cell_object(*hit);
  if (!pinned.empty())
    r.confidence = graph::Confidence::Weak;
  else if (prefix_applied)
    r.confidence = graph::Confidence::Medium;
  r.folded = new_path != old_path;
  r.captured = captured.has_value();
  if (prefix_applied) {
    r.prefix = prefix->path;
    r.base_prefix = prefix->base;
  }
  return r;
}

// Applies the rewrites of one old id; false when the file's edges make it ambiguous.
bool apply_rewrites(graph::FileParse& f, graph::NodeId g, const std::vector<Rewrite>& rs,
                    EndpointFoldCounts& c) {
  std::vector<graph::NodeId> ids;
  for (const auto& r : rs) ids.push_back(r.placeholder ? g : r.id);
  bool same = std::all_of(ids.begin(), ids.end(), [&](graph::NodeId i) { return i == ids.front(); });
  if (same) {
    if (ids.front() != g)
      for (auto& e : f.edges) {
        if (e.from == g) e.from = ids.front();
        if (e.to == g) e.to = ids.front();
      }
  } else {
    if (std::any_of(f.edges.begin(), f.edges.end(), [&](const graph::Edge& e) { return e.from == g; }))
      return false;
    std::vector<graph::Edge*> into;
    for (auto& e : f.edges)
      if (e.to == g) into.push_back(&e);
    if (into.size() != rs.size()) return false;
    for (size_t i = 0; i < into.size(); ++i) into[i]->to = ids[i];
  }
  std::optional<graph::NodeId> parent;
  if (auto p = f.nav.parents.find(g); p != f.nav.parents.end()) parent = p->second;
  const Rewrite* first = nullptr;
  for (const auto& r : rs)
    if (!r.placeholder) {
      first = &r;
      break;
    }
  if (std::find(ids.begin(), ids.end(), g) == ids.end()) grafts::rename_node(f.nav, g, first->id);
  for (const auto& r : rs) {
    if (r.placeholder) continue;
    f.nav.names[r.id] = r.display;
    f.nav.qnames[r.id] = r.qname;
    f.nav.kinds[r.id] = graph::NodeKind::ENDPOINT;
    if (parent && !f.nav.parents.contains(r.id)) {
      f.nav.parents[r.id] = *parent;
      f.nav.children[*parent].push_back(r.id);
    }
    if (r.index < f.nodes.size()) {
      graph::Node& n = f.nodes[r.index];
      n.id = r.id;
      if (r.confidence) n.confidence = *r.confidence;
      for (auto& cell : n.cells)
        if (cell.kind == graph::CellType::ENDPOINT_HIT) cell.payload.data = r.payload;
    }
    c.folded += r.folded;
    c.captured += r.captured;
    if (r.prefix) {
      ++(r.base_prefix ? c.base : c.wrapper);
      c.prefixes.insert(*r.prefix);
    }
  }
  return true;
}

}  // namespace

void grafts::rename_node(graph::CodeNav& nav, graph::NodeId from, graph::NodeId to) {
  auto move = [&](auto& map) {
    if (auto it = map.find(from); it != map.end()) {
      auto value = std::move(it->second);
      map.erase(it);
      map[to] = std::move(value);
    }
  };
  move(nav.names);
  move(nav.qnames);
  move(nav.kinds);
  move(nav.children);
  if (auto p = nav.parents.find(from); p != nav.parents.end()) {
    graph::NodeId parent = p->second;
    nav.parents.erase(p);
    nav.parents[to] = parent;
    for (auto& child : nav.children[parent])
      if (child == from) child = to;
  }
  for (auto& [child, parent] : nav.parents)
    if (parent == from) parent = to;
}

EndpointFoldCounts fold_prefix_and_host(graph::FileParse& f, const services::ConstTable& t,
                                        graph::RepoId repo, const grafts::EndpointBaseFold& bases) {
  EndpointFoldCounts c;
  std::vector<graph::NodeId> order;
  std::unordered_map<graph::NodeId, std::vector<Rewrite>> planned;
  for (size_t i = 0; i < f.nodes.size(); ++i) {
    const graph::Node& n = f.nodes[i];
    if (graph::kind_of(f.nav, n.id) != graph::NodeKind::ENDPOINT) continue;
    for (const auto& cell : n.cells)
      if (cell.kind == graph::CellType::ENDPOINT_HIT && cell.payload.kind == graph::PayloadKind::Json) {
        auto o = grafts::parse_cell_object(cell.payload.data);
        if (o && string_key(*o, "host")) {
          ++c.preset;
          break;
        }
      }
    auto [it, fresh] = planned.try_emplace(n.id);
    if (fresh) order.push_back(n.id);
    if (auto r = plan_rewrite(f, i, t, repo, bases))
      it->second.push_back(std::move(*r));
    else
      it->second.push_back(Rewrite{i});
  }
  for (graph::NodeId g : order) {
    const auto& rs = planned[g];
    if (std::all_of(rs.begin(), rs.end(), [](const Rewrite& r) { return r.placeholder; })) continue;
    apply_rewrites(f, g, rs, c);
  }
  return c;
}

namespace {
constexpr size_t kFoldSlice = 64;
}  // namespace

// Each record's endpoints fold on their own, so slices of records run on the pool; the
// counts are added up in slice order.
EndpointFoldCounts fold_endpoint_templates(rpc_needles::LanguageGroups& groups,
                                           const services::ConstTable& t, graph::RepoId repo,
                                           const grafts::EndpointBaseFold& bases) {
  const std::vector<graph::FileParse*> records = record_list(groups);
  std::vector<EndpointFoldCounts> parts(slice_count(records.size(), kFoldSlice));
  auto add = [](EndpointFoldCounts& c, EndpointFoldCounts&& one) {
    c.folded += one.folded;
    c.captured += one.captured;
    c.preset += one.preset;
    c.wrapper += one.wrapper;
    c.base += one.base;
    c.prefixes.merge(one.prefixes);
  };
  for_slices(records.size(), kFoldSlice, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
      add(parts[first / kFoldSlice], fold_prefix_and_host(*records[i], t, repo, bases));
  });
  EndpointFoldCounts c;
  for (auto& part : parts) add(c, std::move(part));
  return c;
}

std::optional<std::string> endpoint_prefix_line(const EndpointFoldCounts& c, std::string_view repo) {
  if (c.wrapper + c.base == 0) return std::nullopt;
  std::string joined;
  for (const auto& p : c.prefixes) joined += (joined.empty() ? "" : ",") + p;
  return fmt::format("[endpoint-prefix] prefixed {} endpoint paths (wrapper={} base={}) prefixes={} repo={}",
                     c.wrapper + c.base, c.wrapper, c.base, joined, repo);
}

ExternalCounts mark_external_hosts(rpc_needles::LanguageGroups& groups,
                                   const services::ConstTable* t) {
  // The repository's own sites: hosts of URL-valued constants and hosts a fold brought in.
  grafts::OwnDomainSet own;
  if (t)
    for (const auto& [name, value] : t->values)
      if (value.find("://") != std::string::npos)
        if (auto host = code_domain::split_url(value).host) add_own_domain(own, *host);
  // Both walks over the records go in slices on the pool: the first only reads (a set per
  // slice, joined after), the second writes each record from its own job.
  const std::vector<graph::FileParse*> records = record_list(groups);
  std::vector<grafts::OwnDomainSet> found(slice_count(records.size(), kFoldSlice));
  for_slices(records.size(), kFoldSlice, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
      for (auto& n : records[i]->nodes) {
        if (graph::kind_of(records[i]->nav, n.id) != graph::NodeKind::ENDPOINT) continue;
        graph::Cell* only = only_hit(n);
        if (!only) continue;
        auto hit = grafts::parse_cell_object(only->payload.data);
        if (!hit || !cell_key(*hit, "folded_from")) continue;
        if (auto host = string_key(*hit, "host")) add_own_domain(found[first / kFoldSlice], *host);
      }
  });
  for (auto& part : found) own.merge(part);
  ExternalCounts c;
  c.configured = own.size();
  std::vector<uint64_t> external(found.size(), 0);
  for_slices(records.size(), kFoldSlice, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      graph::FileParse& f = *records[i];
      for (auto& mark : grafts::mark_external_endpoints(f, own)) {
        if (mark.node >= f.nodes.size() || mark.cell >= f.nodes[mark.node].cells.size()) continue;
        f.nodes[mark.node].cells[mark.cell].payload.data = std::move(mark.payload);
        ++external[first / kFoldSlice];
      }
    }
  });
  for (uint64_t n : external) c.external += n;
  return c;
}

std::optional<std::string> endpoint_external_line(const ExternalCounts& c, std::string_view repo) {
  if (c.external == 0) return std::nullopt;
  return fmt::format(
      "[endpoint-external] {} client endpoint sites name a public host outside the repo's "
      "configuration (configured sites={}) repo={}",
      c.external, c.configured, repo);
}

std::optional<std::string> endpoint_host_line(const EndpointFoldCounts& c, std::string_view repo) {
  if (c.preset + c.captured == 0) return std::nullopt;
  return fmt::format("[endpoint-host] {} client endpoints carry an authority (preset={}, captured={}) repo={}",
                     c.preset + c.captured, c.preset, c.captured, repo);
}

std::optional<std::string> endpoint_fold_line(const EndpointFoldCounts& c, std::string_view repo) {
  if (c.folded + c.captured == 0) return std::nullopt;
  return fmt::format("[endpoint-fold] folded {} endpoint paths, captured {} hosts repo={}", c.folded,
                     c.captured, repo);
}

}  // namespace vesk::engine::build
