// Pass bodies the table calls. The resolvers belong to the graph library's resolver set and
// the post and finalize bodies to the pass pipeline; until each lands its slot does nothing.
#pragma once

#include "vesk/engine/passes.hpp"

namespace vesk::engine::passes::body {

#define VESK_PASS_SLOT(name) void name(graph::Graph&, const PassContext&);
VESK_PASS_SLOT(http)
VESK_PASS_SLOT(grpc)
VESK_PASS_SLOT(rpc)
VESK_PASS_SLOT(queue)
VESK_PASS_SLOT(graphql)
VESK_PASS_SLOT(websocket)
VESK_PASS_SLOT(eventbus)
VESK_PASS_SLOT(shared_schema)
VESK_PASS_SLOT(message_schema)
VESK_PASS_SLOT(cli)
VESK_PASS_SLOT(db)
VESK_PASS_SLOT(cron)
VESK_PASS_SLOT(config)
VESK_PASS_SLOT(iac)
VESK_PASS_SLOT(package)
VESK_PASS_SLOT(external_edges)
VESK_PASS_SLOT(downgrade_test_paths)
VESK_PASS_SLOT(demote_unmatched_http_nodes)
VESK_PASS_SLOT(emit_tests_edges)
VESK_PASS_SLOT(fill_test_cells)
VESK_PASS_SLOT(link_doc_sections)
VESK_PASS_SLOT(fill_adr_decisions)
VESK_PASS_SLOT(link_contract_routes)
VESK_PASS_SLOT(tag_synthetic_provenance)
VESK_PASS_SLOT(fill_evidence_sites)
#undef VESK_PASS_SLOT

}  // namespace vesk::engine::passes::body
