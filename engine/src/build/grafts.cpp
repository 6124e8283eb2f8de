// The graft phase of the language build: what no single file could settle, completed over
// every record of the repository in fourteen fixed steps. The per-record steps (endpoint
// folding and host marks, the needle job, the census, the import filter) run in slices on the
// pool, each record written by one job only, and merge in walk order; the others run here.
#include "build/grafts.hpp"

#include "build/csharp_usings.hpp"
#include "build/endpoint_fold.hpp"
#include "build/owner_qualify.hpp"
#include "vesk/code_domain/rpc_names.hpp"
#include "build/wrappers/wrappers.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"

#include <unordered_map>

#include <fmt/format.h>
#include <utility>

#include "build/import_cells.hpp"
#include "log.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build {
namespace {

namespace ex = parsers::code::extractors;

// Stubs named by the bare names of the repository's proto services.
rpc_needles::NeedleFacts known_clients(std::string_view text, std::string_view path,
                                       graph::NodeId module, graph::RepoId repo,
                                       std::span<const ProtoIndexEntry> services) {
  std::vector<std::string> names;
  names.reserve(services.size());
  for (const auto& s : services) names.push_back(s.name);
  std::vector<std::string> lines;
  auto found = ex::grpc::extract_known_clients(text, path, module, repo, names, &lines);
  found.lines = std::move(lines);
  return found;
}

// Server implementations and registrations of the known services.
rpc_needles::NeedleFacts servers(std::string_view text, std::string_view path, graph::NodeId module,
                                 graph::RepoId repo, const rpc_needles::ServerIndex& services,
                                 const graph::FileParse& record, bool runtime) {
  std::vector<std::string> lines;
  auto found = ex::grpc::extract_servers(text, path, module, repo, services, record.nodes, record.nav,
                                         &lines, runtime);
  found.lines = std::move(lines);
  return found;
}

// Connect and Twirp procedures and calls of the known services.
rpc_needles::ProtoRpcFacts proto_rpc_sites(std::string_view text, std::string_view path,
                                           std::string_view language, graph::NodeId module,
                                           graph::RepoId repo,
                                           const rpc_needles::RpcServiceIndex& services,
                                           const graph::FileParse& record, bool twirp) {
  return ex::grpc::extract_proto_rpc_sites(text, path, language, module, repo, services, record.nodes,
                                           record.nav, twirp);
}

void anchor_requests(graph::FileParse& record, std::string_view path, graph::NodeId module,
                     std::vector<rpc_needles::AnchorRequest>& requests) {
  ex::marker_swap::anchor_spans(record, path, module, requests);
}

constexpr size_t kClientSlice = 64;

// Clients of a service name that known services of two or more packages share: each is
// named by the service its file's imports name, so that two callers of two such services in
// one repository stay two clients. Returns the clients renamed.
uint64_t qualify_shared_clients(rpc_needles::LanguageGroups& groups, const ex::grpc::ServerIndex& services,
                                graph::RepoId repo) {
  if (services.contracts.size() < 2) return 0;
  const std::vector<graph::FileParse*> records = record_list(groups);
  std::vector<uint64_t> renamed(slice_count(records.size(), kClientSlice), 0);
  for_slices(records.size(), kClientSlice, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      graph::FileParse& f = *records[i];
      std::vector<std::pair<graph::NodeId, std::string>> plan;
      std::optional<std::string> file;
      for (const auto& n : f.nodes) {
        if (graph::kind_of(f.nav, n.id) != graph::NodeKind::GRPC_CLIENT) continue;
        const std::string* q = graph::qname_of(f.nav, n.id);
        if (!q || !q->starts_with("grpc_client:")) continue;
        std::string_view name = std::string_view(*q).substr(12);
        std::vector<std::string> imports;
        for (const auto& c : n.cells)
          if (c.kind == graph::CellType::RPC_PACKAGE && c.payload.kind == graph::PayloadKind::Json)
            if (auto p = ex::grpc::parse_rpc_package_cell(c.payload.data); p && p->imports) {
              imports = std::move(*p->imports);
              break;
            }
        if (imports.empty()) continue;
        if (!file) file = grafts::module_file(f).value_or("");
        std::string service =
            ex::grpc::contract_service_name(services, name, code_domain::stub_spelling_of_path(*file), imports);
        if (service != name) plan.emplace_back(n.id, "grpc_client:" + service);
      }
      for (const auto& [from, qname] : plan)
        grafts::rename_node(f, from, graph::node_id(repo, graph::NodeKind::GRPC_CLIENT, qname), qname);
      renamed[first / kClientSlice] += plan.size();
    }
  });
  uint64_t total = 0;
  for (uint64_t n : renamed) total += n;
  return total;
}

}  // namespace

