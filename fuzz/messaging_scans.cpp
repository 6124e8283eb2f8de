// The messaging scans over outside bytes: the first byte picks the file extension (so the
// code guard of Python and Rust files is exercised), the rest is the file text. Every queue,
// event, gRPC, proto, Connect/Twirp and tRPC reader runs over it, and the graft-time rescans with a lookup
// that answers every expression.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/eventbus.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  if (size == 0) return 0;
  constexpr std::string_view kPaths[] = {"a.ts", "a.py", "a.rs", "a.go", "A.java", "a.proto"};
  std::string_view path = kPaths[data[0] % std::size(kPaths)];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto presence = ex::find_needles(text);
  (void)ex::queues::extract_consumers(text, path, 1, 2, nullptr, &presence);
  (void)ex::queues::extract_producers(text, path, 1, 2);
  (void)ex::eventbus::extract_emitters(text, path, 1, 2);
  (void)ex::eventbus::extract_handlers(text, path, 1, 2);
  (void)ex::grpc::extract_clients(text, path, 1, 2);
  const std::string names[] = {"Greeter", "OrderService"};
  (void)ex::grpc::extract_known_clients(text, path, 1, 2, names);
  (void)ex::grpc::extract_proto_services(text, path, 1, 2);
  const ex::grpc::ProtoServiceSummary services[] = {{"Greeter", {"SayHello"}, "p", {}, {}, {}}};
  vesk::graph::CodeNav nav;
  (void)ex::grpc::extract_servers(text, path, 1, 2, services, {}, nav);
  // Connect and Twirp sites, Go and TypeScript, with a record holding one type and method.
  const ex::grpc::ProtoServiceSummary rpc[] = {{"Greeter", {"SayHello", "Bye"}, "p", {}, {}, {}},
                                               {"Hats", {"MakeHat"}, {}, {}, {}, {}},
                                               {"Hats", {"Other"}, "q", {}, {}, {}}};
  const auto index = ex::grpc::rpc_service_index(rpc);
  std::vector<vesk::graph::Node> nodes = {{1, 2, vesk::graph::Confidence::Strong, {}},
                                          {3, 2, vesk::graph::Confidence::Strong, {}},
                                          {4, 2, vesk::graph::Confidence::Strong, {}}};
  vesk::graph::CodeNav record;
  vesk::graph::define(record, 3, "Server", "Server", vesk::graph::NodeKind::STRUCT, 1);
  vesk::graph::define(record, 4, "SayHello", "Server::SayHello", vesk::graph::NodeKind::METHOD, 3);
  for (std::string_view lang : {"go", "typescript"})
    for (bool twirp : {false, true})
      (void)ex::grpc::extract_proto_rpc_sites(text, path, lang, 1, 2, index, nodes, record, twirp);
  (void)ex::grpc::parse_rpc_package_cell(text);
  (void)ex::trpc::extract_routers(text, 1, 2);
  (void)ex::trpc::extract_callers(text, 1, 2);
  (void)ex::trpc::extract_client_links(text);
  ex::queues::ConstantLookup lookup = [](std::string_view e) {
    return std::optional<std::string>(std::string(e) + "-v");
  };
  (void)ex::queues::rescan_with_constants(text, path, 1, 2, lookup);
  (void)ex::eventbus::rescan_with_constants(text, path, 1, 2, lookup);
  return 0;
}
