// Call binding, the post-bind pass, method-level implements and the superclass binders over
// hand-built records: strategies, evidence, counters and the exact summary lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "fixture.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/calls.hpp"

namespace vesk::graph::testing {
namespace bind_calls_test {

using calls::bind_calls;

// Two TS files: lib.ts declares class Store (save, flush), an enum Color (name), interface
// Saver (save) and function make; app.ts imports them and calls in every form.
struct TwoFiles {
  RepoGraph g;
  NodeId m_lib, m_app, store, save, flush, color, color_name, saver, saver_save, make, app_cls,
      run, ctor;
  // Parents are added before their members because add takes the parent's id. App is left out of
  // the import bindings on purpose of the table below: a bare "App" can then bind only as a symbol
  // of the caller's own module.
  TwoFiles() {
    FileBuilder lib("src/lib.ts");
    m_lib = lib.module("lib", "src::lib");
    store = lib.add(NodeKind::CLASS, "Store", "src::lib::Store", m_lib);
    save = lib.add(NodeKind::METHOD, "save", "src::lib::Store::save", store);
    flush = lib.add(NodeKind::METHOD, "flush", "src::lib::Store::flush", store);
    color = lib.add(NodeKind::ENUM, "Color", "src::lib::Color", m_lib);
    color_name = lib.add(NodeKind::METHOD, "name", "src::lib::Color::name", color);
    saver = lib.add(NodeKind::INTERFACE, "Saver", "src::lib::Saver", m_lib);
    saver_save = lib.add(NodeKind::METHOD, "save", "src::lib::Saver::save", saver);
    make = lib.add(NodeKind::FUNCTION, "make", "src::lib::make", m_lib);
    FileBuilder app("src/app.ts");
    m_app = app.module("app", "src::app");
    app_cls = app.add(NodeKind::CLASS, "App", "src::app::App", m_app);
    run = app.add(NodeKind::METHOD, "run", "src::app::App::run", app_cls);
    ctor = app.add(NodeKind::METHOD, "constructor", "src::app::App::constructor", app_cls);
    // These two records are what the receiver cases rest on: "this.store" finds Store through the
    // member type of App, and "s" through the local type of run. They have to be in place before
    // app.take() hands the file over.
    add_member_type(app.fp.nav, app_cls, "store", "Store");
    add_local_type(app.fp.nav, run, "s", "Store");
    std::vector<FileParse> files;
    files.push_back(lib.take());
    files.push_back(app.take());
    RepoBuild b = build_repo_graph(kRepo, std::move(files));
    g = std::move(b.graph);
    // The indexes are built from the finished graph, so this follows the move into g; nodes added
    // later would not be in them.
    build_name_indexes(g);
    // Written by hand in place of import resolution. "lib" maps to the module itself, which lets
    // the attribute case lib.make start from a module rather than a class.
    g.import_bindings[m_app] = {{"make", make}, {"Store", store}, {"Color", color}, {"Saver", saver},
                                {"lib", m_lib}};
  }
};

// Gives the evidence of the first matching CALLS edge. An empty result can mean there is no such
// edge, or that the edge found yields no evidence.
std::optional<code_domain::Evidence> call_evidence(const RepoGraph& g, NodeId from, NodeId to) {
  for (const Edge& e : g.edges)
    if (e.from == from && e.to == to && e.category == EdgeCategory::CALLS)
      return code_domain::evidence_of(e.cells);
  return std::nullopt;
}

struct Case {
  const char* name;
  CallQualifier q;
  bool from_ctor;
  const char* rule;  // nullptr: stays unbound
  // Index into CallBindStats::counts of the counter the case must raise to 1. It is not read when
  // rule is null, so the 0 in those rows means nothing.
  size_t counter;
};

// The position of a row also serves as its line number in CallerRunsBindAsSingleSites, which adds
// 100 per round, so the table must stay at 100 rows or fewer for the lines to be distinct. The two
// "bare field" rows hold the same qualifier and differ only in the caller: a field named without
// "this" is taken as a receiver in the constructor alone.
const Case kCases[] = {
      {"bare import", QBare{"make"}, false, "import_binding", 0},
      {"bare module member", QBare{"App"}, false, "module_symbol", 1},
      {"self method", QSelfMethod{"run"}, false, "self_method", 4},
      {"attribute on imported module", QAttribute{"lib", "make"}, false, "attribute", 3},
      {"attribute on imported class", QAttribute{"Store", "save"}, false, "attribute", 3},
      {"local typed receiver", QAttribute{"s", "flush"}, false, "receiver_type", 5},
      {"field receiver", QComplexReceiver{"this.store", "save"}, false, "receiver_type", 5},
      {"constructed receiver", QComplexReceiver{"new Store()", "flush"}, false, "receiver_type", 5},
      {"bare field outside constructor", QAttribute{"store", "save"}, false, nullptr, 0},
      {"bare field in constructor", QAttribute{"store", "save"}, true, "receiver_type", 5},
      {"super never by strategies", QSuperMethod{"save"}, false, nullptr, 0},
      {"unknown bare", QBare{"nothing"}, false, nullptr, 0},
};

TEST(BindCalls, StrategiesInOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh graph per case, since bind_calls adds to the edges: the counts of 0 or 1 below would
    // otherwise include the cases before.
    TwoFiles f;
    NodeId from = c.from_ctor ? f.ctor : f.run;
    std::vector<CallSite> sites{{from, c.q, 12}};
    CallBindStats stats;
    std::vector<std::string> lines;
    bind_calls(f.g, sites, stats, lines, nullptr);
    if (!c.rule) {
      // Sites that bind are taken out of the vector and the others stay, so its size tells the
      // outcome.
      EXPECT_EQ(sites.size(), 1u);
      EXPECT_EQ(count_edges(f.g, EdgeCategory::CALLS), 0u);
      continue;
    }
    ASSERT_TRUE(sites.empty());
    ASSERT_EQ(count_edges(f.g, EdgeCategory::CALLS), 1u);
    // Relies on bind_calls appending its edges at the end of the graph's list.
    const Edge& e = f.g.edges.back();
    auto ev = code_domain::evidence_of(e.cells);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->emitter, "graph:calls");
    EXPECT_EQ(ev->rule, c.rule);
    EXPECT_EQ(ev->line, 12u);
    EXPECT_EQ(ev->basis, code_domain::EvidenceBasis::site);
    EXPECT_FALSE(ev->file);
    EXPECT_EQ(stats.counts[c.counter], 1u);
  }
}