namespace {

namespace ms = parsers::code::extractors::marker_swap;

constexpr size_t kCensusSlice = 64;

// The anchoring census over every record as the grafts left it (read only), in slices on the
// pool; the sums do not depend on how the records are cut.
void report_census(rpc_needles::LanguageGroups& groups, std::string_view repo) {
  const std::vector<graph::FileParse*> records = record_list(groups);
  std::vector<std::pair<ms::AnchorCounts, ms::AccessCounts>> parts(slice_count(records.size(), kCensusSlice));
  for_slices(records.size(), kCensusSlice, [&](size_t first, size_t end) {
    auto& [anchors, reads] = parts[first / kCensusSlice];
    for (size_t i = first; i < end; ++i) {
      anchors += ms::anchor_census(*records[i]);
      reads += ms::access_census(*records[i]);
    }
  });
  ms::AnchorCounts anchors;
  ms::AccessCounts reads;
  for (const auto& [a, r] : parts) {
    anchors += a;
    reads += r;
  }
  for (auto line : {ms::marker_report_text(anchors, repo), ms::data_access_text(reads, repo),
                    ms::config_reads_text(reads, repo), ms::flag_reads_text(reads, repo)})
    if (line) log_line(*line);
}

GraftCounts rpc_needle_pass(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                            const GraftInputs& in, CollidingFiles& colliding,
                            std::vector<std::string>& errors) {
  GraftCounts counts;
  rpc_needles::NeedleTotals totals;
  // Without known services the pass still reads servers by their generated names: a service
  // built apart from its proto files is served all the same.
  {
    bool twirp = false;
    if (!in.proto_services.empty()) {
      std::vector<std::pair<std::string_view, std::string_view>> texts;
      texts.reserve(files.size());
      for (const auto& f : files) texts.emplace_back(f.path, f.content);
      twirp = rpc_needles::uses_twirp(texts);
    }
    // One index of the services for every file's Connect/Twirp and server parts.
    const auto rpc_services = ex::grpc::rpc_service_index(in.proto_services);
    const auto server_services = ex::grpc::server_index(in.proto_services);

    const auto usings = project_global_usings(files, in.projects);
    std::vector<rpc_needles::NeedleFile> items;
    for (size_t i = 0; i < files.size(); ++i) {
      const auto& f = files[i];
      std::string_view project_usings;
      if (!usings.empty() && f.path.ends_with(".cs"))
        if (auto p = usings.find(std::string(csharp_project_of(f.path, in.projects)));
            p != usings.end())
          project_usings = p->second;
      rpc_needles::NeedleFile item{f.path, f.content, in.proto_services, 0, in.repo, twirp,
                                   project_usings, &rpc_services, &server_services, std::nullopt};
      if (i < in.rpc_gates.size()) item.seen = in.rpc_gates[i];
      // A file no recogniser reads (no code language, a proto file) or whose presence pass saw
      // no gate needle is skipped before its module id is made.
      auto lang = parsers::code::language_for_path(f.path);
      if (!lang || graph::language_from_name(*lang) == graph::Language::PROTO) continue;
      if (item.seen && project_usings.empty()) {
        const auto [grpc, server, proto] = rpc_needles::rpc_gates(item);
        if (!server && !proto) continue;
      }
      item.module_id = parallel::file_module_id(in.repo, colliding(), f.path);
      items.push_back(item);
    }
    if (!items.empty()) {
      auto index = rpc_needles::record_index(groups);
      const rpc_needles::RpcRecognisers recognisers{&known_clients, &servers, &proto_rpc_sites};
      auto mapped = parallel::par_map(items, [&](rpc_needles::NeedleFile& item) {
        auto r = parallel::par_item([&] { return rpc_needles::needle_item(item, index, groups, recognisers); });
        return r.panicked() ? rpc_needles::NeedleOutcome{} : std::move(*r.value);
      });
      const rpc_needles::NeedleHooks hooks{&anchor_requests, &attach_imports_cells};
      totals = rpc_needles::fold_needle_outcomes(groups, std::move(mapped.results), hooks, errors);
    }
    if (uint64_t n = qualify_shared_clients(groups, server_services, in.repo))
      log_line(fmt::format("[grpc-client] {} clients named by the package their imports name among services of "
                           "one name repo={}",
                           n, in.source));
  }
  counts.connect_procedures = totals.proto.connect_procedures;
  counts.connect_calls = totals.proto.connect_calls;
  counts.twirp_procedures = totals.proto.twirp_procedures;
  counts.twirp_calls = totals.proto.twirp_calls;
  counts.ambiguous = totals.proto.ambiguous;
  counts.unowned = totals.proto.unowned;
  counts.needle_files = totals.found_files;
  counts.client_stub_needles = totals.client_stubs;
  counts.server_markers = totals.server_markers;
  for (const auto& line : totals.lines) log_line(line);
  for (const auto& line :
       rpc_needles::needle_report_lines(groups, in.proto_services.size(), totals, in.source,
                                        &parallel::run_indexed))
    log_line(line);
  return counts;
}

}  // namespace

