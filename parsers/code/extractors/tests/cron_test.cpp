/*
 * Runs the cron extractor over short sources in many languages, then tests the helpers below it:
 * the schedule normaliser, the readers for fields, clock times and days, and the tools that split
 * arguments and blank out comments. Jobs come back as nodes with a JSON payload, handlers as
 * unresolved references, and a summary as report lines. job_list and ref_list flatten the first
 * two into strings for the case table, so order matters there. Lines in references count from 0.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cron/cron_text.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/cron.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace cron_test {

// Differs from kRepo, so that mixing up the two ids makes a check fail.
constexpr graph::NodeId kModule = 77;
constexpr graph::RepoId kRepo = 5;

// "schedule|target|source" of every node, in order, joined by ";".
std::string job_list(const ExtractorOutput& out) {
  std::string s;
  for (const auto& n : out.nodes) {
    // The job's JSON has to be the first cell. Broken JSON makes parse throw, which fails the
    // test.
    auto j = nlohmann::json::parse(n.cells.at(0).payload.data.view());
    if (!s.empty()) s += ';';
    // A missing key gives a null value here, and get<std::string> then throws, so a payload
    // without one of the three keys cannot pass unseen.
    s += j["schedule"].get<std::string>() + "|" + j["target"].get<std::string>() + "|" +
         j["source"].get<std::string>();
  }
  return s;
}

// Other kinds of qualifier come out as "?", so an unexpected one shows up as a mismatch.
std::string describe(const graph::CallQualifier& q) {
  if (const auto* b = std::get_if<graph::QBare>(&q)) return "Bare(" + b->name + ")";
  if (const auto* a = std::get_if<graph::QAttribute>(&q)) return a->base + "." + a->name;
  return "?";
}

// "qualifier@line" of every reference, joined by ";".
std::string ref_list(const ExtractorOutput& out) {
  std::string s;
  for (const auto& r : out.unresolved) {
    if (!s.empty()) s += ';';
    s += describe(r.qualifier) + "@" + std::to_string(r.line);
  }
  return s;
}

// A row with empty jobs and refs means that the text looks like a schedule but must give nothing.
struct Case {
  const char* name;
  // Helps to choose the scanner. A workflow has to be YAML below .github/workflows, with either
  // kind of slash, and its file name becomes the target. For a schedule entry in Python, a file
  // that shows no link to Celery gives no job.
  const char* path;
  const char* text;
  // The target is the best name at hand, or "anon" for an inline function. For a Kubernetes job it
  // is the file name of the command's first word, so "/usr/local/bin/backup.sh" gives backup.sh,
  // and without a command the image name without team and tag, so "team/sync:2" gives sync.
  const char* jobs;
  // Empty for sources that name a target without linking it, such as node-cron and Celery. For an
  // annotation the line is that of the annotation, not of the method: Poller.poll@1 although the
  // method stands two lines lower.
  const char* refs;
};

// One row per behaviour: what each scanner reads and what it refuses.
constexpr Case kCases[] = {
    {"workflow schedule", ".github/workflows/release.yaml",
     "on:\n  schedule:\n    - cron: \"0 */6 * * *\"\n", "0 */6 * * *|release|github_actions", ""},
    {"workflow under a windows path with a comment", ".github\\workflows\\nightly.yml",
     "    - cron: '30 5 * * 1-5'  # weekdays\n", "30 5 * * 1-5|nightly|github_actions", ""},
    {"workflow alias is not expanded", ".github/workflows/a.yml", "cron: '@daily'\n", "", ""},
    {"workflow json is not read", ".github/workflows/ci.json", "cron: '0 0 * * *'\n", "", ""},
    {"k8s cronjob image target", "k8s/jobs.yaml",
     "kind: Deployment\n---\nkind: CronJob\nspec:\n  schedule: \"*/15 * * * *\"\n  image: team/sync:2\n",
     "*/15 * * * *|sync|k8s_cronjob", ""},
    {"k8s command head, last schedule wins", "k8s/c.yaml",
     "kind: CronJob\nspec:\n  schedule: '0 1 * * *'\n  schedule: '0 2 * * *'\n"
     "  containers:\n    - image: x/y:1\n      command: [\"/usr/local/bin/backup.sh\", \"--full\"]\n",
     "0 2 * * *|backup.sh|k8s_cronjob", ""},
    {"k8s list-item kind is no kind", "k8s/l.yaml", "- kind: CronJob\n  schedule: '0 1 * * *'\n",
     "", ""},
    {"node-cron call", "jobs.js", "cron.schedule('*/5 * * * *', sendReport)",
     "*/5 * * * *|sendReport|node_cron", ""},
    {"node-cron inline handler", "jobs.js", "cron.schedule(\"0 9 * * 1\", () => { run() })",
     "0 9 * * 1|anon|node_cron", ""},
    {"cron job object", "jobs.ts",
     "new CronJob({ cronTime: '30 1 * * *', onTick: backups.rotate })",
     "30 1 * * *|backups.rotate|node_cron", ""},
    {"python comment is guarded", "jobs.py", "# cron.schedule('* * * * *', f)\n", "", ""},
    {"celery beat entry", "celery.py",
     "beat = {'nightly': {'task': 'app.tasks.cleanup', 'schedule': crontab(minute=0, hour=3)},}",
     "crontab(minute=0, hour=3)|app.tasks.cleanup|celery_beat", ""},
    {"a beat schedule names the task after the schedule", "settings.py",
     "CELERY_BEAT_SCHEDULE = {\n    'nightly': {'schedule': crontab(hour=3), 'task': 'app.nightly'},\n"
     "    'tick': {\"schedule\": 30.0},\n}\n",
     "crontab(hour=3)|app.nightly|celery_beat;30.0|anon|celery_beat", ""},
    {"a schedule key in a request body is no beat entry", "tests/test_api.py",
     "def test_create(client):\n    client.post(\"/api/checks/\", json={\"name\": \"nightly\", "
     "\"schedule\": \"5 * * * *\"})\n",
     "", ""},
    {"an entry naming a task outside celery is no beat entry", "jobs.py",
     "JOBS = {'a': {'task': 'x.y', 'schedule': '0 1 * * *'}}\n", "", ""},
    {"an entry naming its task in a celery file", "app/schedules.py",
     "from celery import Celery\nENTRIES = {'a': {'task': 'x.y', 'schedule': 60}}\n", "60|x.y|celery_beat", ""},
    {"a schedule key outside Python is no beat entry", "rules_test.go",
     "var cases = []map[string]string{{\"task\": \"t\", \"schedule\": \"hourly\"}}", "", ""},
    {"spring scheduled method", "Poller.java",
     "public class Poller {\n  @Scheduled(cron = \"0 0/5 * * * ?\")\n  @Transactional(readOnly = true)\n"
     "  public void poll() {}\n}\n",
     "0 0/5 * * * ?|poll|scheduled_annot", "Poller.poll@1"},
    {"spring placeholder gives nothing", "P.java",
     "class P { @Scheduled(cron = \"${jobs.cron}\") void f() {} }", "", ""},
    {"scala case class is no class", "T.scala",
     "class Outer\ncase class Foo(x: Int)\n@Scheduled(cron = \"0 0 2 * * *\", zone = \"UTC\")\ndef run() = ()\n",
     "0 0 2 * * *|run|scheduled_annot", "Outer.run@2"},
    {"nestjs cron and interval", "tasks.service.ts",
     "import { Cron } from '@nestjs/schedule';\nexport class TasksService {\n"
     "  @Cron('@hourly')\n  handleCron() {}\n  @Interval('sync', 5_000)\n  sync() {}\n"
     "  // @Cron('* * * * *')\n}\n",
     "0 * * * *|handleCron|nestjs;@every 5000ms|sync|nestjs",
     "TasksService.handleCron@2;TasksService.sync@4"},
    {"nestjs needs its import", "t.ts", "class A { @Cron('* * * * *') f() {} }", "", ""},
    {"quartz single job class", "Jobs.java",
     "import org.quartz.*;\nJobDetail d = newJob(ReportJob.class).withIdentity(\"report\").build();\n"
     "Trigger t = newTrigger().withSchedule(cronSchedule(\"0 0 6 * * ?\")).build();\n",
     "0 0 6 * * ?|ReportJob|quartz", "Bare(ReportJob)@2"},
    {"quartz two classes read the identity", "Jobs.java",
     "import org.quartz.*;\nnewJob(A.class); newJob(B.class);\n"
     "newTrigger().withIdentity(\"trigger7\").withSchedule(cronSchedule(\"0 15 10 * * ?\")).build();\n",
     "0 15 10 * * ?|trigger7|quartz", ""},
    {"hangfire helpers and typed lambda", "Startup.cs",
     "using Hangfire;\nRecurringJob.AddOrUpdate(\"digest\", () => Mailer.SendDigest(), Cron.Daily);\n"
     "RecurringJob.AddOrUpdate<IReportService>(\"r\", x => x.Build(), \"0 3 * * *\");\n"
     "RecurringJob.AddOrUpdate(\"w\", () => W.Go(), Cron.Weekly(DayOfWeek.Friday, 18, 30));\n",
     "0 0 * * *|SendDigest|hangfire;0 3 * * *|Build|hangfire;30 18 * * 5|Go|hangfire",
     "Mailer.SendDigest@1;IReportService.Build@2;W.Go@3"},
    {"hangfire manager by declaration only", "S.cs",
     "using Hangfire;\nmanager.AddOrUpdate(\"a\", () => A.B(), \"* * * * *\");\n", "", ""},
    {"apscheduler from_crontab", "sched.py",
     "from apscheduler.schedulers.background import BackgroundScheduler\n"
     "scheduler.add_job(report.build, CronTrigger.from_crontab('0 4 * * 1'))\n",
     "0 4 * * 1|build|apscheduler", "report.build@1"},
    {"apscheduler decorator over decorators", "sched.py",
     "import apscheduler\n@sched.scheduled_job('cron', hour=3, minute=30)\n@retry(3)\n\nasync def nightly():\n",
     "30 3 * * *|nightly|apscheduler", "Bare(nightly)@1"},
    {"apscheduler text reference and interval", "sched.py",
     "import apscheduler\nscheduler.add_job('app.jobs:purge', 'interval', hours=1, minutes=30)\n"
     "scheduler.add_job(lambda: run(), 'cron', minute=0)\nsched.scheduled_job('interval', minutes=5)\n",
     "@every 1h30m|purge|apscheduler;0 * * * *|anon|apscheduler", "Bare(purge)@1"},
    {"gocron chain", "main.go",
     "import \"github.com/go-co-op/gocron\"\ns.CronWithSeconds(\"0 */10 * * * *\").Do(sync.Pull)\n",
     "0 */10 * * * *|Pull|gocron", "sync.Pull@1"},
    {"robfig funcs and jobs", "main.go",
     "import \"github.com/robfig/cron/v3\"\nc.AddFunc(\"@every 1h\", jobs.Cleanup)\n"
     "c.AddJob(\"0 5 * * *\", &ReportJob{Days: 7})\nc.AddJob(\"0 6 * * *\", cron.FuncJob(send))\n"
     "c.AddFunc(spec, f)\n",
     "@every 1h|Cleanup|robfig;0 5 * * *|ReportJob|robfig;0 6 * * *|send|robfig",
     "jobs.Cleanup@1;ReportJob.Run@2;Bare(send)@3"},
    {"sidekiq yaml schedule", "config/sidekiq.yml",
     ":schedule:\n  digest:\n    cron: '0 7 * * *'\n    class: DigestWorker\n"
     "  sync:\n    every: ['30m', {first_in: '1m'}]\n    class: SyncWorker\n",
     "0 7 * * *|DigestWorker|sidekiq_cron;@every 30m|SyncWorker|sidekiq_cron", ""},
    {"sidekiq yaml under another key", "config/x.yml",
     "other:\n  digest:\n    cron: '0 7 * * *'\n    class: DigestWorker\n", "", ""},
    {"one job seen twice makes one node and one reference", "D.java",
     "class D {\n@Scheduled(cron = \"0 0 * * * *\")\nvoid f() {}\n@Scheduled(cron = \"0 0 * * * *\")\nvoid f() {}\n}\n",
     "0 0 * * * *|f|scheduled_annot", "D.f@1"},
};

