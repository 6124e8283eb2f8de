// Runs the extractors' step table on one parsed code file: merges each fragment in step order,
// stamps its edges with the step's emitter, anchors the channel sites to their functions,
// rehomes module reads onto functions, then runs the service-role step.
#include "extract/extract_code_file.hpp"

#include <fmt/format.h>

#include "extract/stamp.hpp"
#include "parallel/routing.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::extract {
namespace {

namespace ex = parsers::code::extractors;
using ex::Fragment;
using ex::SiteMarker;
using ex::Step;
using ex::StepInput;

// The reads of one rehoming step, kept until every site is anchored.
struct Reads {
  const Step* step;
  std::vector<ex::ReadSite> sites;
  std::vector<graph::NodeId> keep;
};

void merge(graph::FileParse& file, Fragment&& f, const Step& step, std::vector<SiteMarker>& markers,
           std::vector<Reads>& reads, std::vector<std::string>& lines,
           parallel::ExtractionCounters& counters,
           std::vector<ex::queues::HandlerLink>& links) {
  for (size_t k = 0; k < counters.size(); ++k) counters[k] += f.counters[k];
  if (!step.emitter.empty()) stamp_evidence(std::span(f.edges), step.emitter);
  markers.insert(markers.end(), f.markers.begin(), f.markers.end());
  for (auto& l : f.handler_links) links.push_back(std::move(l));
  if (step.rehome && !f.reads.empty())
    reads.push_back({&step, std::move(f.reads), std::move(f.keep)});
  for (auto& l : f.lines) lines.push_back(std::move(l));
  for (auto& n : f.nodes) file.nodes.push_back(std::move(n));
  for (auto& e : f.edges) file.edges.push_back(std::move(e));
  for (auto& r : f.references) file.unresolved.push_back(std::move(r));
  // Facts a step records on the file's nodes (client links) go onto the file's table here:
  // the fragment merge itself keeps only names, kinds, parents and children.
  for (auto& [id, facts] : f.nav.facts)
    for (auto& fact : facts) graph::add_nav_fact(file.nav, id, std::move(fact));
  parallel::merge_nav(file.nav, std::move(f.nav));
}

}  // namespace

ex::grpc::RpcGateHits extract_code_file(graph::FileParse& file, std::string_view source, std::string_view path,
                                        std::string_view language, graph::NodeId module, graph::RepoId repo,
                                        parallel::ExtractionCounters& counters,
                                        std::vector<std::string>& lines) {
  // One guard per file: every needle scanner of this file shares its non-code spans.
  ex::code_guard::FileGuard guard = ex::code_guard::make_file_guard(source, path);
  // One presence pass over the messaging needles serves every messaging step of the file.
  const ex::NeedlePresence needles = ex::find_needles(source);
  StepInput in{source, path, language, module, repo, &guard, &file.nav};
  in.needles = &needles;
  std::vector<SiteMarker> markers;
  std::vector<Reads> reads;
  std::vector<ex::queues::HandlerLink> links;
  for (const auto& step : ex::file_steps())
    merge(file, step.run(in), step, markers, reads, lines, counters, links);
  if (ex::is_web_language(language)) {
    for (const auto& step : ex::web_steps()) {
      Fragment f = step.run(in);
      if (step.report)
        if (auto line = step.report(f, path)) lines.push_back(std::move(*line));
      merge(file, std::move(f), step, markers, reads, lines, counters, links);
    }
  }
  const Step& openapi = ex::openapi_step();
  in.parse = &file;
  merge(file, openapi.run(in), openapi, markers, reads, lines, counters, links);
  size_t before = file.edges.size();
  ex::marker_swap::anchor_spans(file, path, module, markers);
  code_domain::Evidence anchor;
  anchor.emitter = "extractor:anchor";
  ex::marker_swap::stamp_evidence_with(std::span(file.edges).subspan(before), anchor);
  for (const auto& r : reads)
    ex::marker_swap::rehome_file_facts(file, path, module, *r.step->rehome, r.sites, r.keep,
                                       r.step->emitter);
  // Consumer handlers bind once the sites hang off their functions.
  auto counts = ex::queues::extract_callbacks(file, module, links);
  if (auto line = ex::queue_callbacks_line(counts, path)) lines.push_back(std::move(*line));
  const Step& services = ex::services_step();
  merge(file, services.run(in), services, markers, reads, lines, counters, links);
  return ex::grpc::rpc_gate_hits(needles);
}

}  // namespace vesk::engine::extract