std::vector<graph::FileParse*> record_list(rpc_needles::LanguageGroups& groups) {
  std::vector<graph::FileParse*> out;
  for (auto& [lang, records] : groups)
    for (auto& r : records) out.push_back(&r);
  return out;
}

GraftCounts apply_grafts(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                         const GraftInputs& in, std::vector<std::string>& errors) {
  // Step 1: the colliding set every later module id is computed with, found on first use.
  CollidingFiles colliding{files, std::nullopt};
  // Steps 2-4: wrapper inference, compilation (every wrapper call matched once) and the HTTP
  // wrapper sites, minted before endpoint folding so their paths fold like any other.
  auto wrappers = grafts::compile_wrappers(
      in.overlay, grafts::infer_wrappers(groups, files, colliding, in.repo, errors), files, errors);
  if (wrappers)
    grafts::apply_wrappers(*wrappers, grafts::WrapperPass::first, groups, files, in.repo, colliding, errors);
  // Step 5: endpoint folding.
  {
    const parsers::code::extractors::services::ConstTable none;
    const auto& constants = in.constants ? *in.constants : none;
    const std::vector<ProjectRootEntry> projects(in.projects.begin(), in.projects.end());
    auto bases = grafts::fold_endpoint_bases(groups, constants, projects);
    auto folded = fold_endpoint_templates(groups, constants, in.repo, bases);
    if (auto line = endpoint_fold_line(folded, in.source)) log_line(*line);
    if (auto line = endpoint_host_line(folded, in.source)) log_line(*line);
    if (auto line = endpoint_prefix_line(folded, in.source)) log_line(*line);
    for (const auto& line : grafts::endpoint_base_lines(bases, in.source)) log_line(line);
  }
  if (auto line = endpoint_external_line(mark_external_hosts(groups, in.constants), in.source))
    log_line(*line);
  // Step 6: file-based page routes, the only place page routes come from.
  collect_page_routes(groups, files, in, colliding, errors);
  // Steps 7 and 8: queue topics and event names written as constants.
  fold_queue_constants(groups, files, in, colliding, errors);
  fold_event_constants(groups, files, in, colliding, errors);
  // Step 9: the second wrapper pass (queue and data-entity sites) and the wrapper report.
  if (wrappers) {
    grafts::apply_wrappers(*wrappers, grafts::WrapperPass::second, groups, files, in.repo, colliding, errors);
    for (const auto& line : grafts::report_wrappers(*wrappers, in.source)) log_line(line);
  }
  // Step 10: RPC needles on the pool, merged in walk order.
  GraftCounts counts = rpc_needle_pass(groups, files, in, colliding, errors);
  // Step 11: anchoring and rehoming reports (reads only).
  report_census(groups, in.source);
  // Step 12: owner qualification of routes, endpoints, pages and channels. The owner roots
  // stay in use through step 13.
  std::vector<ProjectRootEntry> projects(in.projects.begin(), in.projects.end());
  auto roots = grafts::owner_roots(projects);
  for (const auto& line :
       grafts::owner_qualification_lines(grafts::qualify_owner_names(groups, roots, in.repo), in.source))
    log_line(line);
  // Step 13: client hosts onto GraphQL operations and RPC calls of the same project.
  if (auto line = grafts::spread_client_hosts(groups, roots, in.source)) log_line(*line);
  // Step 14: local import filter: IMPORTS cells keep only what lies outside the repository.
  filter_repository_imports(groups, files, in);
  return counts;
}

}  // namespace vesk::engine::build
