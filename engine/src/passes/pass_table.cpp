// The 26 rows of the pass table. The resolve rows are the graph library's resolver table,
// reached through one adapter that stamps the cross edges a resolver appends with
// "resolver:{name}". The post and finalize rows call the bodies of this folder, one file
// per pass.
#include <array>

#include "build/overlay_glue.hpp"
#include "extract/stamp.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/engine/passes.hpp"
#include "vesk/engine/support.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::engine::passes {
namespace {

// A mount nobody vouched for is taken as written; one a person or a model added is trusted
// less.
graph::Confidence mount_confidence(const std::optional<overlay::Origin>& origin) {
  if (!origin) return graph::Confidence::Strong;
  return *origin == overlay::Origin::HUMAN ? graph::Confidence::Medium : graph::Confidence::Weak;
}

// What a resolver may know of the build beside the graph: repository roots and, when the
// overlay applies, its route prefixes with their scopes resolved to project paths.
graph::resolvers::ResolveContext resolve_context(const graph::Graph& g, const PassContext& ctx) {
  graph::resolvers::ResolveContext rc;
  rc.overlay = ctx.overlay;
  rc.kinds = ctx.kinds;
  for (const RepoSetup& s : ctx.setups) {
    graph::resolvers::RepoContext r{s.repo, s.source, {}};
    if (ctx.overlay && s.overlay)
      for (const auto& p : s.overlay->file.config.route_prefix)
        r.route_prefixes.push_back(
            {route_prefix_scope(g, p.value.scope), p.value.prefix, mount_confidence(p.value.origin)});
    rc.repos.push_back(std::move(r));
  }
  return rc;
}

// The one adapter from the graph library's resolver rows to pass rows. Appended cross edges
// get the row's provenance; a list that shrank is left alone.
template <size_t Row>
void resolver_row(graph::Graph& g, const PassContext& ctx) {
  const graph::resolvers::ResolverDef& def = graph::resolvers::resolver_table()[Row];
  if (def.run == nullptr) return;
  size_t before = g.cross_edges.size();
  def.run(g, resolve_context(g, ctx));
  if (g.cross_edges.size() >= before)
    extract::stamp_evidence(std::span(g.cross_edges).subspan(before),
                            "resolver:" + std::string(def.name));
}

constexpr std::string_view kAfterDemote[] = {"http", "external_edges", "downgrade_test_paths"};
constexpr std::string_view kAfterTestCells[] = {"external_edges", "emit_tests_edges"};
constexpr std::string_view kAfterAdr[] = {"link_doc_sections"};
constexpr std::string_view kAfterContract[] = {"demote_unmatched_http_nodes"};
constexpr std::string_view kAfterProvenance[] = {"http", "external_edges"};
constexpr std::string_view kAfterSort[] = {"fill_evidence_sites"};
constexpr graph::CellType kTestCells[] = {graph::CellType::TEST};
constexpr graph::CellType kDecisionCells[] = {graph::CellType::DECISION};
constexpr graph::CellType kOriginCells[] = {graph::CellType::ORIGIN};

void sort_cross(graph::Graph& g, const PassContext&) { graph::sort_cross_edges(g); }

constexpr PassPhase R = PassPhase::Resolve, P = PassPhase::Post, F = PassPhase::Finalize;

const std::array<PassSpec, 26> kTable = {{
    {"http", {}, {}, resolver_row<0>, R},
    {"grpc", {}, {}, resolver_row<1>, R},
    {"rpc", {}, {}, resolver_row<2>, R},
    {"queue", {}, {}, resolver_row<3>, R},
    {"graphql", {}, {}, resolver_row<4>, R},
    {"websocket", {}, {}, resolver_row<5>, R},
    {"eventbus", {}, {}, resolver_row<6>, R},
    {"shared_schema", {}, {}, resolver_row<7>, R},
    {"message_schema", {}, {}, resolver_row<8>, R},
    {"cli", {}, {}, resolver_row<9>, R},
    {"db", {}, {}, resolver_row<10>, R},
    {"cron", {}, {}, resolver_row<11>, R},
    {"config", {}, {}, resolver_row<12>, R},
    {"iac", {}, {}, resolver_row<13>, R},
    {"package", {}, {}, resolver_row<14>, R},
    {"external_edges", {}, {}, body::external_edges, P},
    {"downgrade_test_paths", {}, {}, body::downgrade_test_paths, P},
    {"demote_unmatched_http_nodes", kAfterDemote, {}, body::demote_unmatched_http_nodes, P},
    {"emit_tests_edges", {}, {}, body::emit_tests_edges, P},
    {"fill_test_cells", kAfterTestCells, kTestCells, body::fill_test_cells, P},
    {"link_doc_sections", {}, {}, body::link_doc_sections, P},
    {"fill_adr_decisions", kAfterAdr, kDecisionCells, body::fill_adr_decisions, P},
    {"link_contract_routes", kAfterContract, {}, body::link_contract_routes, P},
    {"tag_synthetic_provenance", kAfterProvenance, kOriginCells, body::tag_synthetic_provenance,
     P},
    {"fill_evidence_sites", {}, {}, body::fill_evidence_sites, F},
    {"sort_cross_edges", kAfterSort, {}, sort_cross, F},
}};

}  // namespace

std::span<const PassSpec> pass_table() { return kTable; }

}  // namespace vesk::engine::passes
