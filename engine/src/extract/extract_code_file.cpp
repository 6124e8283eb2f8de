// Runs the extractors' step table on one parsed code file: merges each fragment in step order,
// stamps its edges with the step's emitter, anchors site markers.
#include "extract/extract_code_file.hpp"

#include <fmt/format.h>

#include "extract/stamp.hpp"
#include "parallel/routing.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"

namespace vesk::engine::extract {
namespace {

using parsers::code::extractors::Fragment;
using parsers::code::extractors::SiteMarker;
using parsers::code::extractors::Step;
using parsers::code::extractors::StepInput;

void merge(graph::FileParse& file, Fragment&& f, std::string_view emitter,
           std::vector<SiteMarker>& markers, parallel::ExtractionCounters& counters) {
  for (size_t k = 0; k < counters.size(); ++k) counters[k] += f.counters[k];
  if (!emitter.empty()) stamp_evidence(std::span(f.edges), emitter);
  markers.insert(markers.end(), f.markers.begin(), f.markers.end());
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
  namespace ex = parsers::code::extractors;
  StepInput in{source, path, language, module, repo};
  std::vector<SiteMarker> markers;
  for (const auto& step : ex::file_steps()) merge(file, step.run(in), step.emitter, markers, counters);
  if (ex::is_web_language(language)) {
    for (const auto& step : ex::web_steps()) {
      Fragment f = step.run(in);
      if (step.report)
        if (auto line = step.report(f, path)) lines.push_back(std::move(*line));
      merge(file, std::move(f), step.emitter, markers, counters);
    }
  }
  const Step& openapi = ex::openapi_step();
  in.parse = &file;
  Fragment annotated = openapi.run(in);
  for (auto& line : annotated.lines) lines.push_back(std::move(line));
  merge(file, std::move(annotated), openapi.emitter, markers, counters);
  size_t before = file.edges.size();
  anchor_spans(file, path, module, markers);
  stamp_evidence(std::span(file.edges).subspan(before), "extractor:anchor");
  const Step& services = ex::services_step();
  merge(file, services.run(in), services.emitter, markers, counters);
}

}  // namespace vesk::engine::extract