// All cases in one run, callers changing between neighbours and repeating side by side:
// what a caller's sites share is looked up once, yet every site binds as it does alone.
TEST(BindCalls, CallerRunsBindAsSingleSites) {
  TwoFiles f;
  std::vector<CallSite> sites;
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(kCases); ++i)
      sites.push_back({kCases[i].from_ctor ? f.ctor : f.run, kCases[i].q, uint32_t(round * 100 + i)});
  // Taken before binding, because bind_calls shrinks sites and the expected lists below must cover
  // all that went in.
  const size_t n = sites.size();
  CallBindStats stats;
  std::vector<std::string> lines;
  bind_calls(f.g, sites, stats, lines, nullptr);
  std::vector<std::pair<std::string, uint32_t>> drawn, want_drawn;
  for (const Edge& e : f.g.edges)
    if (e.category == EdgeCategory::CALLS) {
      auto ev = code_domain::evidence_of(e.cells);
      drawn.emplace_back(ev->rule.value_or(""), ev->line.value_or(0));
    }
  std::vector<uint32_t> left, want_left;
  for (const CallSite& c : sites) left.push_back(c.line);
  for (size_t k = 0; k < n; ++k) {
    const Case& c = kCases[k % std::size(kCases)];
    uint32_t line = uint32_t((k / std::size(kCases)) * 100 + k % std::size(kCases));
    if (c.rule) {
      want_drawn.emplace_back(c.rule, line);
    } else {
      want_left.push_back(line);
    }
  }
  // Vectors, not sets, are compared: edges must come out in the order of their sites, and
  // leftovers must keep theirs.
  EXPECT_EQ(drawn, want_drawn);
  EXPECT_EQ(left, want_left);
}

TEST(BindCalls, SummaryLines) {
  TwoFiles f;
  // One site per kind of report. Color.name raises the enum line, Saver.save the static interface
  // count, and store.save is skipped because run is no constructor. The two "new" receivers share
  // a line: Missing is unbound and Store bound, which makes ext=ts:2 the sum of both.
  std::vector<CallSite> sites{{f.run, QAttribute{"Color", "name"}, 1},
                              {f.run, QAttribute{"Saver", "save"}, 2},
                              {f.run, QAttribute{"store", "save"}, 3},
                              {f.run, QComplexReceiver{"new Missing()", "go"}, 4},
                              {f.run, QComplexReceiver{"new Store()", "save"}, 5}};
  CallBindStats stats;
  std::vector<std::string> lines;
  bind_calls(f.g, sites, stats, lines, nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[resolve] enum-owned calls bound: self_method=0 attribute=1 ext=ts",
                       "[iface] interface-method calls bound: 1 (receiver=0 static=1)",
                       "[recv] bare field receivers skipped outside constructor: 1 (ext=ts:1)",
                       "[recv] constructed receivers: bound=1 unbound=1 (ext=ts:2)"}));
}

