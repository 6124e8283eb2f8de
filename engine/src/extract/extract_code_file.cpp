// Code extractor sequence. Each step is a slot in the table below; the extractors of the
// messaging, command-line, websocket, event-bus, GraphQL, data, configuration, secrets,
// frontend, OpenAPI and service-role families fill them as they land. An empty slot returns an
// empty fragment, so the merge, stamping, counters and lines below already hold for all.
#include "extract/extract_code_file.hpp"

#include <fmt/format.h>

#include "extract/stamp.hpp"
#include "vesk/graph/language.hpp"
#include "log.hpp"
#include "parallel/routing.hpp"

namespace vesk::engine::extract {
namespace {

struct SiteMarker {
  graph::NodeId node = 0;
  uint32_t line = 0;
};

struct Fragment {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::UnresolvedRef> references;
  std::vector<SiteMarker> markers;
  graph::CodeNav nav;
};

struct StepInput {
  std::string_view source, path, language;
  graph::NodeId module;
  graph::RepoId repo;
};

using StepFn = Fragment (*)(const StepInput&);
Fragment pending(const StepInput&) { return {}; }

// A step's own summary line over what it found; none prints nothing.
using ReportFn = void (*)(const Fragment&, std::string_view path);

void report_ts_routes(const Fragment& f, std::string_view path) {
  if (!f.nodes.empty())
    log_line(fmt::format("[ts-routes] routes={} positioned={} any={} path={}", f.nodes.size(), 0,
                         0, path));
}

struct Step {
  std::string_view name;
  StepFn run;
  std::string_view emitter;  // empty: the step's edges keep what they carry
  ReportFn report = nullptr;
};

// Steps 1-16 and 18 in their fixed order; the web block (17) and the whole-file steps follow.
constexpr Step kSteps[] = {
    {"queue consumers", pending, "extractor:queues"},
    {"queue producers", pending, "extractor:queues"},
    {"cli declarations", pending, ""},
    {"cli invocations", pending, ""},
    {"websocket handlers", pending, ""},
    {"websocket clients", pending, ""},
    {"event emitters", pending, ""},
    {"event handlers", pending, ""},
    {"graphql operations", pending, ""},
    {"graphql schemas", pending, ""},
    {"grpc clients", pending, ""},
    {"data sources", pending, "extractor:data_sources"},
    {"data entities", pending, "extractor:data_entities"},
    {"cron", pending, "extractor:cron"},
    {"config reads", pending, "extractor:config"},
    {"secrets", pending, "extractor:secrets_flags"},
    {"flags", pending, "extractor:secrets_flags"},
};
constexpr Step kWebSteps[] = {
    {"ts routes", pending, "", report_ts_routes},
    {"trpc routers", pending, ""}, {"trpc callers", pending, ""},
    {"nav routes", pending, ""},    {"components", pending, ""},
};
constexpr Step kOpenApi = {"openapi annotations", pending, ""};
constexpr Step kServices = {"services", pending, "extractor:services"};

bool is_web_label(std::string_view l) {
  auto lang = graph::language_from_name(l);
  return lang && graph::is_front_end(*lang);
}

void merge(graph::FileParse& file, Fragment&& f, std::string_view emitter,
           std::vector<SiteMarker>& markers) {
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
                       parallel::ExtractionCounters& counters) {
  (void)counters;  // filled by the frontend and HTTP extractors once their slots are taken
  StepInput in{source, path, language, module, repo};
  std::vector<SiteMarker> markers;
  for (const auto& step : kSteps) merge(file, step.run(in), step.emitter, markers);
  if (is_web_label(language)) {
    for (const auto& step : kWebSteps) {
      Fragment f = step.run(in);
      if (step.report) step.report(f, path);
      merge(file, std::move(f), step.emitter, markers);
    }
  }
  merge(file, kOpenApi.run(in), kOpenApi.emitter, markers);
  size_t before = file.edges.size();
  anchor_spans(file, path, module, markers);
  stamp_evidence(std::span(file.edges).subspan(before), "extractor:anchor");
  merge(file, kServices.run(in), kServices.emitter, markers);
}

}  // namespace vesk::engine::extract
