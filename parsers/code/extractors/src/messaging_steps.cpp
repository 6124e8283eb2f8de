// The messaging slots of the extractor step table: queue consumers then producers, gRPC
// clients, event emitters and handlers, tRPC routers and callers.
#include "messaging_steps.hpp"

#include "messaging_needles.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

#include "vesk/parsers/code/extractors/eventbus.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"

#include <fmt/format.h>

namespace vesk::parsers::code::extractors::queues {
namespace {

Fragment to_fragment(QueueFileFacts&& f) {
  Fragment out;
  out.nodes = std::move(f.nodes);
  out.edges = std::move(f.edges);
  out.markers = std::move(f.markers);
  out.nav = std::move(f.nav);
  out.handler_links = std::move(f.handler_links);
  out.lines = std::move(f.lines);
  return out;
}

}  // namespace

Fragment queue_consumers_step(const StepInput& in) {
  return to_fragment(extract_consumers(in.source, in.path, in.module, in.repo, in.guard, in.needles));
}

Fragment queue_producers_step(const StepInput& in) {
  return to_fragment(extract_producers(in.source, in.path, in.module, in.repo, in.guard, in.needles));
}

}  // namespace vesk::parsers::code::extractors::queues

namespace vesk::parsers::code::extractors {
namespace {

// Nodes, site markers and nav of an extractor's result (`sites` names its marker list).
template <class R>
Fragment fragment_of(R&& r, std::vector<SiteMarker>& sites) {
  Fragment out;
  out.nodes = std::move(r.nodes);
  out.markers = std::move(sites);
  out.nav = std::move(r.nav);
  return out;
}

// False only when the file's presence pass saw none of the step's needles.
bool may_hold(const StepInput& in, std::span<const std::string_view> needles) {
  return extractors::may_hold(in.needles, needles);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors

namespace vesk::parsers::code::extractors::grpc {

Fragment grpc_clients_step(const StepInput& in) {
  Fragment out;
  if (!may_hold(in, grpc_needles())) return out;
  std::vector<std::string> lines;
  auto r = extract_clients(in.source, in.path, in.module, in.repo, &lines, in.guard);
  out = fragment_of(std::move(r), r.anchors);
  out.lines = std::move(lines);
  return out;
}

}  // namespace vesk::parsers::code::extractors::grpc

namespace vesk::parsers::code::extractors::trpc {
namespace {

Fragment to_fragment(TrpcExtraction&& x) { return fragment_of(std::move(x), x.anchors); }

}  // namespace

// Routers, then callers, and the file's "[trpc]" line over both extractors' results. The
// client links are the web block's own step.
Fragment trpc_step(const StepInput& in) {
  if (!may_hold(in, trpc_needles())) return {};
  TrpcExtraction routers = extract_routers(in.source, in.module, in.repo, in.needles);
  TrpcExtraction calls = extract_callers(in.source, in.module, in.repo, in.needles);
  uint64_t procedures = routers.nodes.size(), call_nodes = calls.nodes.size();
  uint64_t anchors = routers.anchors.size() + calls.anchors.size();
  Fragment out = to_fragment(std::move(routers));
  Fragment called = to_fragment(std::move(calls));
  for (auto& n : called.nodes) out.nodes.push_back(std::move(n));
  out.markers.insert(out.markers.end(), called.markers.begin(), called.markers.end());
  graph::merge_from(out.nav, std::move(called.nav));
  if (procedures + call_nodes > 0)
    out.lines.push_back(fmt::format("[trpc] routers={} procedures={} calls={} callers={} anchors={} path={}",
                                    routers.routers, procedures, call_nodes, calls.callers, anchors,
                                    in.path));
  return out;
}

}  // namespace vesk::parsers::code::extractors::trpc

namespace vesk::parsers::code::extractors::eventbus {
namespace {

Fragment to_fragment(EventScan&& x) {
  Fragment out = fragment_of(std::move(x), x.markers);
  out.lines = std::move(x.lines);
  return out;
}

}  // namespace

Fragment event_emitters_step(const StepInput& in) {
  if (!may_hold(in, event_needles())) return {};
  return to_fragment(extract_emitters(in.source, in.path, in.module, in.repo, in.guard, in.needles));
}

Fragment event_handlers_step(const StepInput& in) {
  if (!may_hold(in, event_needles())) return {};
  return to_fragment(extract_handlers(in.source, in.path, in.module, in.repo, in.guard, in.needles));
}

}  // namespace vesk::parsers::code::extractors::eventbus