// Some rows turn library calls into cron text: Cron.Weekly(DayOfWeek.Friday, 18, 30) gives "30 18
// * * 5", and an interval of 5_000 gives "@every 5000ms". Quartz links a class only when the file
// builds a single job; with two classes the trigger cannot be matched to either, so its identity
// becomes the target and no reference is made.
TEST(CronExtract, Cases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto out = extract(c.text, c.path, kModule, kRepo);
    // The same job found twice must show up once here and once in the references, with the line of
    // the first find.
    EXPECT_EQ(job_list(out), c.jobs);
    EXPECT_EQ(ref_list(out), c.refs);
    // Stops the test case on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(out.edges.size(), out.nodes.size());
    for (size_t i = 0; i < out.nodes.size(); ++i) {
      EXPECT_EQ(out.edges[i].from, kModule);
      // Edge i belongs to node i, so the two lists must be filled in step.
      EXPECT_EQ(out.edges[i].to, out.nodes[i].id);
      EXPECT_EQ(out.edges[i].category, graph::EdgeCategory::SCHEDULES);
    }
    for (const auto& r : out.unresolved) {
      // A handler is only named at this stage. The reference keeps the module it was seen in, so
      // that the name can be looked up from there.
      EXPECT_EQ(r.category, graph::EdgeCategory::HANDLED_BY);
      EXPECT_EQ(r.from_module, kModule);
    }
  }
}

