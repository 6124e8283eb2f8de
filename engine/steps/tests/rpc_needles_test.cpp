/*
 * Exercises the RPC needle pass stage by stage: gates decide from a file's text which parts may
 * run, needle_item runs the chosen recognisers for one file, and fold_needle_outcomes writes the
 * results into the language groups. Fake recognisers and hooks fix what is found, so the tests can
 * check how it is routed, stamped, counted and reported. A file and its record meet through the
 * module id, which both sides derive from the path. The fold consumes the outcomes and edits the
 * groups in place, so part states are checked before it and the graph after it.
 */
#include "vesk/engine/steps/rpc_needles.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/module_path.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::engine::build::rpc_needles {
namespace rpc_needles_test {

using graph::NodeKind;
// Shared by module_of, go_groups and run_item, because the repo is part of each node id and a
// different value on one side would leave files without a matching record.
constexpr graph::RepoId kRepo = 7;

// Gives the id that go_groups' MODULE node gets: same repo, same kind, same module path as
// qualified name. record_index is keyed on it, so a change to one derivation must be made in the
// other too.
graph::NodeId module_of(std::string_view path) {
  return graph::node_id(kRepo, NodeKind::MODULE, parsers::code::module_path_of_file(path));
}

// Stand-in recognisers: a stub per known service named "<Name>Client(", a marker per
// "<Name>ImplBase" (a text holding "CRASH" throws), and one Connect procedure per file.
NeedleFacts fake_clients(std::string_view text, std::string_view, graph::NodeId module,
                         graph::RepoId repo, std::span<const ProtoIndexEntry> services) {
  // add_node writes to a FileParse, so a throwaway one collects the node and its nav entry, and
  // just those two lists are moved out.
  graph::FileParse scratch;
  NeedleFacts out;
  for (const auto& s : services) {
    // A plain substring search, so "NewGreeterClient(c)" counts as a stub for Greeter. The opening
    // parenthesis is part of the needle.
    if (text.find(s.name + "Client(") == std::string_view::npos) continue;
    auto id = parsers::code::add_node(scratch, repo, NodeKind::GRPC_CLIENT, s.name,
                                      "grpc_client:" + s.name, module);
    // The anchor asks the fold for an edge to this node. The edge itself is made later, by the
    // anchor hook.
    out.anchors.push_back({id, 0});
  }
  out.nodes = std::move(scratch.nodes);
  out.nav = std::move(scratch.nav);
  return out;
}

NeedleFacts fake_servers(std::string_view text, std::string_view, graph::NodeId module,
                         graph::RepoId repo, const ServerIndex& services, const graph::FileParse&, bool) {
  // Thrown before anything is collected, so a crashing file yields no server facts. needle_item is
  // expected to catch it and mark just the server part as Failed.
  if (text.find("CRASH") != std::string_view::npos) throw std::runtime_error("bad");
  graph::FileParse scratch;
  NeedleFacts out;
  // Walks the service names of the index, so an empty index gives a finished part with no markers.
  for (const auto& [name, keys] : services.keys)
    if (text.find(name + "ImplBase") != std::string_view::npos)
      out.anchors.push_back({parsers::code::add_node(scratch, repo, NodeKind::GRPC_SERVER, name,
                                                     "grpc_server:" + name, module),
                             1});
  out.nodes = std::move(scratch.nodes);
  out.nav = std::move(scratch.nav);
  return out;
}

ProtoRpcFacts fake_proto(std::string_view, std::string_view, std::string_view, graph::NodeId module,
                         graph::RepoId repo, const RpcServiceIndex& services,
                         const graph::FileParse&, bool) {
  graph::FileParse scratch;
  ProtoRpcFacts out;
  // Names the procedure after the first service of the index and never looks at the text, so it
  // must be called with at least one service.
  auto id = parsers::code::add_node(scratch, repo, NodeKind::RPC_PROCEDURE, "Say",
                                    "rpc:" + services.begin()->first + ".Say", module);
  // Unlike the other two fakes, this one hands over a finished edge. It carries no evidence, which
  // lets the fold test see that the stamp is added later.
  parsers::code::add_edge(scratch, module, id, graph::EdgeCategory::CONTAINS);
  out.nodes = std::move(scratch.nodes);
  out.edges = std::move(scratch.edges);
  out.nav = std::move(scratch.nav);
  // Two different non-zero counts, so that the report line would show it if the counters were
  // swapped or dropped.
  out.counters.connect_procedures = 1;
  out.counters.unowned = 2;
  return out;
}

// The order is client, server, proto, matching the three parts of an outcome.
constexpr RpcRecognisers kRecognisers{fake_clients, fake_servers, fake_proto};

void fake_anchor(graph::FileParse& fp, std::string_view, graph::NodeId module,
                 std::vector<AnchorRequest>& reqs) {
  // One USES edge per request, from the module to the requested node, again without evidence. Two
  // anchors, one client and one server, therefore give the first two edges in the fold test.
  for (const auto& r : reqs) parsers::code::add_edge(fp, module, r.node, graph::EdgeCategory::USES);
}
void fake_imports(graph::FileParse& fp, std::string_view language) {
  // Stamps each node it is given with the language and the number of imports in the parse, for
  // example "go:1". The text thus proves that the hook saw the record's imports, and the nodes
  // bearing it show what the hook was applied to.
  for (auto& n : fp.nodes)
    n.cells.push_back(graph::text_cell(graph::CellType::IMPORTS,
                                       std::string(language) + ":" + std::to_string(fp.imports.size())));
}
constexpr NeedleHooks kHooks{fake_anchor, fake_imports};

// Lives at namespace scope because NeedleFile and run_item's default argument hold a span over it,
// not a copy.
const std::vector<ProtoIndexEntry> kServices = {{"Greeter", {"Say"}, "hello", {}, {}, {}}};

// A group "go" with one record per path; each record starts with its MODULE node.
LanguageGroups go_groups(std::initializer_list<std::string_view> paths) {
  LanguageGroups g;
  for (auto p : paths) {
    graph::FileParse fp;
    // The qualified name has to be the same module path that module_of hashes, or record_index
    // would never lead a file to this record.
    parsers::code::add_node(fp, kRepo, NodeKind::MODULE, p, parsers::code::module_path_of_file(p),
                            std::nullopt);
    // Exactly one import per record, which is where the 1 in the expected "go:1" comes from.
    fp.imports.push_back({"m", graph::ImportModule{"google.golang.org/grpc", {}}, 0});
    g["go"].push_back(std::move(fp));
  }
  return g;
}

// Runs one file through needle_item with an index built afresh from the groups, so positions are
// right for the groups as they stand. The result is empty when the file is skipped.
NeedleOutcome run_item(std::string_view path, std::string_view text, const LanguageGroups& groups,
                       bool twirp = false, std::span<const ProtoIndexEntry> services = kServices) {
  // The last field holds the presence pass's hits. Left as nullopt, it makes the gates search the
  // text itself.
  NeedleFile f{path, text, services, module_of(path), kRepo, twirp, {}, nullptr, nullptr, std::nullopt};
  return needle_item(f, record_index(groups), groups, kRecognisers);
}

// A missing evidence cell reads as an empty string, so a comparison fails with a message and no
// null pointer is followed.
std::string evidence_text(const graph::Edge& e) {
  const auto* c = graph::find_cell(e.cells, graph::CellType::EVIDENCE);
  return c ? c->payload.data : "";
}

TEST(RpcNeedles, Gates) {
  // twirp is an input, the repository flag. The three after it are the expected answers of the
  // gRPC, server and Connect gates.
  struct Case {
    const char* text;
    bool twirp, grpc, server, connect;
  };
  // A gRPC runtime mention opens the server gate as well, while a generated base opens the server
  // gate alone. The two Haberdasher rows differ just in the flag, and the last row shows that the
  // flag by itself opens nothing.
  constexpr Case kCases[] = {
      {"// uses GrpcChannel here", false, true, true, false},
      {"class GreeterImplBase {}", false, false, true, false},
      {"import \"google.golang.org/grpc\"", false, true, true, false},
      {"s := NewHaberdasherServer(h)", false, false, false, false},
      {"s := NewHaberdasherServer(h)", true, false, false, true},
      {"import \"connectrpc.com/connect\"", false, false, false, true},
      {"require \"grpc\"", false, true, true, false},
      {"nothing", true, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mentions_grpc_library(c.text), c.grpc);
    EXPECT_EQ(may_hold_grpc_server(c.text), c.server);
    EXPECT_EQ(mentions_connect_rpc(c.text, c.twirp), c.connect);
  }
}

// The parse's presence pass answers the gates as a search of the text does, for every needle of
// every list; a file whose pass saw none is skipped without its text being read.
TEST(RpcNeedles, PresencePassAnswersTheGates) {
  namespace grpc = parsers::code::extractors::grpc;
  // Starts with one text that holds no needle and one Twirp form, then adds a text for each needle
  // of the four lists, padded on both sides so that the needle is not the whole text.
  std::vector<std::string> texts = {"package a", "s := NewHaberdasherServer(h)"};
  for (auto list : {grpc::grpc_runtime_needles(), grpc::server_base_needles(), grpc::connect_needles(),
                    grpc::twirp_needles()})
    for (auto n : list) texts.push_back("x " + std::string(n) + " y");
  for (const auto& text : texts)
    for (bool twirp : {false, true})
      for (auto services : {std::span<const ProtoIndexEntry>(kServices), std::span<const ProtoIndexEntry>()}) {
        SCOPED_TRACE(text);
        NeedleFile f{"a.go", text, services, 0, kRepo, twirp, {}, nullptr, nullptr, std::nullopt};
        // Must be taken while f.seen is still empty, since that is what makes the gates search the
        // text. The same file is then gated again from its recorded hits.
        RpcGates searched = rpc_gates(f);
        f.seen = grpc::rpc_gate_hits(parsers::code::extractors::find_needles(text));
        RpcGates seen = rpc_gates(f);
        EXPECT_EQ(std::tuple(seen.grpc, seen.server, seen.proto),
                  std::tuple(searched.grpc, searched.server, searched.proto));
      }
  auto groups = go_groups({"svc/a.go"});
  NeedleFile f{"svc/a.go", "GrpcChannel", kServices, module_of("svc/a.go"), kRepo, false, {}, nullptr, nullptr,
               grpc::RpcGateHits{}};
  // The text does hold a runtime needle, but the recorded hits say none was seen. A skip therefore
  // proves that the hits win and the text is not searched.
  EXPECT_FALSE(needle_item(f, record_index(groups), groups, kRecognisers));
  // Turning on this one hit is enough to let the same file through.
  f.seen->runtime = true;
  EXPECT_TRUE(needle_item(f, record_index(groups), groups, kRecognisers));
}

TEST(RpcNeedles, TwirpFlag) {
  using F = std::pair<std::string_view, std::string_view>;
  // The module requirement counts when it stands in a go.mod, at whatever depth.
  std::vector<F> with_mod = {{"a.go", "x"}, {"svc/go.mod", "require github.com/twitchtv/twirp v8"}};
  // The generated file's name is enough here, as its text is empty.
  std::vector<F> with_gen = {{"rpc/haberdasher.twirp.go", ""}};
  // "notgo.mod" ends in the right letters and names the library, yet must not count: the whole
  // file name has to be go.mod.
  std::vector<F> without = {{"go.mod", "module x"}, {"notgo.mod", "github.com/twitchtv/twirp"}};
  EXPECT_TRUE(uses_twirp(with_mod));
  EXPECT_TRUE(uses_twirp(with_gen));
  EXPECT_FALSE(uses_twirp(without));
}

TEST(RpcNeedles, RecordIndexFirstWinsAndSkipsEmpty) {
  auto groups = go_groups({"a.go", "a.go"});
  // Shifts the two records of a.go to positions 1 and 2. The empty record has no module node to be
  // keyed by, and the first of the duplicates wins, so the index holds one entry with the value 1.
  groups["go"].insert(groups["go"].begin(), graph::FileParse{});
  auto index = record_index(groups);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.begin()->second, 1u);
}

