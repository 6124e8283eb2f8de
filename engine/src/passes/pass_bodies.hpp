// The post and finalize bodies the pass table calls; until each lands its slot does nothing.
// The resolve rows are not here: they are the graph library's resolver table.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vesk::engine::passes::body

namespace vesk::engine::passes {
// The value after "Status:" of a status line (list markers and emphasis allowed), untrimmed.
std::optional<std::string_view> status_field_value(std::string_view line);
// The first run of Unicode alphabetic characters, or empty.
std::string_view first_alpha_word(std::string_view text);
// The DECISION entry of an ADR file: keys adr, id ("adr:" + path), section, source, status?,
// title.
nlohmann::json adr_decision_entry(std::string_view adr, std::string_view title,
                                  std::string_view section, const std::optional<std::string>& status);
}  // namespace vesk::engine::passes

namespace vesk::engine::passes::body {
// fill_evidence_sites without its report (the snapshot step re-places sites after it adds).
void fill_evidence_sites_quiet(graph::Graph& g);

}  // namespace vesk::engine::passes::body
