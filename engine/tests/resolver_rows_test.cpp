// The resolve phase of the pass table is the graph library's resolver table, row for row.
#include <gtest/gtest.h>

#include "vesk/engine/passes.hpp"
#include "vesk/graph/resolvers.hpp"

namespace vesk::engine::passes {
namespace resolver_rows_test {

TEST(ResolverRows, ResolvePhaseIsTheResolverTable) {
  auto resolvers = graph::resolvers::resolver_table();
  ASSERT_EQ(resolvers.size(), 15u);
  auto table = pass_table();
  for (size_t i = 0; i < resolvers.size(); ++i) {
    SCOPED_TRACE(resolvers[i].name);
    EXPECT_EQ(table[i].name, resolvers[i].name);
    EXPECT_EQ(table[i].phase, PassPhase::Resolve);
    EXPECT_EQ(graph::resolvers::find_resolver(resolvers[i].name), &resolvers[i]);
  }
  EXPECT_NE(table[resolvers.size()].phase, PassPhase::Resolve);
  EXPECT_EQ(graph::resolvers::find_resolver("sort_cross_edges"), nullptr);
}

}  // namespace
}  // namespace vesk::engine::passes
