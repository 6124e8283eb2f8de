// The scheduled-job extractor's frame: runs the scanners in their fixed order, turns the jobs
// into CRON_JOB nodes, SCHEDULES edges and HANDLED_BY references, and writes the report
// lines. The qname is "cron:{schedule}:{target}" as written, never split again: the cron
// resolver pairs jobs across repositories on the whole text.
#include <fmt/format.h>

#include <span>
#include <unordered_set>

#include "cron/cron_text.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using graph::NodeKind;

// The report-line counter of each source word; kNone is counted in neither line.
enum Counter : uint8_t {
  // The order matters: is_script takes everything from kWhenever up to kCounterCount as script
  // sources, so a new counter must be put on the proper side of kWhenever. kNone equals the array
  // size and must never be used as an index.
  kQuartz, kHangfire, kGo, kAps, kSpring, kNest, kWhenever, kSidekiq, kLaravel, kOban,
  kCounterCount, kNone = kCounterCount
};
struct SourceRow {
  std::string_view word;
  Counter counter;
};
// The words must match the source texts the scanners put in their jobs, since counter_of compares
// them whole. Both Go libraries share one counter, and a word missing here counts as kNone.
constexpr SourceRow kSources[] = {
    {"github_actions", kNone}, {"k8s_cronjob", kNone},    {"node_cron", kNone},
    {"celery_beat", kNone},    {"scheduled_annot", kSpring}, {"nestjs", kNest},
    {"quartz", kQuartz},       {"hangfire", kHangfire},   {"apscheduler", kAps},
    {"robfig", kGo},           {"gocron", kGo},           {"whenever", kWhenever},
    {"sidekiq_cron", kSidekiq}, {"laravel", kLaravel},    {"oban", kOban},
};
constexpr bool is_script(Counter c) { return c >= kWhenever && c < kCounterCount; }

Counter counter_of(std::string_view source) {
  for (const auto& r : kSources)
    if (r.word == source) return r.counter;
  return kNone;
}

// Step 6: the framework scanner of the path's extension, when the text holds its word.
using FrameworkScan = std::vector<ScheduledJob> (*)(std::string_view);
// Fits the Go scanner to the table's one-argument signature. The row matches when either library
// is named, so the text is asked again which of the two it is.
std::vector<ScheduledJob> go_scan(std::string_view t) {
  return go_cron_jobs(t, contains_text(t, "robfig/cron"), contains_text(t, "go-co-op/gocron"));
}
struct FrameworkRow {
  std::initializer_list<std::string_view> extensions;
  std::string_view word, other_word;  // the text must hold one of them
  FrameworkScan scan;
};
// An extension may stand in one row only, because extract stops at the first row that lists it.
const FrameworkRow kFrameworks[] = {
    {{"kt", "kts", "java", "scala", "groovy"}, "org.quartz", "", quartz_jobs},
    {{"cs", "vb", "fs"}, "Hangfire", "", hangfire_jobs},
    {{"go"}, "robfig/cron", "go-co-op/gocron", go_scan},
    {{"py", "pyw"}, "apscheduler", "", apscheduler_jobs},
    {{"ts", "js", "tsx", "mts", "cts"}, "@nestjs/schedule", "", nestjs_schedule_jobs},
};

// An empty word marks a row without a second library and must count as not held, or the row would
// lose its gate.
bool holds_word(const NeedlePresence* needles, std::string_view text, std::string_view word) {
  return !word.empty() && extractors::holds(needles, text, word);
}

// The words each gated scanner searches for: a file holding none of them gives it nothing.
constexpr std::string_view kNodeCronWords[] = {"cron.schedule(", "cronTime:"};
constexpr std::string_view kCeleryBeatWords[] = {"'schedule':", "\"schedule\":"};
constexpr std::string_view kSpringWords[] = {"@Scheduled("};

bool holds_any(const NeedlePresence* needles, std::string_view text,
               std::span<const std::string_view> words) {
  for (std::string_view w : words)
    if (holds_word(needles, text, w)) return true;
  return false;
}

// The case is kept, so "PY" matches no row. For a dot in a directory name, as in "a.d/Makefile",
// the result is "d/Makefile", which matches none either.
std::string_view extension_of(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
}

// Equal for two references of one node with the same qualifier variant and texts.
std::string ref_key(const graph::UnresolvedRef& r) {
  // The \x1f separators keep neighbouring parts from running together, and the variant index parts
  // a bare name from an attribute of the same name. The line is left out, so the same handler
  // named on two rows gives one key.
  std::string key = fmt::format("{}\x1f{}\x1f", r.from, r.qualifier.index());
  if (const auto* a = std::get_if<graph::QAttribute>(&r.qualifier)) key += a->base;
  key += '\x1f';
  key += graph::qualifier_name(r.qualifier);
  return key;
}

void append(std::vector<ScheduledJob>& all, std::vector<ScheduledJob>&& more) {
  for (auto& j : more) all.push_back(std::move(j));
}

}  // namespace

// Collects the words that extract passes to holds_word, from the same tables, so a new gate word
// in a table is included here without further work. The views point at static literals and stay
// valid.
std::vector<std::string_view> presence_needles() {
  std::vector<std::string_view> out;
  for (auto set : {std::span<const std::string_view>(kNodeCronWords),
                   std::span<const std::string_view>(kCeleryBeatWords),
                   std::span<const std::string_view>(kSpringWords)})
    out.insert(out.end(), set.begin(), set.end());
  for (const auto& row : kFrameworks)
    for (std::string_view w : {row.word, row.other_word})
      if (!w.empty()) out.push_back(w);
  return out;
}

