// The resolver rows, in run order. Each body lives in its own file under this folder; a row
// whose body is not written yet is empty and the runner skips it.
#include <array>

#include "bodies.hpp"
#include "vesk/graph/http_routes.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::resolvers {
namespace {

constexpr std::array<ResolverDef, 15> kResolvers = {{
    {"http", http::run_http},
    {"grpc", run_grpc},
    {"rpc", run_rpc},
    {"queue", run_queue},
    {"graphql", run_graphql},
    {"websocket", run_websocket},
    {"eventbus", run_eventbus},
    {"shared_schema", run_shared_schema},
    {"message_schema", run_message_schema},
    {"cli", run_cli},
    {"db", run_db},
    {"cron", run_cron},
    {"config", run_config},
    {"iac", run_iac},
    {"package", run_package},
}};

}  // namespace

std::span<const ResolverDef> resolver_table() { return kResolvers; }

const ResolverDef* find_resolver(std::string_view name) {
  for (const ResolverDef& r : kResolvers)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace vesk::graph::resolvers