TEST(BindCalls, HookIsLastAndKeepsItsEvidence) {
  TwoFiles f;
  struct State {
    NodeId target;
    int asked = 0;
  } st{f.flush};
  // The callback captures nothing and reaches its state through the void pointer, so st has to
  // outlive the bind_calls run.
  CallBindHook hook{&st, [](void* s, const RepoGraph&, const CallSite&)
                             -> std::optional<std::pair<NodeId, code_domain::Evidence>> {
                      auto* state = static_cast<State*>(s);
                      ++state->asked;
                      // Neither line nor basis is set here, yet the edge is expected to carry row
                      // 7 and the site basis: bind_calls completes them from the call site and
                      // leaves the emitter, rule and file as the hook gave them.
                      code_domain::Evidence ev;
                      ev.emitter = "graph:cpp_scope";
                      ev.rule = "qualified";
                      ev.file = "x.cc";
                      return std::pair{state->target, ev};
                    }};
  std::vector<CallSite> sites{{f.run, QBare{"make"}, 1}, {f.run, QSuperMethod{"flush"}, 7}};
  CallBindStats stats;
  std::vector<std::string> lines;
  bind_calls(f.g, sites, stats, lines, &hook);
  // Two sites but one question: make is bound by its import, so only the super call, which the
  // strategies leave alone, gets to the hook.
  EXPECT_EQ(st.asked, 1);
  EXPECT_EQ(stats.counts[20], 1u);
  auto ev = call_evidence(f.g, f.run, f.flush);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->emitter, "graph:cpp_scope");
  EXPECT_EQ(ev->file, "x.cc");
  EXPECT_EQ(ev->line, 7u);
  EXPECT_EQ(ev->basis, code_domain::EvidenceBasis::site);
}

// The pool of these tests: the jobs spread over four threads, indices interleaved.
void four_threads(size_t n, const std::function<void(size_t)>& job) {
  std::vector<std::thread> threads;
  // Thread t runs t, t + 4, t + 8 and so on: with n = 10, thread 1 takes 1, 5 and 9. Each index is
  // run exactly once, and for n below 4 some threads have nothing to do.
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < n; i += 4) job(i);
    });
  // All threads are joined before returning, as the caller may use the results at once and job is
  // held by reference.
  for (std::thread& th : threads) th.join();
}

TEST(BindCalls, RunSplitOverThePoolMatchesOneRun) {
  // Every strategy, the receiver reports and a shared hook, many times over: enough call
  // sites for several chunks.
  const CallQualifier kMix[] = {QBare{"make"},
                                QSelfMethod{"run"},
                                QAttribute{"Color", "name"},
                                QAttribute{"Saver", "save"},
                                QAttribute{"store", "save"},
                                QComplexReceiver{"new Missing()", "go"},
                                QComplexReceiver{"new Store()", "save"},
                                QAttribute{"s", "flush"},
                                QSuperMethod{"flush"},
                                QBare{"nothing"}};
  // Everything a run can change, kept together so that the two runs can be compared after their
  // fixtures are gone.
  struct Out {
    RepoGraph g;
    std::vector<CallSite> sites;
    CallBindStats stats;
    std::vector<std::string> lines;
    HookCounts counts{};
  };
  auto run = [&](RunIndexed pool) {
    TwoFiles f;
    Out out;
    // The caller pattern of 7 and the form pattern of 10 share no factor, so over 70 sites each
    // form is seen from both callers. The index as line number makes every site distinct.
    for (uint32_t i = 0; i < 20000; ++i)
      out.sites.push_back({i % 7 == 0 ? f.ctor : f.run, kMix[i % std::size(kMix)], i});
    CallBindHook hook;
    hook.bind_shared = [](const void*, const RepoGraph& g, const CallSite& c, HookCounts& counts)
        -> std::optional<std::pair<NodeId, code_domain::Evidence>> {
      // The answer depends on the site's line alone, not on how often or in which order the hook
      // is asked. Site 18, a super call, binds and raises counts[0]; site 9, an unknown name,
      // raises counts[1]; site 5 is declined and stays.
      if (c.line % 3 != 0) return std::nullopt;
      ++counts[c.line % 2];
      code_domain::Evidence ev;
      ev.emitter = "graph:test_hook";
      return std::pair{g.nodes.front().id, ev};
    };
    hook.counts = &out.counts;
    bind_calls(f.g, out.sites, out.stats, out.lines, &hook, pool);
    out.g = std::move(f.g);
    return out;
  };
  Out one = run(nullptr);
  Out split = run(&four_threads);
  // With nothing left over, or no hook count below, the comparisons would hold without testing
  // those paths.
  EXPECT_GT(one.sites.size(), 0u);
  EXPECT_EQ(split.sites, one.sites);
  EXPECT_EQ(split.g.edges, one.g.edges);
  EXPECT_EQ(split.stats, one.stats);
  EXPECT_EQ(split.lines, one.lines);
  EXPECT_EQ(split.counts, one.counts);
  EXPECT_GT(one.counts[0] + one.counts[1], 0u);
}

