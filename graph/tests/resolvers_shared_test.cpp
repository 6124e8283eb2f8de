// The framework and the group resolvers (schemas, cron, config, package, iac) and the
// websocket resolver on hand-built graphs.
#include <gtest/gtest.h>

#include "resolver_graph.hpp"
#include "resolvers/bodies.hpp"
#include "resolvers/framework.hpp"

namespace vesk::graph::testing {
namespace resolvers_shared_test {

using namespace resolvers;
using C = Confidence;

// Runs one resolver over g and returns what it printed to stderr; the edges it makes stay in
// g.cross_edges for the caller to check. GoogleTest allows one stderr capture at a time, so don't
// call this between another CaptureStderr and its GetCapturedStderr.
std::string run(ResolveFn fn, Graph& g) {
  ::testing::internal::CaptureStderr();
  fn(g, {});
  return ::testing::internal::GetCapturedStderr();
}

TEST(ResolverFramework, TallyAndPairing) {
  constexpr std::string_view kWords[] = {"exact", "pattern"};
  // The words given here fix the order of the tally in the report, and a listed word is printed
  // even at zero.
  EvidenceRules rules("queue", kWords);
  ::testing::internal::CaptureStderr();
  // Nothing has been counted yet, so the report must stay silent instead of printing a line of
  // zeros.
  rules.report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Each cell() call adds one to its word, so these two calls are the exact=2 in the report below.
  // Both cells carry the same payload, since the count is not part of it.
  Cell a = rules.cell("exact"), b = rules.cell("exact");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.payload.data, R"({"emitter":"resolver:queue","rule":"exact","basis":"none"})");
  // A word missing from kWords is accepted too: add() counts it by the given amount, and the
  // report lists it after the declared words.
  rules.add("late", 2);
  ::testing::internal::CaptureStderr();
  rules.report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[evidence-rules] resolver=queue exact=2 pattern=0 late=2\n");

  // Members 1 and 2 share the middle value 10, so they never pair with each other. Each pairs with
  // member 3, which has 11, and that gives two edges rather than the three of a full pairing.
  std::vector<GroupMember> m{{1, 10, C::Strong}, {2, 10, C::Strong}, {3, 11, C::Weak}};
  std::vector<Edge> out;
  EXPECT_EQ(pair_across_repos(m, EdgeCategory::SHARES_CONFIG, std::nullopt, std::nullopt, out), 2u);
  EXPECT_EQ(out[0].from, 1u);
  EXPECT_EQ(out[1].from, 2u);
  // An edge takes the weaker confidence of its two ends: Strong with Weak gives Weak.
  EXPECT_EQ(out[0].confidence, C::Weak);
  // With both optional arguments left empty the edges carry no evidence cell.
  EXPECT_TRUE(out[0].cells.empty());