TEST(CronExtract, NodeIdentityAndPayload) {
  // The second handler is a string literal with a quote and a backslash in it, not the name of a
  // function.
  auto out = extract("cron.schedule('* * * * *', a)\ncron.schedule('* * * * *', \"q\\\"\\\\x\")",
                     "j.ts", kModule, kRepo);
  ASSERT_EQ(out.nodes.size(), 2u);
  // Made of the schedule and the target, so two jobs on the same schedule stay apart as long as
  // their targets differ.
  const std::string qname = "cron:* * * * *:a";
  EXPECT_EQ(out.nodes[0].id, graph::node_id(kRepo, graph::NodeKind::CRON_JOB, qname));
  EXPECT_EQ(out.nodes[0].confidence, graph::Confidence::Medium);
  EXPECT_EQ(*graph::qname_of(out.nav, out.nodes[0].id), qname);
  // The short name is the schedule alone, without the target.
  EXPECT_EQ(*graph::name_of(out.nav, out.nodes[0].id), "* * * * *");
  EXPECT_EQ(graph::parent_of(out.nav, out.nodes[0].id), kModule);
  // A target with quotes or backslashes still makes valid JSON.
  auto j = nlohmann::json::parse(out.nodes[1].cells[0].payload.data.view());
  // A literal names no function, so the target falls back to "anon".
  EXPECT_EQ(j["target"], "anon");
}