TEST(BindCalls, CallerWithoutModuleStaysUnbound) {
  TwoFiles f;
  // The qualifier would bind from run, so it is the caller's id, unknown to the graph, that keeps
  // the site unbound. No counter may move either.
  std::vector<CallSite> sites{{12345, QBare{"make"}, 1}};
  CallBindStats stats;
  std::vector<std::string> lines;
  bind_calls(f.g, sites, stats, lines, nullptr);
  EXPECT_EQ(sites.size(), 1u);
  EXPECT_EQ(stats, CallBindStats{});
}

TEST(PostBind, HeritageAndEnumMembers) {
  TwoFiles f;
  std::vector<UnresolvedRef> refs{
      {f.app_cls, f.m_app, QBare{"Saver"}, EdgeCategory::IMPLEMENTS, 3},
      {f.app_cls, f.m_app, QBare{"Nope"}, EdgeCategory::USES, 4},
      {f.app_cls, f.m_app, QBare{"Store"}, EdgeCategory::INHERITS_FROM, 5},
  };
  CallBindStats stats;
  std::vector<std::string> lines;
  calls::post_bind_pass(f.g, refs, stats, lines);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(std::get<QBare>(refs[0].qualifier).name, "Nope");
  // Counter 10 holds the references bound: Saver and Store, while Nope stays in refs.
  EXPECT_EQ(stats.counts[10], 2u);
  // The evidence is checked inside the loop, so without this flag a missing edge would pass
  // unnoticed.
  bool found = false;
  for (const Edge& e : f.g.edges)
    if (e.from == f.app_cls && e.to == f.saver && e.category == EdgeCategory::IMPLEMENTS) {
      auto ev = code_domain::evidence_of(e.cells);
      EXPECT_EQ(ev->emitter, "graph:refs");
      EXPECT_EQ(ev->file, "src/app.ts");
      EXPECT_EQ(ev->line, 3u);
      found = true;
    }
  EXPECT_TRUE(found);

  // The class-level edge refined to its methods.
  lines.clear();
  calls::method_level_implements(f.g, lines);
  EXPECT_EQ(lines, std::vector<std::string>{});  // App has no save
  // The same pair twice, the weaker first: one method edge must result, and it must take the
  // Strong confidence rather than that of the first edge met.
  f.g.edges.push_back(Edge{f.store, f.saver, EdgeCategory::IMPLEMENTS, Confidence::Medium, {}});
  f.g.edges.push_back(Edge{f.store, f.saver, EdgeCategory::IMPLEMENTS, Confidence::Strong, {}});
  calls::method_level_implements(f.g, lines);
  EXPECT_EQ(lines, std::vector<std::string>{"[iface] method-level implements: 1 (interfaces=1)"});
  // A reference into the edge vector, so it is read before the next pass, which could grow the
  // vector.
  const Edge& e = f.g.edges.back();
  EXPECT_EQ(e.from, f.save);
  EXPECT_EQ(e.to, f.saver_save);
  EXPECT_EQ(e.confidence, Confidence::Strong);
  lines.clear();
  calls::method_level_implements(f.g, lines);
  EXPECT_TRUE(lines.empty());  // already there
}

// Runs the jobs last first, so a result that depended on the schedule would show.
void reverse_pool(size_t n, const std::function<void(size_t)>& job) {
  // The test and decrement in one step suit an unsigned index: n = 3 runs 2, 1, 0, and n = 0 runs
  // nothing.
  for (size_t i = n; i-- > 0;) job(i);
}

