// The resolver rows. Each body lives in its own file under this folder and fills its row's
// `run` when it lands; until then the row is empty and the runner skips it.
#include <array>

#include "vesk/graph/resolvers.hpp"

namespace vesk::graph::resolvers {
namespace {

constexpr std::array<ResolverDef, 15> kResolvers = {{
    {"http", nullptr},
    {"grpc", nullptr},
    {"rpc", nullptr},
    {"queue", nullptr},
    {"graphql", nullptr},
    {"websocket", nullptr},
    {"eventbus", nullptr},
    {"shared_schema", nullptr},
    {"message_schema", nullptr},
    {"cli", nullptr},
    {"db", nullptr},
    {"cron", nullptr},
    {"config", nullptr},
    {"iac", nullptr},
    {"package", nullptr},
}};

}  // namespace

std::span<const ResolverDef> resolver_table() { return kResolvers; }

const ResolverDef* find_resolver(std::string_view name) {
  for (const ResolverDef& r : kResolvers)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace vesk::graph::resolvers
