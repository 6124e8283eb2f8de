// The Ruby, PHP and Elixir schedulers, read through scan_ruby_elixir_php (their files have no
// parser yet, so the code step does not see them) and laravel_schedule.
#include <gtest/gtest.h>

#include "cron/cron_text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace cron_scripts_test {

// Writes a job as schedule|target|source and, only when it has a handler, the qualifier and
// "@line" as well. A wrong line on a job without a handler therefore goes unnoticed by these
// tests.
std::string describe(const ScheduledJob& j) {
  std::string s = j.schedule + "|" + j.target + "|" + std::string(j.source);
  if (!j.handler) return s;
  if (const auto* b = std::get_if<graph::QBare>(&*j.handler)) s += "|Bare(" + b->name + ")";
  if (const auto* a = std::get_if<graph::QAttribute>(&*j.handler))
    s += "|" + a->base + "." + a->name;
  return s + "@" + std::to_string(j.line);
}

// No jobs give an empty string, which is how the tables below say that a text must be refused.
std::string joined(const std::vector<ScheduledJob>& jobs) {
  std::string s;
  for (const auto& j : jobs) {
    if (!s.empty()) s += ';';
    s += describe(j);
  }
  return s;
}

// A row with several rules in one: for weekly()->mondays()->at('8:30') the day becomes 1, then
// at() sets minute 30 and hour 8, giving "30 8 * * 1".
struct Chain {
  const char* text;
  const char* jobs;  // empty: no job
};
// Laravel: the entry call names what runs, the chain edits the five fields.
constexpr Chain kChains[] = {
    {"$schedule->command('emails:send --force')->daily()->at('13:00');",
     "0 13 * * *|emails:send|laravel"},
    {"\n\nSchedule::job(new \\App\\Jobs\\Heartbeat)->everyFiveMinutes();",
     "*/5 * * * *|Heartbeat|laravel|Bare(Heartbeat)@2"},
    {"Schedule::call([ReportService::class, 'send'])->weekly()->mondays()->at('8:30');",
     "30 8 * * 1|send|laravel|ReportService.send@0"},
    {"$schedule->call(function () { /* x */ })->hourly();", "0 * * * *|anon|laravel"},
    {"$schedule->command('report:mail')->weeklyOn(1, '8:00');", "0 8 * * 1|report:mail|laravel"},
    {"$schedule->command('inspire')->withoutOverlapping();", ""},
    {"$schedule->command('x')->daily()->lastDayOfMonth();", ""},
    {"$schedule->command('x')->twiceDaily(1, 24);", ""},
    {"$schedule->command('x')->dailyAt('25:00');", ""},
    {"$schedule->command('x')->at(13);", ""},
    {"$schedule->command('x')->hourlyAt([15, 30, 45]);", "15,30,45 * * * *|x|laravel"},
    {"$schedule->command('x')->hourlyAt(60);", ""},
    {"$schedule->command('x')->everyTwoHours(15);", "15 */2 * * *|x|laravel"},
    {"$schedule->command('x')->weekends()->at('6:05');", "5 6 * * 6,0|x|laravel"},
    {"$schedule->command('x')->quarterlyOn(4, '10:00');", "0 10 4 1-12/3 *|x|laravel"},
    {"$schedule->command('x')->yearlyOn(6, 1, '17:00');", "0 17 1 6 *|x|laravel"},
    {"$schedule->command('x')->twiceMonthly(1, 16, '13:00');", "0 13 1,16 * *|x|laravel"},
    {"$schedule->command('x')->days(Schedule::MONDAY, Schedule::FRIDAY);", "* * * * 1,5|x|laravel"},
    {"$schedule->command('x')->days([0, 3]);", "* * * * 0,3|x|laravel"},
    {"$schedule->command('x')->cron('@daily');", "0 0 * * *|x|laravel"},
    {"$schedule->command('x')->cron('* * * * *')->mondays();", "* * * * 1|x|laravel"},
    {"$schedule->command ('x')->daily();", ""},
    {"MySchedule::command('x')->daily();", ""},
    {"$schedule->command('x') ->daily ()?->weekdays();", "0 0 * * 1-5|x|laravel"},
    {"$schedule->exec('node /home/a.js')->daily();", "0 0 * * *|node|laravel"},
};

