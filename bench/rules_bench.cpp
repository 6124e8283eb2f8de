// Cost of the rule check and the pattern answer against the build.
//   vesk_rules_bench <repo>: builds it, then times `check` with 20 forbid_edge rules between
//     its top-level folders, one no_cycle and one component per folder, and `patterns`.
//   vesk_rules_bench --flask <dir> [services] [handlers]: writes a Flask monorepo into <dir>
//     (default 40 services, 10,000 handlers, each calling a repository module that writes
//     through the ORM, every tenth writing directly), builds it and times `patterns`.
//   vesk_rules_bench --flask-rev <dir> [services] [handlers]: the same monorepo committed
//     into a fresh git repository, one off-convention handler then edited; times the delta
//     (graph_delta_vs_rev, warm parse cache) and the pattern run over it (patterns_delta),
//     each the fastest of three: patterns_vs_rev is the two together.
//   vesk_rules_bench --synthetic [nodes...]: both answers on code graphs of each size
//     (default 100000 1000000).
// Answer lines on standard error go to /dev/null while timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quiet_timing.hpp"
#include "vesk/code_domain/process.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/check.hpp"
#include "vesk/engine/delta.hpp"
#include "vesk/engine/patterns.hpp"

namespace {

using namespace vesk;
using graph::EdgeCategory;
using graph::NodeKind;

using bench::Held;
using bench::Quiet;
using bench::time_ms;
using bench::wall_ms;

// 20 forbid_edge rules between the largest top-level folders, one no_cycle over the largest,
// one component per folder. A tree whose files all lie under one folder is read from the first
// level that has several ("mcs/class/corlib", ... for mono).
std::vector<engine::check::DeclaredRule> folder_rules(const graph::GraphView& v) {
  // Holds the folder chain shared by the files so far, with its trailing slash; empty at the top
  // level.
  std::string prefix;
  std::map<std::string, uint64_t> nodes;
  // Goes down while exactly one folder is found, at most six levels. If everything lies under
  // mcs/class, the rounds see "mcs", then "mcs/class", then its several subfolders, and stop
  // there. A level without folders also ends the loop and leaves no rules to make.
  for (int level = 0; level < 6; ++level) {
    nodes.clear();
    for (uint32_t r = 0; r < v.graph_rows; ++r)
      if (v.site_path[r] != graph::kNone) {
        std::string_view p = graph::path_text(v, v.site_path[r]);
        if (!p.starts_with(prefix)) continue;
        // Files directly under the prefix have no further slash and are not counted. The key is
        // the full path up to the slash, so it can serve as the next prefix and as a rule's path.
        if (auto slash = p.find('/', prefix.size()); slash != std::string_view::npos)
          ++nodes[std::string(p.substr(0, slash))];
      }
    if (nodes.size() != 1) break;
    prefix = nodes.begin()->first + "/";
  }
  std::vector<std::pair<uint64_t, std::string>> folders;
  for (const auto& [f, n] : nodes) folders.emplace_back(n, f);
  // Largest count first, since the pairs sort on the count before the name. The rule loops and the
  // no_cycle scope rely on this order.
  std::ranges::sort(folders, std::greater{});
  std::vector<nlohmann::json> entries;
  // Ordered pairs, so both directions of a pair are forbidden. Five folders give exactly 5*4 = 20
  // rules and three give only 6; with 21 or more, all 20 start at the largest folder.
  for (size_t i = 0; i < folders.size() && entries.size() < 20; ++i)
    for (size_t j = 0; j < folders.size() && entries.size() < 20; ++j)
      if (i != j)
        entries.push_back({{"id", "f" + std::to_string(entries.size())}, {"source", "api"}, {"kind", "forbid_edge"},
                           {"from", folders[i].second}, {"to", folders[j].second}});
  if (!folders.empty())
    entries.push_back({{"id", "loops"}, {"source", "api"}, {"kind", "no_cycle"}, {"scope", folders[0].second}});
  // These come on top of the 20 edge rules and have no cap, so a tree with many folders gets as
  // many components.
  for (const auto& [n, f] : folders)
    entries.push_back({{"id", "c:" + f}, {"source", "api"}, {"kind", "component"}, {"name", f}, {"paths", {f}}});
  std::vector<engine::check::DeclaredRule> rules;
  // An entry that does not turn into a rule is dropped, so the printed rule count is that of the
  // rules really checked.
  for (const auto& e : entries)
    if (auto r = parsers::code::rule_from_entry(e)) rules.push_back(std::move(*r));
  return rules;
}

// Results of one time_answers call. The check fields stay zero when the check is not asked for.
struct Timed {
  double check_ms = 0, patterns_ms = 0;
  size_t rules = 0, violations = 0;
  uint64_t handlers = 0, populations = 0, divergences = 0;
};

Timed time_answers(const graph::Graph& g, const Held& h, bool with_check) {
  const code_domain::RepoLabels labels{{1, "repo"}};
  const auto a = h.answer(g);
  Timed t;
  if (with_check) {
    // The rules are made outside the timed lambda, so check_ms covers the check alone.
    const auto rules = folder_rules(h.view);
    t.rules = rules.size();
    t.check_ms = time_ms([&] { t.violations = engine::check::check(a, rules).violations.size(); });
  }
  // The report lives inside the lambda, so the time includes freeing it; only the counts are
  // carried out.
  t.patterns_ms = time_ms([&] {
    const auto r = engine::patterns::patterns(a, labels, {});
    t.handlers = r.handlers, t.populations = r.populations.size(), t.divergences = r.divergences.size();
  });
  return t;
}

// Services s0.. of modules of functions; each module has a route whose handler calls into
// the module, and one function per module in four writes to the service's data entity.
graph::Graph synthetic(uint64_t nodes) {
  // Ids are computed, not looked up: module m owns the 20 ids from 1 + 20*m, and the 50 data
  // entities follow the last module. 100,000 nodes give 5,000 modules and entities from id 100001.
  // Within a module, offset 0 is the module, 1 the route, 2 the handler, 3 orders_repo and 4 to 19
  // plain functions.
  graph::Graph g;
  g.repos.resize(1);
  graph::RepoGraph& r = g.repos[0];
  r.repo = 1;
  const uint64_t per_module = 20, modules = nodes / per_module, services = 50;
  auto add = [&](uint64_t id, NodeKind k, std::string q, const std::string& file, uint64_t parent) {
    graph::Node n{id, 1, graph::Confidence::Strong, {}};
    // Routes and data entities pass an empty file and so get no POSITION cell.
    if (!file.empty())
      n.cells.push_back(graph::json_cell(graph::CellType::POSITION, "{\"file\":\"" + file + "\",\"start_line\":1,\"end_line\":9}"));
    r.nodes.push_back(std::move(n));
    r.nav.kinds[id] = k;
    // The name is copied before q is moved into qnames; the other way round it would be copied
    // from a moved-from string.
    r.nav.names[id] = q;
    r.nav.qnames[id] = std::move(q);
    // Ids start at 1, which leaves 0 free to mean no parent.
    if (parent) r.nav.parents[id] = parent;
  };
  auto edge = [&](uint64_t f, uint64_t t, EdgeCategory c) {
    graph::Edge e;
    e.from = f, e.to = t, e.category = c;
    r.edges.push_back(std::move(e));
  };
  const uint64_t entity0 = 1 + modules * per_module;
  for (uint64_t s = 0; s < services; ++s) add(entity0 + s, NodeKind::DATA_ENTITY, "table" + std::to_string(s), "", 0);
  for (uint64_t m = 0; m < modules; ++m) {
    const uint64_t svc = m % services, base = 1 + m * per_module;
    const std::string q = "s" + std::to_string(svc) + "::m" + std::to_string(m);
    const std::string file = "s" + std::to_string(svc) + "/m" + std::to_string(m) + ".py";
    add(base, NodeKind::MODULE, q, file, 0);
    add(base + 1, NodeKind::ROUTE, "GET /m" + std::to_string(m), "", 0);
    add(base + 2, NodeKind::FUNCTION, q + "::handle", file, base);
    edge(base + 1, base + 2, EdgeCategory::HANDLED_BY);
    for (uint64_t k = 3; k < per_module; ++k)
      add(base + k, NodeKind::FUNCTION, q + (k == 3 ? "::orders_repo" : "::f" + std::to_string(k)), file, base);
    // The handler calls both the head of the function chain and orders_repo, so orders_repo is one
    // step away and not part of the chain.
    edge(base + 2, base + 4, EdgeCategory::CALLS);
    edge(base + 2, base + 3, EdgeCategory::CALLS);
    // Links f4 to f5 and so on up to f19, which makes every plain function of the module reachable
    // from its handler.
    for (uint64_t k = 4; k + 1 < per_module; ++k) edge(base + k, base + k + 1, EdgeCategory::CALLS);
    // Only orders_repo touches data, in modules 0, 4, 8 and so on; the handler reaches the entity
    // through it.
    if (m % 4 == 0) edge(base + 3, entity0 + svc, EdgeCategory::ACCESSES_DATA);
    // Modules 50 apart belong to the same service, so module 50 imports module 0. Imports point to
    // a lower number only, which keeps them free of cycles.
    if (m >= services) {
      const uint64_t other = 1 + (m - services) * per_module;
      edge(base, other, EdgeCategory::IMPORTS);
      // The last function of the chain enters the earlier module at its f5, past that module's
      // handler and orders_repo. Call paths thus run on through the older modules of the service
      // without reaching their data access.
      edge(base + per_module - 1, other + 5, EdgeCategory::CALLS);
    }
  }
  return g;
}

// Replaces an existing file. The stream is a temporary, closed at the end of the statement, so the
// text is on file before git or the build reads it.
void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

void write_flask(const std::filesystem::path& dir, uint64_t services, uint64_t handlers) {
  for (uint64_t s = 0; s < services; ++s) {
    const std::string svc = "svc" + std::to_string(s);
    const std::filesystem::path root = dir / svc;
    write(root / "models.py", "from django.db import models\n\n\nclass Order(models.Model):\n    total = models.IntegerField()\n");
    write(root / "orders_repo.py", "from " + svc + ".models import Order\n\n\ndef create(data):\n"
                                   "    return Order.objects.create(**data)\n");
    std::string app = "from flask import Flask, request\n\nfrom " + svc + " import orders_repo\nfrom " + svc +
                      ".models import Order\n\napp = Flask(__name__)\n";
    // The remainder goes to the first services, one handler each: 10 handlers over 4 services give
    // 3, 3, 2 and 2.
    const uint64_t n = handlers / services + (s < handlers % services);
    for (uint64_t h = 0; h < n; ++h) {
      // Numbering restarts in each service, so the direct writers are h9, h19 and so on of each,
      // and a service with fewer than ten handlers has none.
      const std::string name = "h" + std::to_string(h);
      app += "\n\n@app.route(\"/" + name + "\", methods=[\"POST\"])\ndef " + name + "():\n    return " +
             (h % 10 == 9 ? std::string("Order.objects.create(total=1)") : std::string("orders_repo.create(request.json)")) +
             "\n";
    }
    write(root / "app.py", app);
  }
}

int build_and_time(const std::string& repo, bool with_check) {
  const double t = wall_ms();
  // The Quiet object lives only as long as this lambda, so the failure message below is printed
  // after it is gone.
  Result<engine::BuildOutput> built = [&] {
    Quiet q;
    return engine::generate_with(repo, false, {});
  }();
  if (!built) {
    std::fprintf(stderr, "build failed\n");
    return 1;
  }
  // Taken before Held is made, so preparing the view counts neither as build time nor as answer
  // time.
  const double build_ms = wall_ms() - t;
  const graph::Graph& g = built->graph;
  const Held h(g);
  const Timed r = time_answers(g, h, with_check);
  std::printf("repo=%s nodes=%u edges=%u build_wall_ms=%.0f\n", repo.c_str(), h.view.graph_rows,
              graph::edge_count(h.view), build_ms);
  if (with_check)
    std::printf("check_ms=%.1f rules=%zu violations=%zu share_of_build=%.3f\n", r.check_ms, r.rules, r.violations,
                r.check_ms / build_ms);
  std::printf("patterns_ms=%.1f handlers=%llu populations=%llu divergences=%llu share_of_build=%.3f\n", r.patterns_ms,
              (unsigned long long)r.handlers, (unsigned long long)r.populations, (unsigned long long)r.divergences,
              r.patterns_ms / build_ms);
  return 0;
}

bool git(const std::string& dir, std::vector<std::string> args) {
  process::Command c;
  c.program = "git";
  // The identity and the signing switch are given on the command line, ahead of the subcommand as
  // git requires. With the global and system configuration shut out below, the commit does not
  // depend on the user's own settings.
  c.args = {"-C", dir, "-c", "user.name=b", "-c", "user.email=b@b", "-c", "commit.gpgsign=false"};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  auto r = process::run(c, true);
  // True only if the process could be run and also exited with 0.
  return r && process::exit_code(r->status) == 0;
}

int time_against_rev(const std::string& repo, uint64_t services, uint64_t handlers) {
  // The comma operator drops fprintf's result and returns the exit code after it: 2 for bad
  // arguments, 1 for a failed step.
  if (handlers < 10) return std::fprintf(stderr, "--flask-rev needs at least 10 handlers\n"), 2;
  write_flask(repo, services, handlers);
  // The commit must come before the edit, so that HEAD holds the unedited tree. Use a new
  // directory: a second run with the same counts finds nothing to commit, git exits nonzero and
  // the benchmark stops.
  if (!git(repo, {"init", "-q"}) || !git(repo, {"add", "-A"}) || !git(repo, {"commit", "-q", "-m", "flask"}))
    return std::fprintf(stderr, "git failed\n"), 1;
  // h9 of svc0 writes straight through the ORM: the one stray the change touches.
  const std::filesystem::path app = std::filesystem::path(repo) / "svc0" / "app.py";
  std::string text;
  {
    // The inner block closes the reader before the same file is written again.
    std::ifstream in(app);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Handlers are written in order and only direct writers contain this text, so the first match is
  // h9. It is missing when svc0 has fewer than ten handlers; with 40 services it takes at least
  // 361 in total.
  const size_t at = text.find("total=1");
  if (at == std::string::npos) return std::fprintf(stderr, "no off-convention handler\n"), 1;
  // The edit stays uncommitted: this one line is the whole difference between the working tree and
  // HEAD.
  write(app, text.replace(at, 7, "total=2"));
  double delta_ms = 1e300, patterns_ms = 1e300;
  uint64_t divergences = 0, exceptions = 0, handlers_seen = 0;
  for (int run = 0; run < 4; ++run) {
    // The first run only warms the parse cache.
    std::optional<std::expected<engine::delta::GraphDelta, std::string>> d;
    // The optional lets d exist before the timed call fills it. Hence *d is the expected value,
    // tested for an error, and **d the delta itself.
    const double dt = time_ms([&] { d = engine::delta::graph_delta_vs_rev(repo, "HEAD"); });
    if (!*d) return std::fprintf(stderr, "graph_delta_vs_rev: %s\n", d->error().c_str()), 1;
    engine::patterns::PatternsReport r;
    const double pt = time_ms([&] { r = engine::patterns::patterns_delta(**d, {}); });
    // Done after the pattern run has used the delta, and outside both timings.
    engine::delta::release_builds(**d);
    if (run == 0) continue;
    // Each minimum is kept on its own, so the two may come from different runs.
    delta_ms = std::min(delta_ms, dt), patterns_ms = std::min(patterns_ms, pt);
    // The exceptions start from zero again in each run; without that the sum would grow with the
    // number of runs.
    divergences = r.divergences.size(), handlers_seen = r.handlers, exceptions = 0;
    for (const auto& pop : r.populations) exceptions += pop.exceptions.size();
  }
  std::printf("repo=%s handlers=%llu exceptions=%llu divergences=%llu graph_delta_ms=%.0f patterns_delta_ms=%.1f "
              "share_of_delta=%.3f\n",
              repo.c_str(), (unsigned long long)handlers_seen, (unsigned long long)exceptions,
              (unsigned long long)divergences, delta_ms, patterns_ms, patterns_ms / delta_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: vesk_rules_bench <repo> | --flask <dir> [services] [handlers] | --flask-rev <dir> [services] "
                 "[handlers] | --synthetic [nodes...]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "--synthetic") {
    std::vector<uint64_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    // The first size's result is the base of the x_first columns; a patterns_ms of zero marks it
    // as not yet set. With sizes of 100,000 and 1,000,000, an x_first near 10 means that the time
    // grows in line with the nodes.
    Timed first;
    for (uint64_t n : sizes) {
      const graph::Graph g = synthetic(n);
      const Held h(g);
      const Timed t = time_answers(g, h, true);
      if (first.patterns_ms == 0) first = t;
      std::printf("synthetic nodes=%llu edges=%u check_ms=%.1f x_first=%.2f patterns_ms=%.1f x_first=%.2f "
                  "handlers=%llu divergences=%llu\n",
                  (unsigned long long)n, graph::edge_count(h.view), t.check_ms, t.check_ms / first.check_ms,
                  t.patterns_ms, t.patterns_ms / first.patterns_ms, (unsigned long long)t.handlers,
                  (unsigned long long)t.divergences);
    }
    return 0;
  }
  if (mode == "--flask") {
    if (argc < 3) return std::fprintf(stderr, "--flask needs a directory\n"), 2;
    const uint64_t services = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 40;
    const uint64_t handlers = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10'000;
    // With zero services write_flask would write nothing, leaving no monorepo to build.
    if (services == 0) return std::fprintf(stderr, "services must be positive\n"), 2;
    write_flask(argv[2], services, handlers);
    // Only the patterns are timed here; the rule check belongs to the plain repository mode.
    return build_and_time(argv[2], false);
  }
  if (mode == "--flask-rev") {
    if (argc < 3) return std::fprintf(stderr, "--flask-rev needs a directory\n"), 2;
    const uint64_t services = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 40;
    const uint64_t handlers = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10'000;
    if (services == 0) return std::fprintf(stderr, "services must be positive\n"), 2;
    return time_against_rev(argv[2], services, handlers);
  }
  // Any first argument that is not one of the modes is taken as the path of a repository.
  return build_and_time(argv[1], true);
}