TEST(RpcNeedles, SkippedFiles) {
  auto groups = go_groups({"svc/a.go"});
  struct Case {
    const char* name;
    const char* path;
    const char* text;
  };
  // Each row fails for one reason. "GrpcChannel" would open the gates, so the last three are
  // skipped for their path or for lack of a record, not for their text.
  constexpr Case kCases[] = {
      {"no gate", "svc/a.go", "package a"},
      {"no language", "README.md", "GrpcChannel"},
      {"proto file", "api/greeter.proto", "GrpcChannel"},
      {"no record", "svc/b.go", "GrpcChannel"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(run_item(c.path, c.text, groups));
  }
  // Without a known service only servers are read, by the generated code's own names.
  auto unknown = run_item("svc/a.go", "GrpcChannel", groups, false, {});
  ASSERT_TRUE(unknown);
  // NotRun is kept apart from Done with nothing found: the server recogniser did run here, over an
  // empty index.
  EXPECT_EQ(unknown->client.state, NeedlePart<NeedleFacts>::State::NotRun);
  EXPECT_EQ(unknown->server.state, NeedlePart<NeedleFacts>::State::Done);
  EXPECT_EQ(unknown->proto.state, NeedlePart<ProtoRpcFacts>::State::NotRun);
  // A stale index pointing past the group's end is skipped, not read.
  RecordIndex stale = {{{"go", module_of("svc/a.go")}, 5}};
  // The module id matches the index, but the group holds one record, so 0 is the sole valid
  // position and 5 must be caught by a bounds check.
  NeedleFile f{"svc/a.go", "GrpcChannel", kServices, module_of("svc/a.go"), kRepo, false, {}, nullptr, nullptr, std::nullopt};
  EXPECT_FALSE(needle_item(f, stale, groups, kRecognisers));
}

TEST(RpcNeedles, PartsFollowTheGates) {
  auto groups = go_groups({"svc/a.go"});
  using S = NeedlePart<NeedleFacts>::State;
  // A runtime mention alone opens the server gate, so stubs are still looked for.
  auto runtime = run_item("svc/a.go", "grpc.Dial(x); NewGreeterClient(c)", groups);
  // Stops the test on an empty result, because the lines below dereference it.
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->client.state, S::Done);
  EXPECT_EQ(runtime->client.facts.nodes.size(), 1u);
  EXPECT_EQ(runtime->server.state, S::Done);
  EXPECT_EQ(runtime->proto.state, NeedlePart<ProtoRpcFacts>::State::NotRun);
  // The position of svc/a.go within its language group, which the fold uses to find the record
  // again.
  EXPECT_EQ(runtime->position, 0u);
  EXPECT_EQ(runtime->module_id, module_of("svc/a.go"));
  // Generated bases without a runtime mention: markers, no stubs.
  auto bases = run_item("svc/a.go", "type x struct{ GreeterImplBase }; NewGreeterClient(c)", groups);
  ASSERT_TRUE(bases);
  // The text does contain "GreeterClient(", so NotRun shows that the client gate was shut, not
  // that the search came up empty.
  EXPECT_EQ(bases->client.state, S::NotRun);
  EXPECT_EQ(bases->server.facts.nodes.size(), 1u);
  // Twirp forms count only with the repository flag.
  EXPECT_FALSE(run_item("svc/a.go", "NewGreeterServer(h)", groups, false));
  // The text is the same as in the line above, so the flag alone makes the difference.
  auto twirp = run_item("svc/a.go", "NewGreeterServer(h)", groups, true);
  ASSERT_TRUE(twirp);
  EXPECT_EQ(twirp->proto.state, NeedlePart<ProtoRpcFacts>::State::Done);
  EXPECT_EQ(twirp->server.state, S::NotRun);
}