TEST(CronExtract, ReportLines) {
  auto go = extract("import \"github.com/go-co-op/gocron\"\ns.CronWithSeconds(\"0 */10 * * * *\").Do(sync.Pull)\n",
                    "svc/main.go", kModule, kRepo);
  EXPECT_EQ(go.lines, (std::vector<std::string>{
                          "[cron] code jobs=1 quartz=0 hangfire=0 go=1 apscheduler=0 spring=0 "
                          "nestjs=0 handler_refs=1 path=svc/main.go"}));
  // The cron.schedule call adds nothing to this line: jobs=1 is the Spring method alone.
  auto mixed = extract("class A {\n@Scheduled(cron = \"0 0 * * * *\")\nvoid f() {}\n}\n"
                       "cron.schedule('* * * * *', g)\n",
                       "A.java", kModule, kRepo);
  EXPECT_EQ(mixed.lines, (std::vector<std::string>{
                             "[cron] code jobs=1 quartz=0 hangfire=0 go=0 apscheduler=0 spring=1 "
                             "nestjs=0 handler_refs=1 path=A.java"}));
  // docs counts both documents divided by "---", while only the second is a CronJob. A YAML file
  // gets this line in place of the one for code.
  auto k8s = extract("a: 1\n---\nkind: CronJob\nschedule: '0 0 * * *'\n", "c.yaml", kModule, kRepo);
  EXPECT_EQ(k8s.lines, (std::vector<std::string>{"[cron] k8s docs=2 jobs=1"}));
  // The annotation sits inside a Python string. It is matched, then dropped, and the report says
  // so, which keeps a lost job traceable.
  auto guarded = extract("x = '@Scheduled(cron = \"* * * * *\")'\n", "a.py", kModule, kRepo);
  EXPECT_EQ(guarded.lines,
            (std::vector<std::string>{"[code-guard] cron lang=python dropped=1 path=a.py"}));
  // A file without finds reports nothing, so the log is not filled with lines full of zeros.
  EXPECT_TRUE(extract("no jobs here", "a.py", kModule, kRepo).lines.empty());
}