// Gathers the jobs of all scanners first, then turns them into graph output in one loop. The
// scanner order is visible in the result: the first job with a given schedule and target supplies
// the node's source and its counter.
ExtractorOutput extract(std::string_view text, std::string_view path, graph::NodeId module,
                        graph::RepoId repo, code_guard::FileGuard& file,
                        const NeedlePresence* needles) {
  ExtractorOutput out;
  auto guard = code_guard::make_code_guard(file);
  std::vector<ScheduledJob> jobs = workflow_jobs(text, path);
  append(jobs, k8s_cronjob_jobs(text, out.lines));
  if (holds_any(needles, text, kNodeCronWords)) append(jobs, node_cron_jobs(text, guard));
  std::string_view ext = extension_of(path);
  // A beat schedule is a Python settings mapping: a `"schedule"` key elsewhere is another's.
  if ((ext == "py" || ext == "pyw") && holds_any(needles, text, kCeleryBeatWords))
    append(jobs, celery_beat_jobs(text, path, guard));
  if (holds_any(needles, text, kSpringWords)) append(jobs, spring_scheduled_jobs(text, guard));
  // Written after the three scanners that share the guard have run; the later ones do not take it.
  if (auto line = code_guard::guard_line("cron", guard)) out.lines.push_back(std::move(*line));
  for (const auto& row : kFrameworks) {
    if (std::find(row.extensions.begin(), row.extensions.end(), ext) == row.extensions.end())
      continue;
    if (holds_word(needles, text, row.word) || holds_word(needles, text, row.other_word))
      append(jobs, row.scan(text));
    // The extension has found its row, so no other can apply, even if the library word was absent.
    break;
  }
  append(jobs, scan_ruby_elixir_php(text, path, ext));

  std::array<uint64_t, kCounterCount> counts{};
  uint64_t code_refs = 0, script_refs = 0;
  std::unordered_set<std::string> seen, refs;
  for (auto& job : jobs) {
    std::string qname = fmt::format("cron:{}:{}", job.schedule, job.target);
    graph::NodeId id = graph::node_id(repo, NodeKind::CRON_JOB, qname);
    Counter counter = counter_of(job.source);
    // A repeat of the same schedule and target adds no node, edge or count, but goes on to the
    // handler step below, since it may name a different handler.
    if (seen.insert(qname).second) {
      // Schedule and target come from the scanned text and need escaping to keep the JSON valid.
      // The doubled braces are fmt's escape for single ones.
      std::string payload = fmt::format(R"({{"schedule":"{}","target":"{}","source":"{}"}})",
                                        json_escape(job.schedule), json_escape(job.target),
                                        job.source);
      out.nodes.push_back(graph::Node{id, repo, graph::Confidence::Medium,
                                      {graph::json_cell(graph::CellType::CODE, std::move(payload))}});
      graph::define(out.nav, id, job.schedule, qname, NodeKind::CRON_JOB, module);
      out.edges.push_back(
          {module, id, graph::EdgeCategory::SCHEDULES, graph::Confidence::Medium, {}});
      // The test also keeps kNone from writing one past the end of counts.
      if (counter != kNone) ++counts[counter];
    }
    if (!job.handler) continue;
    graph::UnresolvedRef ref{id, module, std::move(*job.handler), graph::EdgeCategory::HANDLED_BY,
                             job.line};
    // Drops a handler already recorded for this node, so the first row it was seen on is the one
    // kept.
    if (!refs.insert(ref_key(ref)).second) continue;
    out.unresolved.push_back(std::move(ref));
    ++(is_script(counter) ? script_refs : code_refs);
  }

  // These figures count distinct nodes, not declarations: two equal `AddFunc` calls add one to go.
  uint64_t code = counts[kQuartz] + counts[kHangfire] + counts[kGo] + counts[kAps] +
                  counts[kSpring] + counts[kNest];
  if (code > 0)
    out.lines.push_back(fmt::format(
        "[cron] code jobs={} quartz={} hangfire={} go={} apscheduler={} spring={} nestjs={} "
        "handler_refs={} path={}",
        code, counts[kQuartz], counts[kHangfire], counts[kGo], counts[kAps], counts[kSpring],
        counts[kNest], code_refs, path));
  uint64_t script = counts[kWhenever] + counts[kSidekiq] + counts[kLaravel] + counts[kOban];
  if (script > 0)
    out.lines.push_back(fmt::format(
        "[cron] script jobs={} whenever={} sidekiq={} laravel={} oban={} handler_refs={} path={}",
        script, counts[kWhenever], counts[kSidekiq], counts[kLaravel], counts[kOban],
        script_refs, path));
  return out;
}

ExtractorOutput extract(std::string_view text, std::string_view path, graph::NodeId module,
                        graph::RepoId repo) {
  // The guard is a local that outlives the call below, for callers that have none to share.
  auto file = code_guard::make_file_guard(text, path);
  return extract(text, path, module, repo, file);
}

}  // namespace vesk::parsers::code::extractors::cron
