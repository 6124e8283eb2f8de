// Every step gated on the file's presence pass finds exactly what it finds when it searches the
// text itself: a step the pass lets skip a scan had nothing to report from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors {
namespace presence_gates_test {

struct Case {
  std::string_view name, path, language, text;
  // The gated step the text is written for and how much it finds there (nodes, references,
  // lines, markers and counts): a gate that missed the form would find nothing.
  std::string_view reaches = {};
  // This is a sum over several kinds of output, not a number of matches: the Spring case holds one
  // annotation and expects 3. A zero marks a text whose words look like the gated forms but must
  // yield nothing.
  size_t finds = 0;
};

// Each form of the gated scans, next to texts that hold their words in other shapes.
constexpr Case kCases[] = {
    {"express routes", "src/app.ts", "typescript",
     "import express from 'express';\nconst app = express();\napp.get('/users', listUsers);\n"
     "router.post(\"/orders\", (req, res) => res.send(1));\napi.get('/x').then(r => r);\n", "ts routes", 4},
    {"controller decorators", "src/users.controller.ts", "typescript",
     "@Controller('users')\nexport class UsersController {\n  @Get(':id')\n  find() {}\n"
     "  @Post()\n  create() {}\n}\n", "ts routes", 2},
    {"route objects and bun", "src/server.ts", "typescript",
     "server.route({ method: 'GET', path: '/health', handler: h });\n"
     "Bun.serve({ routes: { '/api/status': new Response('ok') } });\n", "ts routes", 2},
    {"trpc router and callers", "src/trpc.ts", "typescript",
     "import { initTRPC } from '@trpc/server';\nconst t = initTRPC.create();\n"
     "export const appRouter = t.router({ hello: t.procedure.query(() => 'hi') });\n"
     "const caller = createCaller(ctx);\nawait caller.user.get();\n"
     "const m = api.post.create.useMutation();\nclient.user.list.query();\n", "trpc", 9},
    {"trpc words only", "src/words.ts", "typescript",
     "const api = 1; const client = api + 2; // a query of the client api\n", "trpc", 0},
    {"nav route tables", "src/routes.tsx", "react",
     "const routes = [{ path: 'home', component: HomeComponent, children: [{ path: 'a', element: <A/> }] },\n"
     "  { index: true, element: <Home/> }, { path: '/old', redirectTo: '/new' }];\n"
     "export default () => <Routes><Route path=\"/about\" element={<About/>} /></Routes>;\n", "nav routes", 21},
    {"path words only", "src/fs.ts", "typescript",
     "import path from 'path';\nconst index = path.join(a, b);\n", "nav routes", 0},
    {"nav links", "src/nav.tsx", "react",
     "import { Link, useNavigate } from 'react-router';\nexport function Nav() {\n"
     "  const navigate = useNavigate();\n  navigate('/settings');\n  return <Link to=\"/about\">a</Link>;\n}\n"
     "window.location.href = location.origin + '/logout';\n", "nav links", 8},
    {"angular", "src/app.component.ts", "angular",
     "import { Component, Injectable } from '@angular/core';\nimport { Router } from '@angular/router';\n"
     "@Component({ selector: 'app-root', template: '<a routerLink=\"/home\">h</a>' })\n"
     "export class AppComponent { constructor(private router: Router) { this.router.navigate(['/x']); } }\n"
     "@Injectable()\nexport class DataService {}\n@Pipe({ name: 'p' })\nexport class PPipe {}\n"
     "export class AuthGuard {}\n", "components", 4},
    {"react components and hooks", "src/App.tsx", "typescript",
     "export function App() { return <div/>; }\nexport const Card = (p) => <span>{p.x}</span>;\n"
     "export const useThing = () => useState(1);\nfunction useOther() {}\n", "components", 4},
    {"hooks without jsx", "src/hooks.ts", "typescript",
     "export const useCounter = () => { let n = 0; return () => n++; };\n", "components", 1},
    {"data entities", "src/db.ts", "typescript",
     "const q = \"SELECT id FROM accounts WHERE id = $1\";\nmongoose.model('User', schema);\n"
     "const ddb = new DynamoDB();\nconst p = { TableName: 'Orders' };\ndb.collection('items').find();\n"
     "await knex.schema.createTable('invoices', t => {});\n", "data entities", 8},
    {"python data entities", "app/models.py", "python",
     "class User(Base):\n    __tablename__ = \"users\"\n\nclass Doc(Document):\n    class Settings:\n"
     "        name = \"docs\"\n\nclass Meta:\n    db_table = 'legacy'\n", "data entities", 4},
    {"table name without dynamo", "src/t.ts", "typescript", "const p = { TableName: 'Orders' };\n", "data entities", 0},
    {"commander", "src/cli.ts", "typescript",
     "program.command('serve').action(serve);\nprogram\n  .command(\"build <dir>\");\n", "cli declarations", 3},
    {"trpc proxy without chain", "src/q.ts", "typescript",
     "const api = useQuery(key);\nexport const client = { query: 1 };\n", "trpc", 0},
    {"path keys outside routes", "src/cfg.ts", "typescript",
     "const cfg = { path: base, mode: 'x' };\nfunction f(index: number) {}\n", "nav routes", 0},
    {"event bus", "src/events.ts", "typescript",
     "import { EventEmitter } from 'events';\nconst bus = new EventEmitter();\nbus.emit('user.created', u);\n"
     "bus.on('user.created', onUser);\nthis.eventBus.publish(new UserCreated(u));\n", "event emitters", 6},
    {"python click, typer and argparse", "tool/cli.py", "python",
     "import click\nimport argparse\nimport typer\n\n@click.group()\ndef cli():\n    pass\n\n"
     "@cli.command()\ndef serve():\n    pass\n\napp = typer.Typer()\napp.add_typer(sub, name='db')\n\n"
     "def main():\n    p = argparse.ArgumentParser(prog='tool')\n    s = p.add_subparsers()\n"
     "    s.add_parser('build')\n", "cli declarations", 5},
    {"python console scripts", "setup.py", "python",
     "setup(entry_points={'console_scripts': ['tool = tool.cli:main']})\n", "cli declarations", 2},
    {"python without command words", "tool/run.py", "python",
     "def command(): pass\n# a command line\nx = commands.run()\n", "cli declarations", 0},
    {"celery beat and apscheduler", "app/celery.py", "python",
     "from apscheduler.schedulers.blocking import BlockingScheduler\nsched = BlockingScheduler()\n"
     "@sched.scheduled_job('cron', hour=3)\ndef nightly():\n    pass\n\n"
     "app.conf.beat_schedule = {\n    'cleanup': {\n        'task': 'tasks.cleanup',\n"
     "        'schedule': crontab(minute=0, hour='*/2'),\n    },\n}\n", "cron", 4},
    {"node cron and spring", "src/jobs.ts", "typescript",
     "cron.schedule('*/5 * * * *', () => sweep());\nnew CronJob({ cronTime: '0 0 * * *', onTick: nightly });\n"
     "// @Scheduled(cron = \"0 0 * * * *\") in a comment\n", "cron", 4},
    {"spring scheduled", "src/Jobs.java", "java",
     "class Jobs {\n  @Scheduled(cron = \"0 0 3 * * *\")\n  public void nightly() {}\n}\n", "cron", 3},
    {"nothing", "src/empty.ts", "typescript", "export const x = 1;\n", "data entities", 0},
};

// What a fragment carries, in a form tests compare.
struct Seen {
  // The fields up to lines stand in the order in which seen() lists its initialisers, so a field
  // added or moved here must be added or moved there as well.
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  std::vector<graph::UnresolvedRef> references;
  std::vector<SiteMarker> markers;
  ExtractionCounters counters{};
  std::vector<ReadSite> reads;
  std::vector<graph::NodeId> keep;
  std::vector<std::string> lines;
  // The names are held as a sorted list, so that two fragments compare equal whatever order their
  // navigation data is walked in.
  std::vector<std::pair<graph::NodeId, std::string>> qnames;
  // The defaulted comparison takes in each field, edges, reads and keep included, so two runs may
  // not differ even in output that the expected count leaves out.
  bool operator==(const Seen&) const = default;
};

// Takes the fragment apart by moving its lists out, so the caller's fragment must not be used
// afterwards. The counters are copied, and the qualified names start empty and are filled in
// below.
Seen seen(Fragment&& f) {
  Seen s{std::move(f.nodes), std::move(f.edges), std::move(f.references), std::move(f.markers),
         f.counters, std::move(f.reads), std::move(f.keep), std::move(f.lines), {}};
  // The navigation data is not among the members moved above, so it can still be read here.
  for (const auto& [id, q] : f.nav.qnames) s.qnames.emplace_back(id, q);
  std::sort(s.qnames.begin(), s.qnames.end());
  return s;
}

// Runs one step on one text with its own guard and navigation data, so nothing a step leaves in
// them can reach the next run and blur the comparison. A null needles pointer makes the step
// search the text itself; otherwise the presence must come from this same text, or a gate could
// skip a scan that has something to find.
Seen run(const Step& step, const Case& c, const NeedlePresence* needles) {
  auto guard = code_guard::make_file_guard(c.text, c.path);
  graph::CodeNav nav;
  // The input holds the addresses of the local guard and nav, so it must not be used after this
  // function returns. Both runs of a comparison get the same fixed numbers here, so these cannot
  // cause a difference.
  StepInput in{c.text, c.path, c.language, 7, 3, &guard, &nav};
  in.needles = needles;
  return seen(step.run(in));
}

// Pairs each step with each text, not just with the one written for it, since a gate may also go
// wrong on words meant for another step. Each pair runs twice, once without the presence pass and
// once with it, and both results must be equal.
TEST(PresenceGates, EveryStepFindsWhatItsOwnSearchFinds) {
  std::vector<const Step*> steps;
  // Addresses are stored and used long after these loops, so the steps must outlive the loop that
  // lists them.
  for (const auto& s : file_steps()) steps.push_back(&s);
  for (const auto& s : web_steps()) steps.push_back(&s);
  steps.push_back(&services_step());
  std::string all;
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  // Each text ends in a newline, so the last line of one case does not merge with the first line
  // of the next.
  for (const auto& c : kCases) all += c.text;
  // The case only views the joined text, so the string must be complete before this line: a later
  // append could move its buffer and leave the view dangling. Joining the texts also tests the
  // gates where nearly all forms occur side by side.
  cases.push_back({"all at once", "src/all.tsx", "typescript", all, "nav routes", 22});
  for (const auto& c : cases) {
    // One pass per text serves all the steps below.
    const NeedlePresence presence = find_needles(c.text);
    for (const Step* step : steps) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::string(step->name));
      // The result without the pass is the reference. It also supplies the count below, which
      // therefore shows that the search itself finds something; two empty results would be equal
      // as well.
      Seen own = run(*step, c, nullptr);
      EXPECT_EQ(run(*step, c, &presence), own);
      // Edges, reads, keep and qualified names are left out of the count but are still covered by
      // the comparison above.
      size_t k = own.nodes.size() + own.references.size() + own.lines.size() + own.markers.size();
      for (auto v : own.counters) k += v;
      // The name must match the step's own name exactly; otherwise no step takes this branch and
      // the expected count goes unchecked.
      if (step->name == c.reaches) {
        EXPECT_EQ(k, c.finds);
      }
    }
  }
}

