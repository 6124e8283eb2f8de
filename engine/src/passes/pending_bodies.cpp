// Empty slots for pass bodies not built yet: overlay edges, test linking, documentation links, decision records, contract links, provenance tags and
// evidence sites. Each is replaced by its own file when its body lands.
#include "passes/pass_bodies.hpp"

namespace vesk::engine::passes::body {

#define VESK_PENDING(name) \
  void name(graph::Graph&, const PassContext&) {}
VESK_PENDING(external_edges)
VESK_PENDING(downgrade_test_paths)
VESK_PENDING(demote_unmatched_http_nodes)
VESK_PENDING(emit_tests_edges)
VESK_PENDING(fill_test_cells)
VESK_PENDING(link_doc_sections)
VESK_PENDING(fill_adr_decisions)
VESK_PENDING(link_contract_routes)
VESK_PENDING(tag_synthetic_provenance)
VESK_PENDING(fill_evidence_sites)
#undef VESK_PENDING

}  // namespace vesk::engine::passes::body
