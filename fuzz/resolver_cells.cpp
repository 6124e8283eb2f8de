// The resolvers' readers of cell payloads and names, which come from repository text: host
// lists, JSON string fields, package and argument cells, topic patterns, route paths, table
// names and field keys. The first byte picks nothing; every reader sees the whole input.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "resolvers/bodies.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/resolver_host.hpp"
#include "vesk/graph/route_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::graph;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Cell> cells{json_cell(CellType::ENDPOINT_HIT, std::string(text)),
                          json_cell(CellType::CODE, std::string(text)),
                          json_cell(CellType::RPC_PACKAGE, std::string(text))};
  (void)resolvers::host::host_names(cells);
  (void)resolvers::host::json_string_value(text, "raw");
  (void)resolvers::host::normalize_service_name(text);
  (void)resolvers::host::host_key(text);
  (void)resolvers::json_string_field(text, "path");
  (void)resolvers::normalize_package_name("pypi", text);
  (void)resolvers::rpc_package_from_json(text);
  (void)resolvers::import_lists(cells);
  (void)resolvers::invocation_argvs(cells);
  (void)resolvers::channel_families(cells);
  (void)resolvers::table_from_cells(cells);
  bool catchall = false;
  (void)resolvers::kafka_pattern(text, catchall);
  (void)resolvers::fold_event_key(text);
  (void)resolvers::fold_table_name(text);
  (void)resolvers::graphql_name_key(text);
  (void)resolvers::grpc_lookup_keys(text);
  (void)resolvers::ws_path_segments(text);
  std::string path = nav::canonical_route_path(text);
  (void)nav::route_path_of_name(text);
  (void)resolvers::http::parse_endpoint_name(text);
  (void)resolvers::http::count_placeholders(text);
  (void)resolvers::http::strip_api_prefixes(text, resolvers::http::api_prefixes_from(nullptr));
  (void)nav::route_segments(path);
  return 0;
}