TEST(PresenceGates, GateNeedlesAreInThePass) {
  // A needle missing from the pass would be answered by a search of its own: correct, but the
  // one pass would no longer serve every gate.
  constexpr std::string_view kNeedles[] = {
      ".get(", "Bun.serve(", "@Get(", "createCaller", "useMutation", "path", "<Route", "routerLink",
      "location.origin", "@Component(", "Guard", "</", "const use", "__tablename__",
      "mongoose.model(", ".collection(", "class Settings:", ".command", "add_typer", "argparse",
      "console_scripts", "cron.schedule(", "cronTime:", "'schedule':", "@Scheduled(", "apscheduler"};
  std::string text;
  // The space keeps neighbouring needles apart, so that the end of one and the start of the next
  // cannot form a further needle.
  for (auto n : kNeedles) text += std::string(n) + " ";
  const NeedlePresence p = find_needles(text);
  // A text without needles shows that has() can also answer no, which the first text alone could
  // not.
  const NeedlePresence none = find_needles("nothing here");
  const auto& list = messaging_needles();
  for (std::string_view n : kNeedles) {
    SCOPED_TRACE(n);
    // This lookup is the one that catches a needle left out of the pass. The has() checks below
    // cannot, because a search of its own would give the same answers.
    EXPECT_NE(std::find(list.begin(), list.end(), n), list.end());
    EXPECT_TRUE(p.has(n));
    EXPECT_FALSE(none.has(n));
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors
