// The post and finalize bodies the pass table calls; until each lands its slot does nothing.
// The resolve rows are not here: they are the graph library's resolver table.
#pragma once

#include "vesk/engine/passes.hpp"

namespace vesk::engine::passes::body {

#define VESK_PASS_SLOT(name) void name(graph::Graph&, const PassContext&);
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

// fill_evidence_sites without its report (the snapshot step re-places sites after it adds).
void fill_evidence_sites_quiet(graph::Graph& g);

}  // namespace vesk::engine::passes::body
