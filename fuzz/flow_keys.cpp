// The feature-flow writer's readers of outside text: a previous index.json (only file-safe
// ".yaml" names may come back) and the names an entry point's feature key is made from (every
// key is file-safe or empty, at most 64 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/engine/feature_flows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::engine::feature_flows;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& name : previous_flow_files(text))
    if (!name.ends_with(".yaml") || !is_file_safe_key(name.substr(0, name.size() - 5))) std::abort();
  const size_t nl = text.find('\n');
  const std::string_view qname = text.substr(0, nl), name = nl == std::string_view::npos ? "" : text.substr(nl + 1);
  for (auto kind : {vesk::graph::NodeKind::ROUTE, vesk::graph::NodeKind::QUEUE_CONSUMER,
                    vesk::graph::NodeKind::GRPC_SERVICE, vesk::graph::NodeKind::CLI_COMMAND,
                    vesk::graph::NodeKind::RPC_PROCEDURE}) {
    const std::string key = feature_key(kind, qname, name);
    if (key.empty() || key.size() > 64 || (key != "root" && !is_file_safe_key(key))) std::abort();
  }
  if (const std::string s = slug(text); s.size() > 64 || (!s.empty() && !is_file_safe_key(s))) std::abort();
  return 0;
}
