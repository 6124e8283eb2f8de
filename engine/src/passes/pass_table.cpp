// The 26 rows of the pass table. Resolver rows share one runner that stamps the cross edges a
// resolver appends with "resolver:{name}". Bodies that later work provides are no-op slots
// here, named after the pass they will hold, so the table, order and lines stay complete.
#include <array>

#include "extract/stamp.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/engine/passes.hpp"

namespace vesk::engine::passes {
namespace {

using ResolverFn = void (*)(graph::Graph&, const PassContext&);

// Appended cross edges get the row's provenance; a list that shrank is left alone.
template <ResolverFn Resolve, const std::string_view& Emitter>
void resolver_row(graph::Graph& g, const PassContext& ctx) {
  size_t before = g.cross_edges.size();
  Resolve(g, ctx);
  if (g.cross_edges.size() >= before)
    extract::stamp_evidence(std::span(g.cross_edges).subspan(before), Emitter);
}

constexpr std::string_view kHttp = "resolver:http", kGrpc = "resolver:grpc",
                           kRpc = "resolver:rpc", kQueue = "resolver:queue",
                           kGraphql = "resolver:graphql", kWebsocket = "resolver:websocket",
                           kEventbus = "resolver:eventbus",
                           kSharedSchema = "resolver:shared_schema",
                           kMessageSchema = "resolver:message_schema", kCli = "resolver:cli",
                           kDb = "resolver:db", kCron = "resolver:cron",
                           kConfig = "resolver:config", kIac = "resolver:iac",
                           kPackage = "resolver:package";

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
    {"http", {}, {}, resolver_row<body::http, kHttp>, R},
    {"grpc", {}, {}, resolver_row<body::grpc, kGrpc>, R},
    {"rpc", {}, {}, resolver_row<body::rpc, kRpc>, R},
    {"queue", {}, {}, resolver_row<body::queue, kQueue>, R},
    {"graphql", {}, {}, resolver_row<body::graphql, kGraphql>, R},
    {"websocket", {}, {}, resolver_row<body::websocket, kWebsocket>, R},
    {"eventbus", {}, {}, resolver_row<body::eventbus, kEventbus>, R},
    {"shared_schema", {}, {}, resolver_row<body::shared_schema, kSharedSchema>, R},
    {"message_schema", {}, {}, resolver_row<body::message_schema, kMessageSchema>, R},
    {"cli", {}, {}, resolver_row<body::cli, kCli>, R},
    {"db", {}, {}, resolver_row<body::db, kDb>, R},
    {"cron", {}, {}, resolver_row<body::cron, kCron>, R},
    {"config", {}, {}, resolver_row<body::config, kConfig>, R},
    {"iac", {}, {}, resolver_row<body::iac, kIac>, R},
    {"package", {}, {}, resolver_row<body::package, kPackage>, R},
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