TEST(RpcNeedles, FoldAppendsStampsAndReports) {
  auto groups = go_groups({"svc/a.go", "svc/b.go"});
  std::vector<NeedleOutcome> outcomes;
  // An empty outcome stays in the list, and the fold must step over it without counting it among
  // the found files.
  outcomes.push_back(run_item("svc/a.go", "package a", groups));  // skipped
  outcomes.push_back(run_item(
      "svc/b.go", "grpc.Dial(x)\nNewGreeterClient(c)\nGreeterImplBase\nconnectrpc.com/connect",
      groups));
  std::vector<std::string> errors;
  // Takes the outcomes by move, so they are not to be read afterwards. The groups are changed in
  // place.
  auto totals = fold_needle_outcomes(groups, std::move(outcomes), kHooks, errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(totals.found_files, 1u);
  EXPECT_EQ(totals.client_stubs, 1u);
  EXPECT_EQ(totals.server_markers, 1u);
  EXPECT_EQ(totals.proto.connect_procedures, 1u);

  const auto& a = groups["go"][0];
  EXPECT_EQ(a.nodes.size(), 1u);
  const auto& b = groups["go"][1];
  ASSERT_EQ(b.nodes.size(), 4u);  // module, then client, server, proto in that order
  // Kinds are looked up in the record's own nav, so these checks also prove that the new nodes'
  // nav entries were merged along with the nodes.
  EXPECT_EQ(graph::kind_of(b.nav, b.nodes[1].id), graph::NodeKind::GRPC_CLIENT);
  EXPECT_EQ(graph::kind_of(b.nav, b.nodes[2].id), graph::NodeKind::GRPC_SERVER);
  EXPECT_EQ(graph::kind_of(b.nav, b.nodes[3].id), graph::NodeKind::RPC_PROCEDURE);
  // The module node was there before the fold and must not be stamped, though the hook stamps each
  // node it is handed.
  EXPECT_FALSE(graph::find_cell(b.nodes[0].cells, graph::CellType::IMPORTS));
  for (size_t i = 1; i < 4; ++i) {
    const auto* imp = graph::find_cell(b.nodes[i].cells, graph::CellType::IMPORTS);
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->payload.data, "go:1");
  }
  // Client anchor, server anchor, then the CONTAINS edge from the proto part. The first and last
  // carry different rules, so evidence depends on which part an edge came from.
  ASSERT_EQ(b.edges.size(), 3u);
  EXPECT_EQ(evidence_text(b.edges[0]),
            "{\"emitter\":\"extractor:rpc_needles\",\"rule\":\"anchor\",\"basis\":\"none\"}");
  EXPECT_EQ(evidence_text(b.edges[2]),
            "{\"emitter\":\"extractor:rpc_needles\",\"rule\":\"proto_rpc\",\"basis\":\"none\"}");

  auto lines = needle_report_lines(groups, kServices.size(), totals, "svc");
  // Counts that are zero are still printed, so the proto line keeps its full shape.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[grpc-client] 1 stubs from 1 known services (proto-needle +1) repo=svc",
                       "[grpc-server-impl] 1 server markers from 1 known services repo=svc",
                       "[proto-rpc] connect procedures=1 calls=0 twirp procedures=0 calls=0 "
                       "(ambiguous=0 unowned=2) repo=svc"}));
}

