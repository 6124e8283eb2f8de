// Runs the extractors' step table on one parsed code file: merges each fragment in step order,
// stamps its edges with the step's emitter, anchors site markers.
#include "extract/extract_code_file.hpp"

#include <fmt/format.h>

#include "extract/stamp.hpp"
#include "parallel/routing.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::engine::extract {
namespace {

using parsers::code::extractors::Fragment;
using parsers::code::extractors::SiteMarker;
using parsers::code::extractors::Step;
using parsers::code::extractors::StepInput;

struct Pending {
  std::vector<SiteMarker> markers;
  std::vector<parsers::code::extractors::queues::HandlerLink> links;
  std::vector<std::string>* lines = nullptr;
};

void merge(graph::FileParse& file, Fragment&& f, std::string_view emitter, Pending& pending) {
  if (!emitter.empty()) stamp_evidence(std::span(f.edges), emitter);
  pending.markers.insert(pending.markers.end(), f.markers.begin(), f.markers.end());
  for (auto& l : f.handler_links) pending.links.push_back(std::move(l));
  for (auto& l : f.lines) pending.lines->push_back(std::move(l));
  for (auto& n : f.nodes) file.nodes.push_back(std::move(n));
  for (auto& e : f.edges) file.edges.push_back(std::move(e));
  for (auto& r : f.references) file.unresolved.push_back(std::move(r));
  parallel::merge_nav(file.nav, std::move(f.nav));
}

// Site anchoring of the marker list onto enclosing functions belongs to the extractor
// framework; with no markers yet it has nothing to anchor.
void anchor_spans(graph::FileParse&, std::string_view, graph::NodeId,
                  const std::vector<SiteMarker>&) {}

}  // namespace

void extract_code_file(graph::FileParse& file, std::string_view source, std::string_view path,
                       std::string_view language, graph::NodeId module, graph::RepoId repo,
                       parallel::ExtractionCounters& counters,
                       std::vector<std::string>& lines) {
  (void)counters;  // filled by the frontend and HTTP extractors once their slots are taken
  namespace ex = parsers::code::extractors;
  // One presence pass over the messaging needles serves every messaging step of the file.
  const ex::NeedlePresence needles = ex::find_needles(source);
  StepInput in{source, path, language, module, repo, &needles};
  Pending pending;
  pending.lines = &lines;
  for (const auto& step : ex::file_steps()) merge(file, step.run(in), step.emitter, pending);
  if (ex::is_web_language(language)) {
    for (const auto& step : ex::web_steps()) {
      Fragment f = step.run(in);
      if (step.report)
        if (auto line = step.report(f, path)) lines.push_back(std::move(*line));
      merge(file, std::move(f), step.emitter, pending);
    }
  }
  const Step& openapi = ex::openapi_step();
  merge(file, openapi.run(in), openapi.emitter, pending);
  size_t before = file.edges.size();
  anchor_spans(file, path, module, pending.markers);
  stamp_evidence(std::span(file.edges).subspan(before), "extractor:anchor");
  // Consumer handlers bind once the sites hang off their functions.
  auto counts = ex::queues::extract_callbacks(file, module, pending.links);
  if (auto line = ex::queue_callbacks_line(counts, path)) lines.push_back(std::move(*line));
  const Step& services = ex::services_step();
  merge(file, services.run(in), services.emitter, pending);
}

}  // namespace vesk::engine::extract
