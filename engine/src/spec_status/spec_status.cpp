// Specification status: declared operations and served routes collected in one pass, the
// operation-to-route links the contract-link pass drew, and the rows, counts and services.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/engine/spec_status.hpp"
#include "vesk/engine/trace.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::spec_status {
namespace {

using graph::NodeId;
using graph::NodeKind;

// Built by declared_op with the method in upper case. The feature is never empty: when neither the
// cell nor the file yields one it holds "(unplaced)", so it can key the per-feature counts
// directly.
struct DeclaredOp {
  std::string feature, method, path, source;
  NodeId id = 0;
};
struct ServedRoute {
  std::string method, path;
  NodeId id = 0;
  graph::RepoId repo = 0;
};
// The route field is a position in the routes vector of spec_status, not a node id. The pairing
// stays unset when the edge carries no recognised contract-link evidence; the link counts all the
// same.
struct ContractLink {
  size_t route = 0;
  std::optional<std::string> pairing;
  graph::Confidence confidence = graph::Confidence::Strong;
};

// Gathers the distinct methods in cell order and joins them with commas. Cells holding " get ",
// {"method":"POST"} and "GET" give "GET,POST", because trimming and upper-casing come before the
// duplicate check. When no cell yields a method the result is "ANY".
std::string route_methods_text(std::span<const graph::Cell> cells) {
  std::vector<std::string> seen;
  for (const graph::Cell& c : cells) {
    if (c.kind != graph::CellType::ROUTE_METHOD || c.payload.kind == graph::PayloadKind::Bytes) continue;
    std::string m;
    if (c.payload.kind == graph::PayloadKind::Json) {
      // With exceptions switched off, malformed JSON comes back as a discarded value, so one bad
      // cell is skipped and the remaining cells still count.
      auto j = nlohmann::json::parse(c.payload.data.view(), nullptr, false);
      if (j.is_discarded() || !j.is_object()) continue;
      auto it = j.find("method");
      if (it == j.end() || !it->is_string()) continue;
      m = it->get<std::string>();
    } else {
      m = std::string(text::trim(c.payload.data.view()));
    }
    m = text::ascii_uppered(m);
    if (!m.empty() && std::find(seen.begin(), seen.end(), m) == seen.end()) seen.push_back(std::move(m));
  }
  return seen.empty() ? "ANY" : text::join(seen, ",");
}

// Turns a documentation node into a declared operation, or returns nothing when it is some other
// kind of section. The decision rests on the first JSON ORIGIN cell alone; later ones are not
// consulted.
std::optional<DeclaredOp> declared_op(const answers::AnswerGraph& a, const graph::Node& n) {
  const graph::Cell* origin = nullptr;
  for (const graph::Cell& c : n.cells)
    if (c.kind == graph::CellType::ORIGIN && c.payload.kind == graph::PayloadKind::Json) {
      origin = &c;
      break;
    }
  // The substring test is a cheap filter that spares most of the work for sections with no
  // contract mark. It can match the word in any member, so the provenance member is still compared
  // after parsing.
  if (!origin || origin->payload.data.view().find("\"contract\"") == std::string_view::npos) return std::nullopt;
  auto j = nlohmann::json::parse(origin->payload.data.view(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto text_member = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto prov = text_member("provenance");
  auto source = text_member("source");
  auto method = text_member("method");
  auto path = text_member("path");
  // An empty optional is unequal to any string, so a missing provenance or source is refused here
  // together with a wrong one. Only method and path need their own presence test.
  if (prov != "contract" || (source != "openapi" && source != "feature_yaml") || !method || !path)
    return std::nullopt;
  const std::string upper = text::ascii_uppered(*method);
  // The comparison uses the upper-cased method, so "get" passes as GET, while a name outside this
  // list, such as CONNECT, makes the whole section count as no operation.
  constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "TRACE", "DELETE", "OPTIONS"};
  if (std::find(std::begin(kMethods), std::end(kMethods), upper) == std::end(kMethods)) return std::nullopt;
  DeclaredOp op{{}, upper, *path, *source, n.id};
  // The feature is taken from the cell's own non-empty member first, then from the name of the
  // file that holds the node, and last from the placeholder.
  if (auto f = text_member("feature"); f && !f->empty()) {
    op.feature = *f;
  } else if (auto file = answers::file_of(a, n.id); file) {
    op.feature = feature_from_file(*file).value_or("(unplaced)");
  } else {
    op.feature = "(unplaced)";
  }
  return op;
}

// Understands two name shapes once the host suffix is split off. "route:/users" gives the path
// "/users" with methods read from the cells; "get /users" gives GET and "/users" from the name
// itself. Any other name keeps its whole base as the path, with method "ANY".
ServedRoute served_route(std::string_view qname, const graph::Node& n, graph::RepoId repo) {
  std::string_view base = code_domain::split_host_suffix(qname).base;
  ServedRoute r{"ANY", std::string(base), n.id, repo};
  if (base.starts_with("route:")) {
    r.path = std::string(base.substr(6));
    r.method = route_methods_text(n.cells);
  } else if (size_t blank = base.find(' '); blank != std::string_view::npos && blank + 1 < base.size() &&
                                            base[blank + 1] == '/') {
    r.method = text::ascii_uppered(base.substr(0, blank));
    r.path = std::string(base.substr(blank + 1));
  }
  return r;
}

// Any status other than the two named ranks last, which places "undeclared" rows behind the
// others.
int status_rank(std::string_view s) { return s == "implemented" ? 0 : s == "declared_missing" ? 1 : 2; }

// Orders rows with a feature ahead of those without, then by feature, status, path, method, route
// id and declaration id. A missing route or declaration compares as id 0. The two ids separate
// rows that show the same operation linked to several routes.
bool row_less(const SpecRow& x, const SpecRow& y) {
  if (x.feature.has_value() != y.feature.has_value()) return x.feature.has_value();
  if (x.feature && *x.feature != *y.feature) return *x.feature < *y.feature;
  if (status_rank(x.status) != status_rank(y.status)) return status_rank(x.status) < status_rank(y.status);
  if (x.path != y.path) return x.path < y.path;
  if (x.method != y.method) return x.method < y.method;
  const NodeId xr = x.route ? x.route->id : 0, yr = y.route ? y.route->id : 0;
  if (xr != yr) return xr < yr;
  return (x.decl ? x.decl->id : 0) < (y.decl ? y.decl->id : 0);
}

}  // namespace

// Takes the file name without its last extension: "specs/billing.v2.yaml" gives "billing.v2". A
// leading dot is not an extension, so ".yaml" stays whole, and a path ending in a slash gives
// nothing.
std::optional<std::string> feature_from_file(std::string_view file) {
  const size_t slash = file.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// Collects nodes first, then links, then locations, and builds rows last, since each stage indexes
// the vectors of the one before. The feature filter narrows the rows and the per-feature counts;
// governed services and the ungoverned count are still worked out over all operations and routes.
SpecStatus spec_status(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                       const std::optional<std::string>& feature) {
  const code_domain::ServiceKeying keying = code_domain::service_keying(a.graph);
  std::vector<ServedRoute> routes;
  std::vector<DeclaredOp> ops;
  std::unordered_set<NodeId> taken;
  for (const graph::RepoGraph& r : a.graph.repos)
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end()) continue;
      if (k->second == NodeKind::ROUTE) {
        auto q = r.nav.qnames.find(n.id);
        // The insert stands last in the condition on purpose: a node refused by the earlier tests
        // is not marked as taken, so a copy of the same id in another repo can still be accepted.
        if (q == r.nav.qnames.end() || graph::nav::has_nav_route_origin(n.cells) || !taken.insert(n.id).second)
          continue;
        routes.push_back(served_route(q->second, n, r.repo));
      } else if (k->second == NodeKind::DOC_SECTION) {
        // Membership is only tested here and recorded after declared_op succeeds, so a copy
        // without a usable contract cell does not block a later copy that has one.
        if (taken.contains(n.id)) continue;
        if (auto op = declared_op(a, n)) {
          taken.insert(n.id);
          ops.push_back(std::move(*op));
        }
      }
    }
  // These maps turn the node ids found on edges into vector positions. Neither vector may be
  // reordered after this, because the links and handlers are stored by position.
  std::unordered_map<NodeId, size_t> op_at, route_at;
  for (size_t i = 0; i < ops.size(); ++i) op_at.emplace(ops[i].id, i);
  for (size_t i = 0; i < routes.size(); ++i) route_at.emplace(routes[i].id, i);
  std::vector<std::vector<ContractLink>> links(ops.size());
  std::vector<std::optional<NodeId>> handler(routes.size());
  graph::for_each_edge(a.graph, [&](const graph::Edge& e) {
    if (e.category == graph::EdgeCategory::DOCUMENTS) {
      auto o = op_at.find(e.from);
      auto t = route_at.find(e.to);
      if (o == op_at.end() || t == route_at.end()) return;
      auto& list = links[o->second];
      // Several edges from one operation to one route become a single link. The first edge visited
      // sets its confidence and pairing.
      if (std::any_of(list.begin(), list.end(), [&](const ContractLink& l) { return l.route == t->second; })) return;
      ContractLink l{t->second, std::nullopt, e.confidence};
      if (auto ev = code_domain::evidence_of(e.cells);
          ev && ev->emitter == "pass:contract_link" && (ev->rule == "exact" || ev->rule == "prefix"))
        l.pairing = ev->rule;
      list.push_back(std::move(l));
    } else if (e.category == graph::EdgeCategory::HANDLED_BY) {
      auto t = route_at.find(e.from);
      // The first handler edge visited wins; further handlers of the same route are ignored.
      if (t != route_at.end() && !handler[t->second]) handler[t->second] = e.to;
    }
  });
  struct Located {
    answers::LocatedNode route;
    std::optional<answers::LocatedNode> handler;
    std::optional<std::string> service;
  };
  std::vector<Located> located;
  for (size_t i = 0; i < routes.size(); ++i) {
    Located l{answers::node_label(a, routes[i].id), std::nullopt, std::nullopt};
    if (handler[i]) l.handler = answers::node_label(a, *handler[i]);
    // The handler's file decides the service when it is known, and the route's own file is the
    // fallback. With neither, a service can still be named under per-repo keying, where an empty
    // path is passed along with the repo.
    std::optional<std::string> file = l.handler && l.handler->file ? l.handler->file : l.route.file;
    if (file) l.service = code_domain::service_label(*file, routes[i].repo, keying, labels);
    else if (keying.rule == code_domain::ServiceKeying::Rule::per_repo)
      l.service = code_domain::service_label("", routes[i].repo, keying, labels);
    located.push_back(std::move(l));
  }
  SpecStatus out;
  std::vector<bool> implemented(routes.size(), false);
  // A service is governed as soon as one of its routes has a contract link. The set is filled
  // before the feature filter applies, so asking for one feature does not turn other features'
  // services into ungoverned ones.
  std::set<std::string> governed;
  for (const auto& list : links)
    for (const ContractLink& l : list) {
      implemented[l.route] = true;
      if (located[l.route].service) governed.insert(*located[l.route].service);
    }
  for (size_t i = 0; i < ops.size(); ++i) {
    const DeclaredOp& op = ops[i];
    if (feature && op.feature != *feature) continue;
    FeatureCounts& counts = out.by_feature[op.feature];
    ++counts.declared;
    const answers::LocatedNode decl = answers::node_label(a, op.id);
    // Starts as a missing declaration; the linked case below copies it once per route and fills in
    // the rest.
    SpecRow base{op.feature, op.source, op.method, op.path, "declared_missing", std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, decl};
    if (links[i].empty()) {
      ++counts.declared_missing;
      out.rows.push_back(std::move(base));
      continue;
    }
    ++counts.implemented;
    // An operation linked to two routes yields two rows, yet the implemented count above rises by
    // one. Counts are per operation, rows per link.
    for (const ContractLink& l : links[i]) {
      SpecRow row = base;
      row.status = "implemented";
      row.confidence = std::string(graph::confidence_name(l.confidence));
      row.pairing = l.pairing;
      row.route = located[l.route].route;
      row.handler = located[l.route].handler;
      out.rows.push_back(std::move(row));
    }
  }
  for (size_t i = 0; i < routes.size(); ++i) {
    if (implemented[i]) continue;
    // An unlinked route is "undeclared" only inside a governed service; elsewhere, or with no
    // service at all, it just raises the ungoverned count. Undeclared rows belong to no feature,
    // so a feature filter leaves them out without counting them as ungoverned.
    if (located[i].service && governed.contains(*located[i].service)) {
      if (!feature)
        out.rows.push_back({std::nullopt, std::nullopt, routes[i].method, routes[i].path, "undeclared", std::nullopt,
                            std::nullopt, located[i].route, located[i].handler, std::nullopt});
    } else {
      ++out.ungoverned_routes;
    }
  }
  std::stable_sort(out.rows.begin(), out.rows.end(), row_less);
  out.governed_services.assign(governed.begin(), governed.end());
  std::fprintf(stderr, "[sdd] spec_status %s\n", summary_text(out).c_str());
  return out;
}