// A chain gives no job when it sets no schedule, when a call cannot be put into five fields
// (lastDayOfMonth), or when an argument is out of range or of the wrong kind: hour 24, 25:00,
// minute 60, at(13). One such call spoils the whole chain rather than leaving a schedule that is
// wrong. A space before the bracket is refused on the entry call but allowed further along the
// chain.
TEST(LaravelSchedule, Chains) {
  for (const auto& c : kChains) {
    SCOPED_TRACE(c.text);
    // A fresh list for each row, because the jobs come back through this argument.
    std::vector<ScheduledJob> jobs;
    laravel_schedule(jobs, c.text);
    EXPECT_EQ(joined(jobs), c.jobs);
  }
}

// After the entry call come daily, 40 calls that do not touch the schedule, and hourly in place
// 42. That is past the limit, so the result stays "0 0 * * *"; had hourly been read, it would be
// "0 * * * *". Reaching the limit does not discard the job.
TEST(LaravelSchedule, OnlyTheFirst32CallsCount) {
  std::string chain = "$schedule->command('x')->daily()";
  for (int i = 0; i < 40; ++i) chain += "->withoutOverlapping()";
  chain += "->hourly();";
  std::vector<ScheduledJob> jobs;
  laravel_schedule(jobs, chain);
  EXPECT_EQ(joined(jobs), "0 0 * * *|x|laravel");
}