  // index_by_key drops the prefix and the " @..." ending, so "cli:deploy @a" and "cli:deploy @b"
  // meet under "deploy" although they sit in different repositories. The invocation has the same
  // text but another kind and must not raise that count to 3.
  GraphBuilder g(2);
  g.add(0, NodeKind::CLI_COMMAND, "cli:deploy @a");
  g.add(1, NodeKind::CLI_COMMAND, "cli:deploy @b");
  g.add(1, NodeKind::CLI_COMMAND, "cli:");
  g.add(1, NodeKind::CLI_INVOCATION, "cli:deploy");
  auto idx = index_by_key(g.g.repos, NodeKind::CLI_COMMAND, "cli:");
  EXPECT_EQ(idx["deploy"].size(), 2u);
  // A name that is nothing but the prefix is kept under the empty key, so a caller that pairs by
  // key has to expect that key.
  EXPECT_EQ(idx[""].size(), 1u);
}

// Types pair by short name whatever their qualified names, and a CLASS may pair with an INTERFACE.
// Both UserDto classes of repository 0 link to the one in repository 1, but not to each other.
TEST(SharedSchema, PairsSchemaTypesByShortName) {
  GraphBuilder b(2);
  NodeId ma = b.add(0, NodeKind::MODULE, "a::api");
  NodeId a1 = b.add(0, NodeKind::CLASS, "a::api::UserDto", C::Strong, {}, ma, "UserDto");
  NodeId a2 = b.add(0, NodeKind::CLASS, "a::api::x::UserDto", C::Strong, {}, ma, "UserDto");
  // The one node given Medium. The edges below come out Medium although both types are Strong, so
  // the confidence of the enclosing module counts as well.
  NodeId mb = b.add(1, NodeKind::MODULE, "b::types", C::Medium);
  // A namespace package stands between the module and the type, so the resolver has to look one
  // level deeper here. This is the "1 in namespace packages" of the census line.
  NodeId ns = b.add(1, NodeKind::PACKAGE, "b::types::ns", C::Strong, {}, mb, "ns");
  NodeId b1 = b.add(1, NodeKind::INTERFACE, "b::types::ns::UserDto", C::Strong, {}, ns, "UserDto");
  NodeId m2 = b.add(1, NodeKind::MODULE, "b::plain");
  // The short name user_dto is not folded to UserDto: it gets no edge and is not among the three
  // indexed types.
  b.add(1, NodeKind::CLASS, "b::plain::user_dto", C::Strong, {}, m2, "user_dto");
  // The contract both sides are made from.
  b.add(0, NodeKind::MESSAGE_TYPE, "message:proto:a.UserDto", C::Strong, {}, std::nullopt, "UserDto");
  std::string err = run(run_shared_schema, b.g);
  ASSERT_EQ(b.g.cross_edges.size(), 2u);
  EXPECT_NE(find_cross(b.g, a1, b1, EdgeCategory::SHARES_SCHEMA), nullptr);
  EXPECT_NE(find_cross(b.g, a2, b1, EdgeCategory::SHARES_SCHEMA), nullptr);
  EXPECT_EQ(b.g.cross_edges[0].confidence, C::Medium);
  EXPECT_EQ(err, "[schema] indexed 3 schema types (1 in namespace packages), 2 cross-repo pairs\n");
}

TEST(SharedSchema, NamespaceOfManyFilesIsReadOnce) {
  // Repository B declares namespace b::ns in two files: both modules list the one PACKAGE node.
  GraphBuilder b(2);
  NodeId ma = b.add(0, NodeKind::MODULE, "a::api");
  NodeId a1 = b.add(0, NodeKind::CLASS, "a::api::UserDto", C::Strong, {}, ma, "UserDto");
  NodeId m1 = b.add(1, NodeKind::MODULE, "b::one", C::Medium);
  NodeId m2 = b.add(1, NodeKind::MODULE, "b::two");
  NodeId ns = b.add(1, NodeKind::PACKAGE, "b::ns", C::Strong, {}, m1, "ns");
  // Adds the package to the second module's child list by hand, since add() was given m1 as its
  // one parent. If the package were read once per listing module, its two types would count twice
  // and the census would say 5 types, not 3.
  b.g.repos[1].nav.children[m2].push_back(ns);
  NodeId b1 = b.add(1, NodeKind::CLASS, "b::ns::UserDto", C::Strong, {}, ns, "UserDto");
  b.add(1, NodeKind::CLASS, "b::ns::OrderDto", C::Strong, {}, ns, "OrderDto");
  b.add(1, NodeKind::MESSAGE_TYPE, "message:proto:b.UserDto", C::Strong, {}, std::nullopt, "UserDto");
  std::string err = run(run_shared_schema, b.g);
  ASSERT_EQ(b.g.cross_edges.size(), 1u);
  EXPECT_NE(find_cross(b.g, a1, b1, EdgeCategory::SHARES_SCHEMA), nullptr);
  EXPECT_EQ(b.g.cross_edges[0].confidence, C::Medium);  // the first module that lists it
  // The three types are UserDto in each repository plus OrderDto, which is indexed although
  // nothing pairs with it.
  EXPECT_EQ(err, "[schema] indexed 3 schema types (2 in namespace packages), 1 cross-repo pairs\n");
}

// Two repositories declaring the same type name are not enough for an edge. A message type with
// that short name must exist in the graph, and the name must not consist of generic words alone.
TEST(SharedSchema, OnlyASharedContractLinksOneName) {
  struct Case {
    const char* name;
    const char* type;      // declared in repositories 0 and 1, each in its own module
    const char* contract;  // a message type of repository 2, or ""
    size_t edges;
    const char* err;
  };
  // The contract must carry the whole name: Invoice does not vouch for InvoiceRequest. The generic
  // check outranks the contract, so healthRequest is counted as generic even though its contract
  // exists. In the rows without an edge the stderr text is the unlinked line alone, without the
  // "indexed" line.
  const Case kCases[] = {
      {"copies without a contract", "InvoiceRequest", "", 0,
       "[schema] names declared in several repositories left unlinked: generic=0 no_shared_contract=1\n"},
      {"a contract of the build", "InvoiceRequest", "InvoiceRequest", 1,
       "[schema] indexed 2 schema types (0 in namespace packages), 1 cross-repo pairs\n"},
      {"a contract of another name", "InvoiceRequest", "Invoice", 0,
       "[schema] names declared in several repositories left unlinked: generic=0 no_shared_contract=1\n"},
      {"generic words, even with a contract", "healthRequest", "healthRequest", 0,
       "[schema] names declared in several repositories left unlinked: generic=1 no_shared_contract=0\n"},
      {"humps and digits split words", "HTTPStatusResponse_v2", "", 0,
       "[schema] names declared in several repositories left unlinked: generic=0 no_shared_contract=1\n"},
      {"generic words only", "ErrorResponse", "", 0,
       "[schema] names declared in several repositories left unlinked: generic=1 no_shared_contract=0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Repositories 0 and 1 declare the type and repository 2 holds the contract, which shows that
    // the contract may live outside both paired repositories.
    GraphBuilder b(3);
    for (size_t r = 0; r < 2; ++r) {
      NodeId m = b.add(r, NodeKind::MODULE, r ? "b::api" : "a::api");
      b.add(r, NodeKind::STRUCT, std::string(r ? "b::api::" : "a::api::") + c.type, C::Strong, {}, m, c.type);
    }
    // A row without a contract leaves repository 2 empty.
    if (*c.contract)
      b.add(2, NodeKind::MESSAGE_TYPE, std::string("message:proto:x.") + c.contract, C::Strong, {},
            std::nullopt, c.contract);
    std::string err = run(run_shared_schema, b.g);
    EXPECT_EQ(b.g.cross_edges.size(), c.edges);
    EXPECT_EQ(err, c.err);
  }
}

// One name in three repositories gives the three pairs 0-1, 0-2 and 1-2, while shared=1 counts the
// name once.
TEST(MessageSchema, PairsOneQnameAcrossRepos) {
  GraphBuilder b(3);
  for (size_t r = 0; r < 3; ++r) b.add(r, NodeKind::MESSAGE_TYPE, "orders.v1.Order");
  // Differs in the case of one letter, which is enough to keep it apart: it raises message_types
  // to 4 but adds no pair.
  b.add(0, NodeKind::MESSAGE_TYPE, "orders.v1.order");
  std::string err = run(run_message_schema, b.g);
  EXPECT_EQ(b.g.cross_edges.size(), 3u);
  EXPECT_EQ(err, "[schema-link] message_types=4 pairs=3 shared=1\n");
}

// One row per group resolver: the function, the node kind it reads, the edge category it must
// write and a qualified name of that kind.
struct GroupCase {
  const char* name;
  ResolveFn fn;
  NodeKind kind;
  EdgeCategory category;
  const char* qname;
};

TEST(SharedNames, CronConfigPackageIac) {
  const GroupCase kCases[] = {
      {"cron", run_cron, NodeKind::CRON_JOB, EdgeCategory::SHARES_CRON_SCHEDULE, "cron:0 * * * *:sync"},
      {"config", run_config, NodeKind::CONFIG_KEY, EdgeCategory::SHARES_CONFIG, "config:env:DB_URL"},
      {"package", run_package, NodeKind::PACKAGE_DEP, EdgeCategory::SHARES_DEPENDENCY, "package:npm:react"},
      {"iac", run_iac, NodeKind::INFRA_RESOURCE, EdgeCategory::SHARES_INFRA_REF, "infra:deployment:api"},
  };
  for (const GroupCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(3);
    NodeId a1 = b.add(0, c.kind, c.qname);
    NodeId a2 = b.add(0, c.kind, c.qname);  // same id: a duplicate record of one node
    (void)a2;
    // The one Weak node, so the a1 to b1 edge must come out Weak as well.
    NodeId b1 = b.add(1, c.kind, c.qname, C::Weak);
    NodeId c1 = b.add(2, c.kind, c.qname);
    // The whole name is the key for these kinds, so the " @host" ending makes this a different
    // name. If it were cut off, repository 2 would have two ends and the count would be 5, not 3.
    b.add(2, c.kind, std::string(c.qname) + " @host");
    std::string err = run(c.fn, b.g);
    EXPECT_EQ(b.g.cross_edges.size(), 3u);  // a1 -> b1, c1; b1 -> c1: a node listed twice is one end
    const Edge* e = find_cross(b.g, a1, b1, c.category);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->confidence, C::Weak);
    EXPECT_NE(find_cross(b.g, a1, c1, c.category), nullptr);
    // Of these four resolvers the iac one alone prints a census line here; the other three must
    // stay silent.
    EXPECT_EQ(err.empty(), c.kind != NodeKind::INFRA_RESOURCE);
  }
}

// A position with a .tf file counts as tf and the YAML one as k8s. The position is read from a
// text cell as well as from a JSON one. Neither image has a reference edge, and the two still
// count as one pair.
TEST(Iac, CensusLine) {
  GraphBuilder b(2);
  b.add(0, NodeKind::INFRA_RESOURCE, "infra:image:api", C::Strong,
        {text_cell(CellType::POSITION, "modules/app.tf:3-9")});
  b.add(1, NodeKind::INFRA_RESOURCE, "infra:image:api", C::Strong,
        {json_cell(CellType::POSITION, R"({"file":"deploy.yaml"})")});
  EXPECT_EQ(run(run_iac, b.g), "[iac] resources=2 paired=1 tf=1 k8s=1\n");
}

// An image pairs where it names one image, one repository's build: not the placeholder name
// every unnamed Dockerfile takes, nor a public image the services only run or start from, nor a
// name two repositories both build. It links its builder with each runner, never two runners,
// and a tagged build by the tag's repository path.
TEST(Iac, ImagesPairOnlyWhereBuiltOrRun) {
  struct Case {
    const char* name;
    // Per repository: 'b' its Dockerfile builds the image, 'f' a Dockerfile starts FROM it,
    // 'r' a workload or compose service runs it, 't' a compose service builds and tags it
    // (`build:` beside `image:`), 'y' both its Dockerfile builds it and a compose service tags
    // it, 'c' a compose service runs it without building, '-' it has no such image.
    const char* uses;
    // The qualified name of the image under test, added to each repository whose letter is not
    // '-'.
    const char* image;
    // Counts edges that start at this image only; other nodes of the graph may pair as well.
    size_t want_pairs;
    // Per repository, the whole name its reference gives (nullptr: the short name).
    const char* whole[3] = {};
  };
  // Read a row by its letters: in "brr" repository 0 builds and 1 and 2 run, so there are 2 edges,
  // where linking the runners too would give 3. In "bb-" two builders leave no single source, so
  // there are none. Rows that omit the last field refer to the image by its short name.
  const Case kCases[] = {
      {"base image of every service", "fff", "infra:image:java", 0},
      {"placeholder name", "bbb", "infra:image:image", 0},
      {"built in one, base of another", "bf-", "infra:image:base", 1},
      {"run in one, base of another", "fr-", "infra:image:redis", 0},
      {"run in two, built by none", "rr-", "infra:image:postgres", 0},
      {"built and run", "br-", "infra:image:cart", 1},
      {"built in one, run in two", "brr", "infra:image:cart", 2},
      {"built in one, run by a sibling's compose build and a workload", "bcr", "infra:image:orders", 2,
       {nullptr, nullptr, "ghcr.io/acme/orders"}},
      {"built in two", "bb-", "infra:image:api", 0},
      {"base of two services", "ff-", "infra:image:node", 0},
      {"tagged by a compose build, run in another", "tr-", "infra:image:orders-api", 1},
      {"tagged by a compose build, run by another's compose", "tc-", "infra:image:orders-api", 1},
      {"run by two compose files, built by none", "cc-", "infra:image:orders-api", 0},
      {"tagged by two compose builds", "tt-", "infra:image:orders-api", 0},
      {"tagged by its whole name, a public image of its short name run in another", "tr-", "infra:image:postgres",
       0, {"debezium/postgres", nullptr, nullptr}},
      {"built and tagged by its whole name, a public image run in another", "yr-", "infra:image:postgres", 0,
       {"debezium/postgres", nullptr, nullptr}},
      {"tagged by its whole name, run by that name in another", "tr-", "infra:image:orders", 1,
       {"ghcr.io/acme/orders", "ghcr.io/acme/orders", nullptr}},
      // A registry host is where an image is pushed: the tag's path is the name.
      {"tagged without a namespace, run from a registry's namespace", "tr-", "infra:image:orders", 1,
       {"orders", "ghcr.io/acme/orders", nullptr}},
      {"tagged with a namespace, run from a registry", "tr-", "infra:image:orders", 1,
       {"myorg/orders", "registry.example.com/myorg/orders", nullptr}},
      {"tagged for a registry, run by its path", "tr-", "infra:image:orders", 1,
       {"localhost:5000/myorg/orders", "myorg/orders", nullptr}},
      {"tagged with a namespace, run under another", "tr-", "infra:image:orders", 0,
       {"myorg/orders", "registry.example.com/other/orders", nullptr}},
      {"tagged with a namespace, run under a longer path", "tr-", "infra:image:orders", 0,
       {"myorg/orders", "ghcr.io/acme/myorg/orders", nullptr}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(3);
    // Builds one small infrastructure graph per repository from its letter, with the image under
    // test as the shared node name.
    for (size_t i = 0; i < 3; ++i) {
      char u = c.uses[i];
      if (u == '-') continue;
      NodeId img = b.add(i, NodeKind::INFRA_RESOURCE, c.image);
      // Points a user at the image. When the row gives a whole name, that name goes on the
      // reference edge as an ORIGIN cell, not on the image node. edges.back() is the edge just
      // appended, so nothing may add another edge between the two steps.
      auto refer = [&](NodeId from) {
        b.edge(i, from, img, EdgeCategory::INFRA_REFERENCES);
        if (c.whole[i])
          b.g.repos[i].edges.back().cells.push_back(
              json_cell(CellType::ORIGIN, std::string(R"({"image":")") + c.whole[i] + "\"}"));
      };
      if (u == 'f' || u == 'b' || u == 'y') {
        // The index in the name keeps these helper nodes different in each repository, so they
        // cannot pair among themselves.
        NodeId own = b.add(i, NodeKind::INFRA_RESOURCE, "infra:image:svc" + std::to_string(i));
        // Starting FROM an image is an edge from the service's own image to the base, so the base
        // is the target here and is not marked as built.
        if (u == 'f') refer(own);
        if (u == 'b' || u == 'y') {
          // What marks an image as built by a Dockerfile is its own outgoing reference to a base,
          // so the direction is the reverse of refer().
          NodeId from = b.add(i, NodeKind::INFRA_RESOURCE, "infra:image:alpine");
          b.edge(i, img, from, EdgeCategory::INFRA_REFERENCES);
        }
      }
      // For repository 0 the cell reads {"provenance":"compose","project":"p0","builds":true}, and
      // for 'c' the builds entry is left out. That entry is the one difference between a service
      // that builds the image and one that merely runs it. The project differs by repository, so
      // the services themselves share none.
      if (u == 't' || u == 'c' || u == 'y') {
        std::string origin = std::string(R"({"provenance":"compose","project":"p)") + std::to_string(i) + "\"" +
                             (u != 'c' ? R"(,"builds":true})" : "}");
        NodeId svc = b.add(i, NodeKind::INFRA_RESOURCE, "infra:service:svc" + std::to_string(i), C::Medium,
                           {json_cell(CellType::ORIGIN, origin)});
        refer(svc);
      } else if (u == 'r') {
        // A workload refers to the image without any ORIGIN cell of its own, so it counts as a
        // runner.
        refer(b.add(i, NodeKind::INFRA_RESOURCE, "infra:deployment:svc" + std::to_string(i)));
      }
    }
    // The printed text is dropped here; the table is about edges.
    run(run_iac, b.g);
    size_t pairs = 0;
    // An edge holds node ids, so the name of its start is looked up in whichever repository knows
    // that id. Filtering by name matters because alpine can occur in several repositories of one
    // row.
    for (const Edge& e : b.g.cross_edges) {
      const std::string* q = nullptr;
      for (const RepoGraph& r : b.g.repos)
        if (auto it = r.nav.qnames.find(e.from); it != r.nav.qnames.end()) q = &it->second;
      // Adds 1 when the start has a known name equal to the image, and 0 otherwise; the null check
      // comes first because an id may be found in no repository.
      pairs += q && *q == c.image;
    }
    EXPECT_EQ(pairs, c.want_pairs);
  }
}

// The unpaired count is by name, not by node: four nodes carry two names, so it says 2. Both
// repositories build the placeholder name, and neither builds golang.
TEST(Iac, UnpairedImagesAreCounted) {
  GraphBuilder b(2);
  for (size_t i = 0; i < 2; ++i) {
    NodeId own = b.add(i, NodeKind::INFRA_RESOURCE, "infra:image:image");
    NodeId base = b.add(i, NodeKind::INFRA_RESOURCE, "infra:image:golang");
    b.edge(i, own, base, EdgeCategory::INFRA_REFERENCES);
  }
  // Nodes added without a .tf position fall under k8s, hence k8s=4.
  EXPECT_EQ(run(run_iac, b.g),
            "[iac] resources=4 paired=0 tf=0 k8s=4\n"
            "[iac] images left unpaired: 2 (the placeholder name, an image no repository builds, or one several "
            "build)\n");
  EXPECT_TRUE(b.g.cross_edges.empty());
}

// A compose service name pairs only the repositories of one compose project; a Kubernetes
// Service of that name (no project) pairs as before, and never with a compose service.
TEST(Iac, ComposeServicesPairWithinTheirProject) {
  struct Case {
    const char* name;
    const char* projects[3];  // per repository: the compose project, "" a Kubernetes Service, nullptr none
    size_t want_pairs;
    // Whether the census must report one compose service name as left unpaired.
    bool counted;
  };
  // With "shop", "shop" and "maybe" the name does pair once, so it is not reported although the
  // third repository stays out. Compose beside Kubernetes has no pair and is not reported either,
  // so the line does not simply follow from zero pairs.
  const Case kCases[] = {
      {"two repositories' own compose files", {"django", "maybe", nullptr}, 0, true},
      {"one compose project", {"shop", "shop", nullptr}, 1, false},
      {"one project and another", {"shop", "shop", "maybe"}, 1, false},
      {"compose and Kubernetes", {"shop", "", nullptr}, 0, false},
      {"two Kubernetes Services", {"", "", nullptr}, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(3);
    for (size_t i = 0; i < 3; ++i) {
      // A null entry means the repository has no such service at all, unlike the empty text, which
      // still adds one.
      if (!c.projects[i]) continue;
      std::vector<Cell> cells;
      // A Kubernetes Service is expressed by leaving out the ORIGIN cell, so the resolver sees no
      // project.
      if (*c.projects[i])
        cells.push_back(json_cell(CellType::ORIGIN,
                                  std::string(R"({"provenance":"compose","project":")") + c.projects[i] + "\"}"));
      b.add(i, NodeKind::INFRA_RESOURCE, "infra:service:db", C::Medium, cells);
    }
    std::string err = run(run_iac, b.g);
    EXPECT_EQ(b.g.cross_edges.size(), c.want_pairs);
    EXPECT_EQ(err.find("[iac] compose services left unpaired: 1") != std::string::npos, c.counted) << err;
  }
}

// A client name, a handler name and the evidence rule their edge must carry.
struct WsCase {
  const char* name;
  const char* client;
  const char* handler;
  const char* rule;  // "-": no edge
};

TEST(Websocket, SegmentMatching) {
  // Paths are compared by segment, ignoring case and outer slashes. A suffix may be longer on
  // either side, and a parameter may stand on either side but takes exactly one segment:
  // /rooms/42/users has three segments and /rooms/:id two, so there is no edge. A star works as a
  // wildcard at the end of a text such as room*, while a segment that is just a star is plain
  // text. A handler of "/" has no segment to match.
  const WsCase kCases[] = {
      {"exact", "ws_client:/chat", "ws:/chat", "exact"},
      {"case_and_slashes", "ws_client:/Chat/", "ws:/chat", "exact"},
      {"suffix_client_longer", "ws_client:/api/chat", "ws:/chat", "suffix"},
      {"suffix_handler_longer", "ws_client:/chat", "ws:/api/chat", "suffix"},
      {"param_colon", "ws_client:/rooms/42", "ws:/rooms/:id", "param"},
      {"param_brace", "ws_client:/rooms/42", "ws:/rooms/{id}", "param"},
      {"param_angle", "ws_client:/rooms/42", "ws:/rooms/<id>", "param"},
      {"template_client", "ws_client:/rooms/{roomId}", "ws:/rooms/42", "param"},
      {"param_length", "ws_client:/rooms/42/users", "ws:/rooms/:id", "-"},
      {"wildcard", "ws_client:/rooms/room42", "ws:/rooms/room*", "wildcard"},
      {"wildcard_depth", "ws_client:/rooms/x/room42", "ws:/rooms/room*", "-"},
      {"star_segment_is_text", "ws_client:/chat/room", "ws:/chat/*", "-"},
      {"root_handler_pairs_nothing", "ws_client:/chat", "ws:/", "-"},
      {"star_handler", "ws_client:/chat", "ws:*", "-"},
  };
  for (const WsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphBuilder b(2);
    // A Weak client against a default handler shows that the edge takes the weaker confidence.
    NodeId cl = b.add(0, NodeKind::WS_CLIENT, c.client, C::Weak);
    NodeId h = b.add(1, NodeKind::WS_HANDLER, c.handler);
    run(run_websocket, b.g);
    const Edge* e = find_cross(b.g, cl, h, EdgeCategory::WS_CONNECTS);
    // Wrapped in a string_view so that the text is compared and not the two pointers.
    if (std::string_view(c.rule) == "-") {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    // A fatal check, because the next lines dereference e; a failure here ends the whole test and
    // skips the remaining rows.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(rule_of(*e), c.rule);
    EXPECT_EQ(e->confidence, C::Weak);
  }
}

// Covers two ways beyond plain path matching: a handler without a path borrows one from a route,
// and a client's host picks between handlers of the same path.
TEST(Websocket, InheritedPathsAndHostNarrowing) {
  GraphBuilder b(2);
  NodeId cl = b.add(0, NodeKind::WS_CLIENT, "ws_client:/live");
  NodeId h = b.add(1, NodeKind::WS_HANDLER, "ws:default");
  NodeId fn = b.add(1, NodeKind::FUNCTION, "app::live");
  NodeId route = b.add(1, NodeKind::ROUTE, "GET /live");
  // The handler name gives no path, but handler and route are both HANDLED_BY app::live. Through
  // that shared function the handler takes over /live, which then matches the client.
  b.edge(1, h, fn, EdgeCategory::HANDLED_BY);
  b.edge(1, route, fn, EdgeCategory::HANDLED_BY);
  std::string err = run(run_websocket, b.g);
  const Edge* e = find_cross(b.g, cl, h, EdgeCategory::WS_CONNECTS);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(rule_of(*e), "inherited");
  EXPECT_EQ(err,
            "[evidence-rules] resolver=websocket exact=0 suffix=0 param=0 inherited=1 wildcard=0 host=0\n"
            "[ws-resolve] 1 pairs (exact=0 suffix=0 param=0 inherited=1 wildcard=0 host=0) "
            "dropped-generic=0 narrowed-by-host=0\n");

  // Two repositories handle /chat, so the path alone would give two edges. The client's host
  // chat-svc fits the deployment called chat in repository 1, which leaves h1 as the one target.
  GraphBuilder n(3);
  NodeId c2 = n.add(0, NodeKind::WS_CLIENT, "ws_client:/chat", C::Strong, {hit(R"({"host":"chat-svc"})")});
  NodeId h1 = n.add(1, NodeKind::WS_HANDLER, "ws:/chat");
  NodeId h2 = n.add(2, NodeKind::WS_HANDLER, "ws:/chat");
  n.add(1, NodeKind::INFRA_RESOURCE, "infra:deployment:chat");
  run(run_websocket, n.g);
  ASSERT_EQ(n.g.cross_edges.size(), 1u);
  EXPECT_NE(find_cross(n.g, c2, h1, EdgeCategory::WS_CONNECTS), nullptr);
  // The rule names what decided the match, so it is "host" although the path also matches exactly.
  EXPECT_EQ(rule_of(n.g.cross_edges[0]), "host");
  (void)h2;
}

// A client with neither path nor host could mean any handler, so it is linked to none.
TEST(Websocket, GenericClientsAreDropped) {
  GraphBuilder b(2);
  b.add(0, NodeKind::WS_CLIENT, "ws_client:default");
  b.add(1, NodeKind::WS_HANDLER, "ws:/a");
  b.add(1, NodeKind::WS_HANDLER, "ws:/b");
  std::string err = run(run_websocket, b.g);
  EXPECT_TRUE(b.g.cross_edges.empty());
  // dropped-generic is 2 for a single client because there are two handlers it might have met. No
  // evidence-rules line appears, since no rule was counted.
  EXPECT_EQ(err, "[ws-resolve] 0 pairs (exact=0 suffix=0 param=0 inherited=0 wildcard=0 host=0) "
                 "dropped-generic=2 narrowed-by-host=0\n");
}

}  // namespace
}  // namespace vesk::graph::testing
