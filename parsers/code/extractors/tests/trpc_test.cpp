// tRPC routers, callers, client links and the client-call test.
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/trpc.hpp"

namespace t = vesk::parsers::code::extractors::trpc;

namespace trpc_test {

// Relies on each node having a name in x.nav, since the lookup result is dereferenced directly.
std::vector<std::string> qnames(const t::TrpcExtraction& x) {
  std::vector<std::string> out;
  for (const auto& n : x.nodes) out.push_back(*vesk::graph::qname_of(x.nav, n.id));
  return out;
}

// The mount key gives the prefix: userRouter sits under user, so byId becomes user.byId, while
// appRouter adds nothing to health. The quoted key 'a.b' is kept whole. The commented entry is
// ignored, and "only" is left out because its t.query is inside an argument, not on the
// procedure's own chain.
TEST(TrpcRouters, NestedAndMounted) {
  const char* src =
      "const t = initTRPC.create();\n"
      "export const userRouter = router({\n"
      "  byId: t.procedure.input(z.string()).query(({ input }) => get(input)),\n"
      "  create: t.procedure.mutation(() => 1),\n"
      "});\n"
      "export const appRouter = createTRPCRouter({\n"
      "  user: userRouter,\n"
      "  health: t.procedure.query(() => 'ok'),\n"
      "  cart: t.router({ add: t.procedure.mutation(() => 1) }),\n"
      "  'a.b': t.procedure.query(() => 1),\n"
      "  // gone: t.procedure.query(() => 1),\n"
      "  only: t.procedure.input(z.object({ q: t.query(1) })),\n"
      "});\n";
  auto x = t::extract_routers(src, 1, 2);
  EXPECT_EQ(qnames(x), (std::vector<std::string>{"rpc:user.byId", "rpc:user.create", "rpc:health",
                                                 "rpc:cart.add", "rpc:a.b"}));
  // The inline t.router under cart adds its prefix but is not counted as a router of its own.
  EXPECT_EQ(x.routers, 2u);
  EXPECT_EQ(x.anchors[0].line, 2u);
}

// With no mount in the text, the prefix comes from the variable name without its Router ending.
TEST(TrpcRouters, OwnPrefixAlone) {
  auto x = t::extract_routers(
      "const userRouter = t.router({\n  byId: t.procedure.query(() => 1),\n});\n", 1, 2);
  EXPECT_EQ(qnames(x), (std::vector<std::string>{"rpc:user.byId"}));
}

TEST(TrpcCallers, ProxyAndCallerVariables) {
  const char* src =
      "const m = trpc.cart.add.useMutation();\n"
      "const p = trpc.post.all.useQuery();\n"
      "api.useUtils().x.invalidate();\n"
      "client.query();\n"
      "const caller = await createCaller(ctx);\n"
      "await caller.user.byId('1');\n"
      "// trpc.hidden.x.useQuery()\n";
  auto x = t::extract_callers(src, 1, 2);
  EXPECT_EQ(qnames(x), (std::vector<std::string>{"rpc_call:cart.add", "rpc_call:post.all",
                                                 "rpc_call:user.byId"}));
  // Counts caller variables, not calls: three calls are found, but only one goes through a
  // variable made by createCaller.
  EXPECT_EQ(x.callers, 1u);
}

// The factory is followed through each assignment, from f to m to c. The direct m(ctx).other.x()
// is not reported, as no variable holds that caller.
TEST(TrpcCallers, FactoryChain) {
  const char* src =
      "const f = t.createCallerFactory;\n"
      "const m = f(appRouter);\n"
      "const c = m(ctx);\n"
      "c.order.list();\n"
      "m(ctx).other.x();\n";
  auto x = t::extract_callers(src, 1, 2);
  EXPECT_EQ(qnames(x), (std::vector<std::string>{"rpc_call:order.list"}));
}

// Only an absolute literal URL gives a host, kept with its port but without scheme or path. The
// relative URL names no host, and in the template the host is known only at run time.
TEST(TrpcLinks, Hosts) {
  const char* src =
      "httpBatchLink({ url: 'https://api.example.com:8443/trpc' }),\n"
      "httpLink({ url: '/trpc' }),\n"
      "httpLink({ url: `https://${host}/trpc` }),\n";
  auto links = t::extract_client_links(src);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], (t::ClientLink{"api.example.com:8443", 0}));
  EXPECT_TRUE(t::has_trpc_client_calls("const q = trpc.post.all.useQuery();"));
  // A dotted call chain alone is not enough to count as a tRPC call.
  EXPECT_FALSE(t::has_trpc_client_calls("client.fetch.send()"));
  EXPECT_FALSE(t::has_trpc_client_calls("nothing here"));
}

}  // namespace
