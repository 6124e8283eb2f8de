// The finish step: moves the accumulator into the FileParse, runs the intra-file binding
// phases in their fixed order and mints one client ENDPOINT record per kept HTTP call.
#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace vesk::parsers::code::typescript {

using graph::NodeKind;

namespace {

std::string hit_json(const HttpCallCandidate& h, const std::string* wrapper_type) {
  json::Writer w;
  w.begin_object();
  w.field("method", h.method);
  w.field("path", h.path);
  w.field("file", h.file);
  w.field("line", h.line);
  w.field("col", h.col);
  w.field("confidence", graph::confidence_name(h.confidence));
  // The URL as written may carry credentials; the cell keeps it only without them.
  if (h.raw) w.field("raw", code_domain::redact_request_url(*h.raw).text);
  if (h.templ) w.field("template", code_domain::redact_request_url(*h.templ).text);
  if (h.wrapper) w.field("wrapper", *h.wrapper);
  if (wrapper_type) w.field("wrapper_of", *wrapper_type);
  w.end_object();
  return w.take();
}

void client_endpoints(Acc& acc, graph::FileParse& fp,
                      const std::unordered_set<std::string>& imported) {
  RepoId repo = *acc.repo;
  std::unordered_set<NodeId> seen;
  for (const auto& h : acc.http_calls) {
    // A verb call on a local variable is not known to be an HTTP client; one on what an import
    // or a require binds is.
    if (h.receiver_name && !imported.contains(*h.receiver_name)) continue;
    std::string q = code_domain::endpoint_qname(h.method, h.path);
    NodeId id = graph::node_id(repo, NodeKind::ENDPOINT, q);
    const std::string* wrapper_type = nullptr;
    if (h.cls && h.wrapper_of) {
      if (auto it = fp.nav.member_types.find(*h.cls); it != fp.nav.member_types.end())
        if (auto jt = it->second.find(*h.wrapper_of); jt != it->second.end())
          wrapper_type = &jt->second;
    }
    std::vector<graph::Cell> cells;
    cells.push_back(graph::json_cell(graph::CellType::ENDPOINT_HIT, hit_json(h, wrapper_type)));
    // Every call keeps its own record and hit cell; records sharing an id meet in the build.
    fp.nodes.push_back(graph::Node{id, repo, h.confidence, std::move(cells)});
    if (seen.insert(id).second)
      graph::define(fp.nav, id, h.method + " " + h.path, q, NodeKind::ENDPOINT, std::nullopt);
    graph::Edge edge{h.from, id, graph::EdgeCategory::CALLS, h.confidence, {}};
    // The endpoint keeps the first call's site; each edge cites its own call.
    if (h.line >= 1 && h.line - 1 <= UINT32_MAX)
      edge.cells.push_back(code_domain::to_cell(code_domain::site_evidence(uint32_t(h.line - 1))));
    fp.edges.push_back(std::move(edge));
  }
}

}  // namespace

std::string_view framework_tag(std::string_view path) {
  if (path.ends_with(".vue")) return "vue";
  if (path.find(".component.ts") != std::string_view::npos) return "angular";
  return "typescript";
}

Result<graph::FileParse> finish(Acc acc) {
  graph::FileParse fp;
  fp.nodes = std::move(acc.nodes);
  fp.edges = std::move(acc.edges);
  fp.imports = std::move(acc.imports);
  fp.unresolved = std::move(acc.unresolved);
  fp.nav = std::move(acc.nav);
  acc.nav = graph::CodeNav{};

  std::string_view tag = framework_tag(acc.path);
  bind_intra_file_calls(acc, fp, tag);
  link_method_refs(acc, fp, tag);
  url_builder_prefixes(acc, fp);
  auto imported = import_local_names(fp.imports);
  link_enum_members(acc, fp, imported);
  inject_fn_refs(acc, fp);
  if (!acc.repo) return fail("Acc.repo set in parse_file", ErrorCode::Internal);
  for (const auto& [name, module] : acc.required_names) imported.insert(name);
  client_endpoints(acc, fp, imported);
  fp.report = std::move(acc.report);
  return fp;
}

}  // namespace vesk::parsers::code::typescript