// One schedule as written and its normal form.
struct NormCase {
  const char* in;
  const char* out;  // nullptr: none
};
// Aliases are matched in lowercase only and turned into five fields, while @every and @reboot have
// no such form and stay as they are. Other text is checked but not rewritten. Five to seven fields
// are accepted, the seventh being a year, where 2030 passes and 1900 does not. Sunday may be 7,
// but 8 is refused. The Quartz signs ?, L and # and the Jenkins H are allowed.
constexpr NormCase kNorm[] = {
    {"@daily", "0 0 * * *"},      {" @weekly ", "0 0 * * 0"}, {"@every 90s", "@every 90s"},
    {"@every", nullptr},          {"@every 1 h", nullptr},    {"@DAILY", nullptr},
    {"*/5 * * * *", "*/5 * * * *"}, {"0 0 12 * * ?", "0 0 12 * * ?"}, {"0 0 * *", nullptr},
    {"${CRON}", nullptr},         {"@reboot", "@reboot"},     {"0 0 * * MON-FRI 2025 x y", nullptr},
    // Field ranges and steps are checked.
    {"99 99 99 99 99", nullptr},  {"*/0 * * * *", nullptr},  {"60 * * * *", nullptr},
    {"0 24 * * *", nullptr},      {"0 0 0 * *", nullptr},    {"0 0 * 13 *", nullptr},
    {"0 0 * * 8", nullptr},       {"5-70 * * * *", nullptr}, {"0 0 * * FOO", nullptr},
    {"0,15,30,45 9-17 * jan-jun mon-fri", "0,15,30,45 9-17 * jan-jun mon-fri"},
    {"0 0 * * 7", "0 0 * * 7"},   {"H/15 * * * *", "H/15 * * * *"},
    {"0 15 10 L * ?", "0 15 10 L * ?"}, {"0 15 10 ? * 6#3", "0 15 10 ? * 6#3"},
    {"0 0 12 * * ? 2030", "0 0 12 * * ? 2030"}, {"0 0 12 * * ? 1900", nullptr},
};