// Declared, implemented and missing totals come from the per-feature counts, while undeclared is
// counted from the rows. Under a feature filter undeclared is therefore 0.
std::string summary_text(const SpecStatus& s) {
  uint64_t declared = 0, implemented = 0, missing = 0, undeclared = 0;
  for (const auto& [f, c] : s.by_feature) declared += c.declared, implemented += c.implemented, missing += c.declared_missing;
  for (const SpecRow& r : s.rows) undeclared += r.status == "undeclared";
  return "features=" + std::to_string(s.by_feature.size()) + " declared=" + std::to_string(declared) +
         " implemented=" + std::to_string(implemented) + " declared_missing=" + std::to_string(missing) +
         " undeclared=" + std::to_string(undeclared) + " ungoverned=" + std::to_string(s.ungoverned_routes);
}

std::string spec_status_json(const SpecStatus& s) {
  json::Writer w;
  // Writes the key even when there is no node, with null as its value, so each row has the same
  // three location keys. The cast gives both arms of the conditional the type void.
  auto located = [&](std::string_view key, const std::optional<answers::LocatedNode>& n) {
    w.key(key);
    n ? trace::write_located(w, *n) : (void)w.null();
  };
  w.begin_object().key("rows").begin_array();
  for (const SpecRow& r : s.rows) {
    w.begin_object();
    json::optional_field(w, "feature", r.feature);
    json::optional_field(w, "source", r.source);
    w.field("method", r.method).field("path", r.path).field("status", r.status);
    json::optional_field(w, "confidence", r.confidence);
    json::optional_field(w, "pairing", r.pairing);
    located("route", r.route);
    located("handler", r.handler);
    located("decl", r.decl);
    w.end_object();
  }
  w.end_array().key("by_feature").begin_object();
  for (const auto& [f, c] : s.by_feature)
    w.key(f).begin_object().field("declared", c.declared).field("implemented", c.implemented)
        .field("declared_missing", c.declared_missing).end_object();
  w.end_object();
  json::strings_field(w, "governed_services", s.governed_services);
  w.field("ungoverned_routes", s.ungoverned_routes).end_object();
  return w.take();
}

}  // namespace vesk::engine::spec_status
