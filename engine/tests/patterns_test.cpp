// Pattern conformance over hand-made graphs: role words by name, route methods and paths,
// the population judgement, and whole runs with handler selection, exclusions, the walk to
// the nearest sink, the signature and the located divergence rows.
#include <gtest/gtest.h>

#include "split_fixture.hpp"
#include "vesk/engine/patterns.hpp"

namespace vesk::engine::patterns {
namespace patterns_test {

using graph::CellType;
using graph::EdgeCategory;
using graph::NodeKind;
using split_testing::SplitFixture;

TEST(Patterns, RoleOfName) {
  // The role word must stand as a word of its own, split at underscores or capitals: "user_repo"
  // and "UserDao" match, "userrepo", "restore" and "microservice" do not. Case counts too, since
  // "services" is a role word and "Services" is not.
  const std::pair<const char*, const char*> cases[] = {
      {"UserRepository", "repository"}, {"user_repo", "repository"}, {"repo", "repository"},
      {"orders_store", "repository"},   {"OrderStore", "repository"}, {"UserDao", "repository"},
      {"dao", "repository"},            {"userrepo", ""},             {"restore", ""},
      {"Repositories", ""},             {"UserService", "service"},   {"user_service", "service"},
      {"services", "service"},          {"Service", "service"},       {"Services", ""},
      {"microservice", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(role_of_name(text).value_or(""), want) << text;
  // The role may come from an enclosing part of the qualified name: find says nothing,
  // UserRepository does. In the next line the word follows a dot inside a path-like part.
  EXPECT_EQ(name_role("app::UserRepository::find", "find").value_or(""), "repository");
  EXPECT_EQ(name_role("svc/orders.user_service::go", "").value_or(""), "service");
  EXPECT_FALSE(name_role("app::find", "find"));
}

TEST(Patterns, RouteOfAndPackageOf) {
  EXPECT_EQ(route_of("GET /users/{id}", {}), (std::pair<std::optional<std::string>, std::optional<std::string>>{
                                                 "GET", "/users/{id}"}));
  // Methods are trimmed, put in capitals and listed once, so " get " and the JSON "get" together
  // give one GET. A method that is not a string and a cell that is not JSON are passed over
  // without spoiling the rest.
  const graph::Cell cells[] = {graph::text_cell(CellType::ROUTE_METHOD, " get "),
                               graph::text_cell(CellType::ROUTE_METHOD, "POST"),
                               graph::json_cell(CellType::ROUTE_METHOD, R"({"method":"get"})"),
                               graph::json_cell(CellType::ROUTE_METHOD, R"({"method":7})"),
                               graph::json_cell(CellType::ROUTE_METHOD, "not json")};
  EXPECT_EQ(route_of("route:/orders", cells).first, "GET,POST");
  EXPECT_EQ(route_of("route:/orders", cells).second, "/orders");
  // A name starts with a method only if it is in capitals; "get /x" yields none.
  EXPECT_EQ(route_of("get /x", {}).first, std::nullopt);
  EXPECT_EQ(package_of("a/b/c.py"), "a/b");
  // A file at the root belongs to package ".", with or without a leading slash.
  EXPECT_EQ(package_of("c.py"), ".");
  EXPECT_EQ(package_of("/c.py"), ".");
}

TEST(Patterns, Judgement) {
  auto members = [](std::initializer_list<const char*> sigs) {
    std::vector<HandlerMember> out;
    // Ids count down from 100, so they run against the order of the list. A result sorted by id
    // can then be told from one left in list order.
    uint64_t id = 100;
    for (const char* s : sigs) out.push_back({s, {}, {}, id--, 1});
    return out;
  };
  // A handler with this signature reaches no sink. It counts toward the size of the population but
  // not among the sighted.
  const char* kBlind = "handler>(no effect)";
  struct Case {
    const char* name;
    std::vector<HandlerMember> m;
    std::string status;
    std::string convention;
    uint64_t matching, sighted;
    size_t exceptions, blind;
  };
  // With a support of 5 and a share of 75: four sighted of six is "blind", since the population is
  // large enough but too few are sighted, while four handlers in all are "too_small". Six of eight
  // is exactly 75 percent and passes; five of eight is 62.5 and fails, which leaves convention,
  // matching and exceptions empty.
  const Case cases[] = {
      {"few sighted", members({"handler>db", "handler>db", "handler>db", "handler>db", kBlind, kBlind}), "blind", "", 0,
       4, 0, 2},
      {"six of eight", members({"handler>db", "handler>db", "handler>db", "handler>db", "handler>db", "handler>db",
                                "handler>http_call", "handler>email"}),
       "judged", "handler>db", 6, 8, 2, 0},
      {"five of eight", members({"handler>db", "handler>db", "handler>db", "handler>db", "handler>db",
                                 "handler>http_call", "handler>email", "handler>email"}),
       "no_convention", "", 0, 8, 0, 0},
      {"too small", members({"handler>db", "handler>db", "handler>db", kBlind}), "too_small", "", 0, 3, 0, 1},
      {"tie", members({"handler>http_call", "handler>http_call", "handler>http_call", "handler>db", "handler>db",
                       "handler>db"}),
       "no_convention", "", 0, 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs parallel to the members, one name for each; empty here because these cases check counts
    // and not order.
    std::vector<std::string_view> qnames(c.m.size(), "");
    Judgement j = judge(c.m, qnames, 5, 75);
    EXPECT_EQ(j.status, c.status);
    EXPECT_EQ(j.convention.value_or(""), c.convention);
    EXPECT_EQ(j.matching, c.matching);
    EXPECT_EQ(j.sighted, c.sighted);
    EXPECT_EQ(j.exceptions.size(), c.exceptions);
    EXPECT_EQ(j.blind.size(), c.blind);
  }
  // Equal counts: the bytewise smaller signature is the convention; exceptions order by
  // signature, then qname; blind handlers by qname, then id.
  auto m = members({"handler>http_call", "handler>http_call", "handler>db", "handler>db", "handler>service>db", kBlind,
                    kBlind});
  std::vector<std::string_view> q{"b", "a", "z", "y", "c", "k", "k"};
  Judgement j = judge(m, q, 0, 0);
  EXPECT_EQ(j.convention, "handler>db");
  // Three signatures occur twice, and "(" sorts before "d", so the blind one is listed first. It
  // is still not taken as the convention.
  EXPECT_EQ(j.signatures.front(), (std::pair<std::string, uint64_t>{"handler>(no effect)", 2}));
  // The results are indexes into m. Members 0 and 1 share the http_call signature and are ordered
  // by their names "b" and "a", so 1 comes first; the service signature sorts after them.
  EXPECT_EQ(j.exceptions, (std::vector<size_t>{1, 0, 4}));
  // Both blind members are named "k", so the id decides: member 6 has 94 and member 5 has 95.
  EXPECT_EQ(j.blind, (std::vector<size_t>{6, 5}));
  // Even with a support of zero, a population without any sighted handler is "blind" and not
  // judged, so no share of zero is computed.
  EXPECT_EQ(judge(members({kBlind}), std::vector<std::string_view>{""}, 0, 75).status, "blind");
}

// Flask-like service "svc": routes r (ids 10..) handled by handlers h (ids 20..) in
// svc/api.py; repository functions in svc/orders_repo.py write an ORDERS entity.
struct Shop {
  SplitFixture f;
  static constexpr uint64_t kEntity = 90;
  // Keep i below 10, or the route ids run into the function ids that start at 20. The function is
  // the last node added, which lets a caller attach cells to it through nodes.back(). Its start
  // line is i, counted from zero.
  void handler(uint64_t i, const std::string& name) {
    f.node(10 + i, NodeKind::ROUTE, "POST /" + name);
    f.node(20 + i, NodeKind::FUNCTION, "svc::api::" + name, "svc/api.py", 0, static_cast<int>(i));
    f.edge(10 + i, 20 + i, EdgeCategory::HANDLED_BY);
  }
  Shop() {
    f.node(1, NodeKind::MODULE, "svc::api", "svc/api.py");
    f.node(kEntity, NodeKind::DATA_ENTITY, "orders");
    // Gets its repository role from its edge to the entity. Its module name would suggest the same
    // role, but the report must name the edge as the source.
    f.node(80, NodeKind::FUNCTION, "svc::orders_repo::save", "svc/orders_repo.py");
    SplitFixture::evidence(f.edge(80, kEntity, EdgeCategory::ACCESSES_DATA), "svc/orders_repo.py", 4);
    for (uint64_t i = 0; i < 6; ++i) {
      handler(i, "h" + std::to_string(i));
      f.edge(20 + i, 80, EdgeCategory::CALLS);
    }
    handler(6, "direct");
    SplitFixture::evidence(f.edge(26, kEntity, EdgeCategory::ACCESSES_DATA), "svc/api.py", 42);
  }
};

TEST(Patterns, ConventionAndDivergence) {
  Shop s;
  // Not handlers: a navigation route's target, and a generated one.
  s.f.node(30, NodeKind::ROUTE, "route:/page");
  // The last node at this point is route 30, so the cell marks the route. For the generated case
  // below it is the function that is marked, since handler() adds it after its route.
  s.f.g.repos[0].nodes.back().cells.push_back(graph::json_cell(CellType::ORIGIN, R"({"provenance":"nav_route"})"));
  s.f.node(31, NodeKind::FUNCTION, "svc::ui::page", "svc/ui.py");
  s.f.edge(30, 31, EdgeCategory::HANDLED_BY);
  s.handler(7, "gen");
  s.f.g.repos[0].nodes.back().cells.push_back(
      graph::json_cell(CellType::ORIGIN, R"({"provenance":"generated_proto"})"));
  // A module-level call leads nowhere.
  s.f.edge(1, 80, EdgeCategory::CALLS);
  PatternsReport r = patterns(s.f.answer(), s.f.labels, {});
  // The six handlers through the repository and direct. The generated one is counted under
  // excluded; the navigation target appears in neither number.
  EXPECT_EQ(r.handlers, 7u);
  EXPECT_EQ(r.excluded, (std::map<std::string, uint64_t>{{"generated_proto", 1}}));
  ASSERT_EQ(r.populations.size(), 1u);
  const PopulationRow& p = r.populations[0];
  EXPECT_EQ(p.service, "svc");
  EXPECT_EQ(p.package, std::nullopt);
  EXPECT_EQ(p.status, "judged");
  EXPECT_EQ(p.convention, "handler>repository>db");
  EXPECT_EQ(p.verdict, "6/7");
  // Six handlers pass through the repository function, but it is counted once, as one node with a
  // role.
  EXPECT_EQ(p.role_sources, (std::map<std::string, std::map<std::string, uint64_t>>{{"repository", {{"edge", 1}}}}));
  EXPECT_EQ(r.role_edge, 1u);
  ASSERT_EQ(r.divergences.size(), 1u);
  const DivergenceRow& d = r.divergences[0];
  EXPECT_EQ(d, p.exceptions[0]);
  EXPECT_EQ(d.handler, "svc::api::direct");
  EXPECT_EQ(d.signature, "handler>db");
  EXPECT_EQ(d.file, "svc/api.py");
  // direct was made with i = 6, a start line counted from zero, and rows count from one.
  EXPECT_EQ(d.line, 7);
  EXPECT_EQ(d.route_method, "POST");
  EXPECT_EQ(d.route_path, "/direct");
  ASSERT_EQ(d.path.size(), 1u);
  EXPECT_EQ(d.path[0], (PathHopRow{"svc::api::direct", "orders", "ACCESSES_DATA", false, "svc/api.py", 43}));
  EXPECT_EQ(d.role_sources, (std::vector<RoleSourceRow>{{"svc::api::direct", "handler", "edge"}}));

  // By package; a scope nothing lies under.
  PatternsOptions by_package;
  by_package.by_package = true;
  EXPECT_EQ(patterns(s.f.answer(), s.f.labels, by_package).populations[0].package, "svc");
  PatternsOptions scoped;
  scoped.scope = "elsewhere";
  PatternsReport none = patterns(s.f.answer(), s.f.labels, scoped);
  EXPECT_TRUE(none.populations.empty());
  // Seven and not eight: the generated handler is not counted as out of scope.
  EXPECT_EQ(none.excluded.at("out_of_scope"), 7u);
}

// One handler per top-level folder, so that each is a population of its own.
struct Walks {
  SplitFixture f;
  // The id of the next node. Both add() and handler() take ids from here, so ids are unique within
  // one fixture and follow the order of adding.
  uint64_t next = 1000;
  uint64_t add(NodeKind k, const std::string& qname, uint64_t parent = 0) {
    f.node(next, k, qname, {}, parent);
    return next++;
  }
  // The id is part of the function name, so several handlers in one folder keep distinct names, as
  // the test of backward hops needs. The route is added first, and the id returned is the
  // function's.
  uint64_t handler(const std::string& dir) {
    const uint64_t r = add(NodeKind::ROUTE, "GET /" + dir);
    f.node(next, NodeKind::FUNCTION, dir + "::api::handle" + std::to_string(next), dir + "/api.py");
    f.edge(r, next, EdgeCategory::HANDLED_BY);
    return next++;
  }
  // The first signature of each service's population.
  std::map<std::string, std::string> signatures() {
    PatternsOptions o;
    // Lets a population of one handler be judged. The signatures are also listed for a blind
    // population, which is how the "(no effect)" results below can be read.
    o.min_support = 1;
    std::map<std::string, std::string> out;
    for (const PopulationRow& p : patterns(f.answer(), f.labels, o).populations)
      out[p.service] = p.signatures.at(0).first;
    return out;
  }
};

TEST(Patterns, WalkToTheNearestSink) {
  Walks w;
  // Adds an edge of any category, CALLS by default.
  auto calls = [&](uint64_t a, uint64_t b, EdgeCategory c = EdgeCategory::CALLS) { w.f.edge(a, b, c); };
  const uint64_t db = w.add(NodeKind::DATABASE, "postgres");
  const uint64_t api = w.add(NodeKind::ENDPOINT, "GET /remote");
  // Services collapse; a role met again after another is written again.
  uint64_t h = w.handler("chain");
  const uint64_t s1 = w.add(NodeKind::FUNCTION, "x::UserService"), s2 = w.add(NodeKind::FUNCTION, "x::OrderService");
  const uint64_t repo = w.add(NodeKind::FUNCTION, "x::orders_repo");
  // Two services in a row are written once, so four hops give "handler>service>repository>db".
  calls(h, s1), calls(s1, s2), calls(s2, repo), calls(repo, db, EdgeCategory::ACCESSES_DATA);
  h = w.handler("repeat");
  const uint64_t s0 = w.add(NodeKind::FUNCTION, "x::AuthService"), r2 = w.add(NodeKind::FUNCTION, "x::user_repo");
  const uint64_t s3 = w.add(NodeKind::FUNCTION, "x::MailService");
  // Here a repository lies between the two services, so the second one is written again.
  calls(h, s0), calls(s0, r2), calls(r2, s3), calls(s3, api);
  // A call into a database is no data access; the access is.
  calls(w.handler("called"), db);
  calls(w.handler("accessed"), db, EdgeCategory::ACCESSES_DATA);
  // Six hops reach the sink, seven do not (the last step accesses data: a repository).
  for (int hops : {6, 7}) {
    uint64_t at = w.handler("far" + std::to_string(hops));
    // Adds hops - 1 functions, and the access after the loop is the last hop: five functions and
    // one access make six. The number in the names keeps the two chains apart, and "step" is no
    // role word.
    for (int i = 1; i < hops; ++i) {
      const uint64_t n = w.add(NodeKind::FUNCTION, "x::step" + std::to_string(hops * 10 + i));
      calls(at, n), at = n;
    }
    calls(at, db, EdgeCategory::ACCESSES_DATA);
  }
  // Module-level edges are not walked.
  const uint64_t mod = w.add(NodeKind::MODULE, "x::mod");
  // The module does access the database, so the handler stays blind only because the walk does not
  // continue from a module.
  calls(w.handler("module"), mod), calls(mod, db, EdgeCategory::ACCESSES_DATA);
  // Equally near sinks: the earlier walk edge wins.
  h = w.handler("tie");
  // Both sinks are one hop away. The edge to the endpoint is added first, so http_call wins;
  // swapping these two calls would change the expected signature.
  calls(h, api), calls(h, db, EdgeCategory::ACCESSES_DATA);
  // A stored IMPLEMENTS edge from a class to its interface is walked from the interface.
  h = w.handler("port");
  const uint64_t port = w.add(NodeKind::INTERFACE, "x::OrderPort"), impl = w.add(NodeKind::CLASS, "x::SqlOrders");
  // The second edge is stored from class to interface, against the direction of the walk. Neither
  // name holds a role word; the class becomes a repository through its access in the next line.
  calls(h, port, EdgeCategory::USES), calls(impl, port, EdgeCategory::IMPLEMENTS);
  calls(impl, db, EdgeCategory::ACCESSES_DATA);

  EXPECT_EQ(w.signatures(), (std::map<std::string, std::string>{
                                {"accessed", "handler>db"},
                                {"called", "handler>(no effect)"},
                                {"chain", "handler>service>repository>db"},
                                {"far6", "handler>repository>db"},
                                {"far7", "handler>(no effect)"},
                                {"module", "handler>(no effect)"},
                                {"port", "handler>repository>db"},
                                {"repeat", "handler>service>repository>service>http_call"},
                                {"tie", "handler>http_call"},
                            }));
}

TEST(Patterns, BackwardHopsAndRolesInAnException) {
  Walks w;
  const uint64_t db = w.add(NodeKind::DATABASE, "postgres");
  // Both go into the folder svc together with the handler below, so here three handlers form one
  // population.
  for (int i = 0; i < 2; ++i) w.f.edge(w.handler("svc"), db, EdgeCategory::ACCESSES_DATA);
  const uint64_t h = w.handler("svc");
  const uint64_t port = w.add(NodeKind::INTERFACE, "x::OrderPort"), impl = w.add(NodeKind::CLASS, "x::SqlOrders");
  // The class is the method's parent, but the walk gets from one to the other by the CALLS edge
  // added below.
  const uint64_t put = w.add(NodeKind::METHOD, "x::SqlOrders::put", impl);
  w.f.edge(h, port, EdgeCategory::USES);
  SplitFixture::evidence(w.f.edge(impl, port, EdgeCategory::IMPLEMENTS), "x/sql.py", 2);
  w.f.edge(impl, put, EdgeCategory::CALLS);
  w.f.edge(put, db, EdgeCategory::ACCESSES_DATA);
  PatternsOptions o;
  // Two of three handlers are 66 percent, enough for a share of 50, so "handler>db" is the
  // convention and the third handler the exception.
  o.min_support = 1, o.min_share = 50;
  PatternsReport r = patterns(w.f.answer(), w.f.labels, o);
  ASSERT_EQ(r.divergences.size(), 1u);
  const DivergenceRow& d = r.divergences[0];
  EXPECT_EQ(d.signature, "handler>repository>db");
  EXPECT_EQ((std::pair{d.convention, d.matching}), (std::pair<std::string, uint64_t>{"handler>db", 2}));
  // Read from the row because the name contains the node's id.
  const std::string hq = d.handler;
  EXPECT_EQ(d.path, (std::vector<PathHopRow>{{hq, "x::OrderPort", "USES", false, std::nullopt, std::nullopt},
                                             {"x::OrderPort", "x::SqlOrders", "IMPLEMENTS", true, "x/sql.py", 3},
                                             {"x::SqlOrders", "x::SqlOrders::put", "CALLS", false, std::nullopt,
                                              std::nullopt},
                                             {"x::SqlOrders::put", "postgres", "ACCESSES_DATA", false, std::nullopt,
                                              std::nullopt}}));
  // The class accesses nothing itself; its method does, and is a repository through its own
  // edge; the class has no role.
  EXPECT_EQ(d.role_sources, (std::vector<RoleSourceRow>{{hq, "handler", "edge"},
                                                        {"x::SqlOrders::put", "repository", "edge"}}));
  // In graph mode the report lists every exception; a change set lists only touched ones.
  TouchedSets elsewhere{{db + 100}, {}};
  // No node here has the id db + 100, so nothing on the exception's path was touched and the
  // divergence list is empty.
  EXPECT_TRUE(run(w.f.answer(), w.f.labels, o, &elsewhere).divergences.empty());
  // The key gives the edge as stored, from class to interface, although the path walks it
  // backwards. Touching this one edge must be enough to list the handler, with no node of the path
  // touched.
  TouchedSets via_edge{{}, {EdgeKey{impl, port, static_cast<uint32_t>(EdgeCategory::IMPLEMENTS)}}};
  PatternsReport touched = run(w.f.answer(), w.f.labels, o, &via_edge);
  EXPECT_TRUE(touched.delta_mode);
  EXPECT_EQ(touched.divergences.size(), 1u);
  // The population keeps its exception whatever was touched; the change set filters the divergence
  // list.
  EXPECT_EQ(touched.populations[0].exceptions.size(), 1u);
}

TEST(Patterns, EmptyGraph) {
  SplitFixture f;
  // A function without a route that leads to it is no handler, so there are no populations. The
  // JSON is compared as text, which fixes the order of the keys and requires empty lists and zero
  // counts to be written out.
  f.node(1, NodeKind::FUNCTION, "a::f", "a.py");
  EXPECT_EQ(patterns_json(patterns(f.answer(), f.labels, {})),
            R"({"delta_mode":false,"handlers":0,"judged":0,"skipped_small":0,"excluded":{},)"
            R"("role_sources":{"edge":0,"kind":0,"name":0},"populations":[],"divergences":[],"blind":0})");
}

}  // namespace
}  // namespace vesk::engine::patterns