TEST(CronSchedule, Normaliser) {
  for (const auto& c : kNorm) {
    SCOPED_TRACE(c.in);
    auto got = normalize_schedule(c.in);
    if (c.out) {
      // Must stop the test here, since the next line dereferences the optional.
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.out);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

// Fields finer than the finest one given take their lowest value, and coarser ones stay "*". So
// hour=3 means minute 0, "0 3 * * *", and month=6 means midnight on day 1, "0 0 1 6 *". The
// weekday ranks between day and hour.
TEST(CronSchedule, ApschedulerFields) {
  struct C {
    Keywords kw;
    const char* out;
  };
  // Six fields appear only when seconds matter: with second=30, or with no field at all, which
  // runs every second. APScheduler counts weekdays from Monday as 0, so '0-4' is written as
  // mon-fri, because plain numbers would shift by a day in cron; for the same reason 7 is out of
  // range. Of two hours the first wins. A year has no place in the result, and a constant such as
  // HOUR cannot be read, so both are refused.
  const C cases[] = {
      {{{"hour", "3"}}, "0 3 * * *"},
      {{{"minute", "'*/5'"}}, "*/5 * * * *"},
      {{{"day_of_week", "'0-4'"}}, "0 0 * * mon-fri"},
      {{{"month", "6"}}, "0 0 1 6 *"},
      {{{"second", "30"}}, "30 * * * * *"},
      {{}, "* * * * * *"},
      {{{"hour", "1"}, {"hour", "2"}}, "0 1 * * *"},
      {{{"day_of_week", "'*/10'"}}, "0 0 * * */10"},
      {{{"year", "2025"}}, nullptr},
      {{{"hour", "HOUR"}}, nullptr},
      {{{"hour", "''"}}, nullptr},
      {{{"day_of_week", "7"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto got = apscheduler_cron_fields(c.kw);
    if (c.out) {
      ASSERT_TRUE(got) << c.out;
      EXPECT_EQ(*got, c.out);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

TEST(CronSchedule, ClockAndDayReaders) {
  // The flag allows am and pm. Without it one or two digits are read on either side of the colon,
  // and signs, seconds and hour 24 are refused.
  EXPECT_EQ(parse_time_of_day("13:00", false), (ClockTime{13, 0}));
  EXPECT_EQ(parse_time_of_day("7:5", false), (ClockTime{7, 5}));
  for (auto bad : {"24:00", "7:60", "007:00", "07:00:00", "noon", "+7:00"})
    EXPECT_FALSE(parse_time_of_day(bad, false)) << bad;
  // In the afternoon 12 is added, 4 + 12 = 16, but 12 am is hour 0, and an hour above 12 is
  // refused.
  EXPECT_EQ(parse_time_of_day("4:30 PM", true), (ClockTime{16, 30}));
  EXPECT_EQ(parse_time_of_day("12 am", true), (ClockTime{0, 0}));
  EXPECT_FALSE(parse_time_of_day("13 pm", true));
  // Names become cron numbers with Sunday as 0, so Monday is 1 and Friday 5.
  EXPECT_EQ(laravel_day_list({"[Schedule::MONDAY, Schedule::FRIDAY]"}), "1,5");
  EXPECT_EQ(laravel_day_list({"\\Carbon\\Carbon::MONDAY"}), "1");
  EXPECT_FALSE(laravel_day_list({"Foo::Bar::MONDAY"}));  // the day must follow the first "::"
  EXPECT_FALSE(laravel_day_list({"''"}));
  // Stricter than normalize_schedule, which accepts 7 for Sunday.
  EXPECT_FALSE(laravel_day_list({"7"}));
  // C# named arguments are understood, but only under a name the call knows, which is why "hours:
  // 3" below is refused and not ignored.
  EXPECT_EQ(hangfire_cron_call("Monthly", {"day: 15"}), "0 0 15 * *");
  EXPECT_EQ(hangfire_cron_call("Weekly", {}), "0 0 * * 1");
  // A bare number is no day here; the argument has to be a DayOfWeek name.
  EXPECT_FALSE(hangfire_cron_call("Weekly", {"1"}));
  EXPECT_FALSE(hangfire_cron_call("Daily", {"hours: 3"}));
}

TEST(CronToolkit, ArgumentsAndLiterals) {
  // Scanning starts at 2, just behind the opening bracket, and the limit may lie beyond the text.
  // Commas inside quotes or nested brackets do not split.
  auto a = split_call_args("f(a, 'b,c', [1, 2]) + x", 100, 2, ')');
  ASSERT_TRUE(a);
  EXPECT_EQ(a->args, (Slices{"a", "'b,c'", "[1, 2]"}));
  // One past the closing bracket, which is at index 18, so a caller can go on reading a chain from
  // there.
  EXPECT_EQ(a->end, 19u);
  // A trailing comma adds no argument, but a leading one gives an empty first argument, so the
  // positions of the others stay right.
  EXPECT_EQ(split_call_args("f(a,)", 5, 2, ')')->args, (Slices{"a"}));
  EXPECT_EQ(split_call_args("f(,a)", 5, 2, ')')->args, (Slices{"", "a"}));
  EXPECT_FALSE(split_call_args("f(a])", 5, 2, ')'));
  std::string far = "f(" + std::string(5000, 'x') + ")";
  // The bracket does close, yet an argument of 5000 characters is beyond what the scan will cross,
  // even with the limit at the full length.
  EXPECT_FALSE(split_call_args(far, far.size(), 2, ')'));
  // Anything after the closing brace means that the value is no longer a plain literal.
  EXPECT_FALSE(parse_hash_literal("{ a: 1 }.freeze"));
  // Only a single "=" after a name makes a keyword; "x == y" is a comparison and stays positional.
  auto kw = split_kwargs({"trigger='cron'", "hour=3", "x == y", "f"});
  EXPECT_EQ(kw.keywords.size(), 2u);
  EXPECT_EQ(kw.positional, (Slices{"x == y", "f"}));
  EXPECT_FALSE(unquote_literal("'a' + 'b'"));
  // Takes off the quotes only: the escape inside stays as written.
  EXPECT_EQ(unquote_literal("'it\\'s'"), "it\\'s");
  EXPECT_EQ(yaml_scalar(" '*/5 * * * *' # c"), "*/5 * * * *");
  EXPECT_FALSE(yaml_scalar(" # only"));
  // Comments are overwritten with spaces, not cut out, so offsets and line numbers still fit the
  // source text. "#[" opens a PHP attribute and survives, as does "//" inside a string.
  EXPECT_EQ(blank_comments("a // n\n#[A] \"//x\"", BlankMode::CLike), "a     \n#[A] \"//x\"");
  EXPECT_EQ(blank_comments("a // n # c", BlankMode::HashOnly), "a // n    ");
  // A leading "::" is dropped, and the parts must begin with a capital, so "Jobs::nightly" is a
  // method and not a constant.
  EXPECT_EQ(constant_path("::Jobs::Nightly"), (Slices{"Jobs", "Nightly"}));
  EXPECT_FALSE(constant_path("Jobs::nightly"));
  EXPECT_FALSE(dotted_path("jobs.run()"));
  // Keeps the last part of the name, whether the class is created with arguments or named through
  // ::class.
  EXPECT_EQ(php_class_name("new \\App\\Jobs\\SendReport(7)"), "SendReport");
  EXPECT_EQ(php_class_name("\\App\\Jobs\\SendReport::class"), "SendReport");
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::cron