TEST(RpcNeedles, FailedPartCostsOnlyThatPart) {
  auto groups = go_groups({"svc/a.go"});
  std::vector<NeedleOutcome> outcomes;
  outcomes.push_back(run_item("svc/a.go", "grpc.Dial(x); NewGreeterClient(c); CRASH", groups));
  // The fake threw inside needle_item, yet an outcome came back: the failure is stored in the
  // part's state and reported by the fold.
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(outcomes[0]->server.state, NeedlePart<NeedleFacts>::State::Failed);
  std::vector<std::string> errors;
  auto totals = fold_needle_outcomes(groups, std::move(outcomes), kHooks, errors);
  EXPECT_EQ(errors, std::vector<std::string>{"svc/a.go: PANIC (grpc server needles)"});
  EXPECT_EQ(totals.client_stubs, 1u);
  EXPECT_EQ(totals.server_markers, 0u);
  // The module plus the client stub, which survives the failure of its neighbour.
  EXPECT_EQ(groups["go"][0].nodes.size(), 2u);
}

TEST(RpcNeedles, PartLinesComeBackInWalkOrder) {
  auto groups = go_groups({"svc/a.go", "svc/b.go"});
  std::vector<NeedleOutcome> outcomes;
  for (size_t i = 0; i < 2; ++i) {
    // Built by hand with report lines but no nodes. Lines are gathered file by file, client before
    // server, and a stub count of 0 shows that lines are not counted as stubs.
    NeedleFound f;
    f.path = i ? "svc/b.go" : "svc/a.go";
    f.language = "go";
    f.position = i;
    f.client.state = NeedlePart<NeedleFacts>::State::Done;
    f.client.facts.lines = {f.path + " client"};
    f.server.state = NeedlePart<NeedleFacts>::State::Done;
    f.server.facts.lines = {f.path + " server"};
    outcomes.push_back(std::move(f));
  }
  std::vector<std::string> errors;
  auto totals = fold_needle_outcomes(groups, std::move(outcomes), kHooks, errors);
  EXPECT_EQ(totals.lines, (std::vector<std::string>{"svc/a.go client", "svc/a.go server",
                                                     "svc/b.go client", "svc/b.go server"}));
  EXPECT_EQ(totals.client_stubs, 0u);
}

