// One row per module function or PyGraph method: its signature, the C entry point and how
// the interpreter calls it. Each source file contributes the rows of the callables it
// defines; module.cpp registers the module functions group by group and builds the class
// from the method rows.
#pragma once

#include <span>

#include "binding/args.hpp"

namespace vesk::py {

struct Callable {
  Sig sig;
  PyCFunction fn;
  int flags;                  // METH_FASTCALL | METH_KEYWORDS, or METH_NOARGS
  const char* prose = "";     // doc text after the signature line
};

// The flags of a callable taking positional and keyword arguments.
inline constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

std::span<const Callable> build_callables();     // generate, generate_many, parse_file_to_json
std::span<const Callable> registry_callables();  // the six name/version functions
std::span<const Callable> layout_callables();    // default_gmap_dir, PyGraph.save_to_default
std::span<const Callable> graph_callables();     // counts, exports, node_cells
std::span<const Callable> walk_callables();      // the walk methods and activate
std::span<const Callable> community_callables(); // PyGraph.communities
std::span<const Callable> split_callables();     // PyGraph.splits, PyGraph.cycles
std::span<const Callable> metric_callables();    // PyGraph.hubs, PyGraph.flags
std::span<const Callable> flow_callables();      // entry_flows, cross_stack_trace, serves, ...
std::span<const Callable> gap_callables();      // PyGraph.gaps
std::span<const Callable> rule_callables();      // PyGraph.check
std::span<const Callable> answer_callables();    // find, resolve, why, blast_radius, ...
std::span<const Callable> impact_callables();    // tests_for*, diff_impact, effects, implementors
std::span<const Callable> projection_callables(); // prose, dense_text*, pack*
std::span<const Callable> cell_callables();       // write_cell, remove_cell, PyGraph.set_cell, ...
std::span<const Callable> snapshot_callables();   // history_sync, tests_ingest
std::span<const Callable> timeline_callables();   // timeline_build, timeline_as_of, timeline_history
std::span<const Callable> contract_callables();   // contracts, contract_fields, contract_breaks_vs_rev

// Shortest text of a double that reads back the same, as messages print it: "2", "0.5",
// "NaN", "inf".
std::string number_text(double v);

}  // namespace vesk::py