// One source text with the path it is read under.
struct Script {
  const char* name;
  // Takes part in the decision: the same kind of "every" block is read in config/schedule.rb
  // without further signs, but elsewhere only when words such as runner appear.
  const char* path;
  const char* text;
  const char* jobs;
};
// Handler lines count from 0, so a runner on the second line gives @1. A handler is linked by the
// last part of its constant, Jobs::Nightly as Nightly; "jobs/lower" and the chain
// Mailer.digest.deliver_now still give jobs, but no handler. Intervals that five fields cannot
// hold, such as 2.weeks and 32.days, are dropped without hurting the blocks around them. In "every
// 3.hours" the quoted '15' is the minute, while a bare 15 is refused.
constexpr Script kScripts[] = {
    {"whenever runner on a model method", "config/schedule.rb",
     "every 1.day, at: '4:30 pm' do\n  runner \"Report.generate!\"\nend\n",
     "30 16 * * *|Report.generate!|whenever|Report.generate!@1"},
    {"whenever frequencies", "config/schedule.rb",
     "every 10.minutes do\n  rake 'db:backup'\nend\n"
     "every :sunday do\n  command 'echo'\nend\n"
     "every :weekend, at: 'midnight' do\nend\n"
     "every :daily do\nend\n"
     "every 3.hours, at: 15 do\nend\n"
     "every 3.hours, at: '15' do\nend\n"
     "every 2.weeks do\nend\n"
     "every 32.days do\nend\n"
     "every :reboot do\nend\n",
     "*/10 * * * *|db:backup|whenever;0 0 * * 0|echo|whenever;0 0 * * 0,6|anon|whenever;"
     "0 0 * * *|anon|whenever;15 */3 * * *|anon|whenever;@reboot|anon|whenever"},
    {"whenever statement over two lines", "lib/tasks/jobs.rb",
     "every 1.day,\n      at: '1:00' do\n  runner 'Mailer.digest.deliver_now'\nend\n",
     "0 1 * * *|Mailer.digest.deliver_now|whenever"},
    {"whenever commented block", "config/schedule.rb", "# every 1.day do\n#  rake 'x'\n# end\n", ""},
    {"whenever needs its words outside config", "app/schedule.rb", "every 1.day do\nend\n", ""},
    {"oban crontab", "config/config.exs",
     "config :app, Oban,\n  plugins: [{Oban.Plugins.Cron,\n   crontab: [\n"
     "     {\"@daily\", MyApp.Workers.Digest},\n     {\"* * * * *\", :worker},\n"
     "     # {\"0 * * * *\", MyApp.Old},\n     {\"0 2 * * *\", MyApp.Sync, args: %{}}\n   ]}]\n",
     "0 0 * * *|MyApp.Workers.Digest|oban|Bare(Digest)@3;0 2 * * *|MyApp.Sync|oban|Bare(Sync)@6"},
    {"sidekiq ruby create and load_from_hash", "config/initializers/cron.rb",
     "Sidekiq::Cron::Job.create(name: 'n', cron: '*/5 * * * *', class: 'HardWorker')\n"
     "Sidekiq::Cron::Job.create!(cron: '0 1 * * *', class: Jobs::Nightly.name)\n"
     "Sidekiq::Cron::Job.create (cron: '0 1 * * *', class: 'X')\n"
     "Sidekiq::Cron::Job.create(cron: '0 3 * * *', class: 'jobs/lower')\n"
     "Sidekiq::Cron::Job.load_from_hash({'a' => {'cron' => '0 4 * * *', 'class' => 'A'}, "
     "'b' => {'cron' => '0 5 * * *', 'class' => 'B'}})\n",
     "*/5 * * * *|HardWorker|sidekiq_cron|Bare(HardWorker)@0;"
     "0 1 * * *|Jobs::Nightly|sidekiq_cron|Bare(Nightly)@1;0 3 * * *|jobs/lower|sidekiq_cron;"
     "0 4 * * *|A|sidekiq_cron|Bare(A)@4;0 5 * * *|B|sidekiq_cron|Bare(B)@4"},
    {"sidekiq yaml rejects a bad cron despite every", "config/schedule.yml",
     "job:\n  cron: 'nope'\n  every: '1h'\n  class: W\n", ""},
    {"sidekiq yaml list item with a flow list every", "config/schedule.yml",
     "- class: W\n  every: ['30m', {first_in: '1m'}]\n", "@every 30m|W|sidekiq_cron"},
    {"php without a scheduler word", "app/Console/Kernel.php", "$s->command('x')->daily();", ""},
    {"php commented call", "app/Console/Kernel.php",
     "// $schedule->command('x')->daily();\n$schedule->command('y')->hourly();", "0 * * * *|y|laravel"},
};

TEST(ScriptScan, Cases) {
  for (const auto& c : kScripts) {
    SCOPED_TRACE(c.name);
    std::string_view path = c.path;
    // The extension is passed without its dot. For a path with no dot rfind gives npos, and adding
    // 1 wraps to 0, so the whole path would be passed.
    auto ext = path.substr(path.rfind('.') + 1);
    EXPECT_EQ(joined(scan_ruby_elixir_php(c.text, path, ext)), c.jobs);
  }
}

TEST(ScriptScan, HashEntries) {
  using P = std::pair<std::string_view, std::string_view>;
  // The value keeps its quotes, so the caller can still tell a string from a constant such as Foo.
  EXPECT_EQ(hash_key_name("'cron' => '* * * * *'"), (P{"cron", "'* * * * *'"}));
  EXPECT_EQ(hash_key_name("\"cron\": 'x'"), (P{"cron", "'x'"}));
  EXPECT_EQ(hash_key_name(":class => Foo"), (P{"class", "Foo"}));
  EXPECT_EQ(hash_key_name("at: '4:30 pm'"), (P{"at", "'4:30 pm'"}));
  // A double colon belongs to a constant and must not be taken for the end of a key.
  EXPECT_FALSE(hash_key_name("Foo::Bar"));
  // Before => the key has to be a string or a symbol; a bare word there would be a variable or a
  // call in Ruby.
  EXPECT_FALSE(hash_key_name("class => Foo"));
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::cron