TEST(RpcNeedles, EmptyFactsChangeNothing) {
  auto groups = go_groups({"svc/a.go"});
  // A full copy, so the comparison below covers each compared field of the record, not just its
  // node list.
  graph::FileParse before = groups["go"][0];
  NeedleFacts empty;
  // Has an anchor and a nav entry but no node. With no node to add, neither may reach the record,
  // and the returned count is 0.
  empty.anchors.push_back({42, 3});
  graph::define(empty.nav, 42, "x", "x", NodeKind::GRPC_CLIENT, std::nullopt);
  EXPECT_EQ(apply_rpc_needles(groups["go"][0], std::move(empty), "svc/a.go", module_of("svc/a.go"),
                              "go", kHooks),
            0u);
  EXPECT_EQ(groups["go"][0], before);
  // Without hooks the nodes still land, with no anchor edges and no IMPORTS cell.
  NeedleFacts one = fake_clients("GreeterClient(", "svc/a.go", module_of("svc/a.go"), kRepo, kServices);
  EXPECT_EQ(apply_rpc_needles(groups["go"][0], std::move(one), "svc/a.go", module_of("svc/a.go"),
                              "go", NeedleHooks{}),
            1u);
  EXPECT_TRUE(groups["go"][0].edges.empty());
  // Index 1 is the new stub, since the module node holds index 0.
  EXPECT_FALSE(graph::find_cell(groups["go"][0].nodes[1].cells, graph::CellType::IMPORTS));
  // Nothing found and no known service: no report line at all.
  EXPECT_TRUE(needle_report_lines(go_groups({"x.go"}), 0, NeedleTotals{}, "r").empty());
}

}  // namespace
}  // namespace vesk::engine::build::rpc_needles