// Every strategy's case repeated past several chunks: the pool's result is the serial one,
// edges, leftovers, counters and lines alike.
TEST(BindCalls, ChunksOnThePoolGiveTheSerialResult) {
  const CallQualifier kForms[] = {QBare{"make"},          QSelfMethod{"run"},
                                  QAttribute{"Color", "name"}, QAttribute{"Saver", "save"},
                                  QAttribute{"store", "save"}, QComplexReceiver{"new Store()", "save"},
                                  QComplexReceiver{"new Missing()", "go"}, QBare{"nothing"}};
  // The zero ids and the lines are placeholders replaced per reference in run, since node ids are
  // known only once a fixture exists.
  const UnresolvedRef kRefs[] = {{0, 0, QBare{"Saver"}, EdgeCategory::IMPLEMENTS, 3},
                                 {0, 0, QBare{"Nope"}, EdgeCategory::USES, 4},
                                 {0, 0, QBare{"Store"}, EdgeCategory::INHERITS_FROM, 5},
                                 {0, 0, QAttribute{"Color", "name"}, EdgeCategory::USES, 6}};
  auto run = [&](RunIndexed pool) {
    TwoFiles f;
    std::vector<CallSite> sites;
    std::vector<UnresolvedRef> refs;
    for (uint32_t i = 0; i < 9000; ++i) {
      sites.push_back({i % 5 == 0 ? f.ctor : f.run, kForms[i % std::size(kForms)], i});
      UnresolvedRef r = kRefs[i % std::size(kRefs)];
      r.from = f.app_cls, r.from_module = f.m_app, r.line = i;
      refs.push_back(r);
    }
    CallBindStats stats;
    std::vector<std::string> lines;
    bind_calls(f.g, sites, stats, lines, nullptr, pool);
    calls::post_bind_pass(f.g, refs, stats, lines, pool);
    // One string holds edges, leftovers, counters and lines in their order, so a single comparison
    // covers them all. An edge without a rule or line prints an empty text or 0 instead.
    std::string dump;
    for (const Edge& e : f.g.edges) {
      auto ev = code_domain::evidence_of(e.cells);
      dump += fmt::format("{} {} {} {} {}\n", e.from, e.to, graph::id(e.category),
                          ev && ev->rule ? *ev->rule : std::string(), ev && ev->line ? *ev->line : 0u);
    }
    for (const CallSite& c : sites) dump += fmt::format("left call {}\n", c.line);
    for (const UnresolvedRef& r : refs) dump += fmt::format("left ref {}\n", r.line);
    for (uint64_t n : stats.counts) dump += fmt::format("{} ", n);
    for (const std::string& l : lines) dump += "\n" + l;
    return dump;
  };
  std::string serial = run(nullptr);
  EXPECT_EQ(run(reverse_pool), serial);
  // Pins the serial result itself, not just its equality with the pool's: 9000 sites over 8 forms
  // make 1125 of each, and the counts must add up across chunks.
  EXPECT_NE(serial.find("[recv] constructed receivers: bound=1125 unbound=1125"), std::string::npos);
}

TEST(Inherit, SelfAndSuperThroughSuperclasses) {
  TwoFiles f;
  // App extends Store.
  f.g.edges.push_back(Edge{f.app_cls, f.store, EdgeCategory::INHERITS_FROM, Confidence::Strong, {}});
  // Marks Store::flush as abstract, which is what lets App's own flush count as the one abstract
  // implementation in the report.
  f.g.nav.facts[f.flush].push_back(FactAbstract{});
  f.g.type_methods[f.app_cls]["flush"] = f.run;  // App overrides flush with its run node
  std::vector<CallSite> sites{{f.run, QSelfMethod{"save"}, 1},
                              {f.run, QSuperMethod{"flush"}, 2},
                              {f.run, QSelfMethod{"flush"}, 3}};
  calls::InheritStats st;
  calls::inherited_method_calls(f.g, sites, st);
  // Both passes write to the same st, so the report joins the calls of the first with the
  // implements count of the second.
  calls::abstract_override_implements(f.g, st);
  EXPECT_EQ(sites.size(), 1u);  // own flush shadows the inherited one
  EXPECT_EQ(calls::inherit_report("ts", st),
            "[ts-inherit] calls bound through superclasses: 2 (self=1 super=1 ambiguous=0) "
            "abstract implements=1");
  EXPECT_EQ(call_evidence(f.g, f.run, f.save)->rule, "inherited_method");
}

TEST(SkipBalanced, QuotesAndNesting) {
  // Starting at the bracket at 1, the one at 6 is quoted and the pair at 11 and 13 is nested, so
  // the match is at 14 and the end returned is 15, one past it.
  std::string_view t = "f(a, \")\", g(b)) + 1";
  auto [ok, end] = calls::skip_balanced(t, 1, '(', ')');
  EXPECT_TRUE(ok);
  EXPECT_EQ(end, t.find(" +"));
  // Text that ends before the bracket closes gives false, with the length of the text as the end.
  EXPECT_EQ(calls::skip_balanced("(a", 0, '(', ')'), std::pair(false, size_t(2)));
}

}  // namespace
}  // namespace vesk::graph::testing
