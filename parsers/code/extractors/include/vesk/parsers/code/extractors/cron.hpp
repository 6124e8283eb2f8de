// The scheduled-job extractor: recurring jobs of workflow files, Kubernetes CronJobs and the
// schedulers of JavaScript, Python, JVM, .NET, Go, Ruby, PHP and Elixir code become CRON_JOB
// nodes ("cron:{schedule}:{target}"), reached from their file by SCHEDULES and, where the code
// names the routine that runs, bound to it through a HANDLED_BY reference.
//
// Text only: no parser, no regular expressions, nothing kept between calls, nothing fails.
// Every function is pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::code_guard {
struct FileGuard;
}
namespace vesk::parsers::code::extractors {
struct NeedlePresence;
}

namespace vesk::parsers::code::extractors::cron {

// One recurring job as a scanner read it.
struct ScheduledJob {
  std::optional<graph::CallQualifier> handler;  // QBare or QAttribute: the routine that runs
  uint32_t line = 0;         // 0-based row of the handler's declaration; only with a handler
  std::string schedule;      // "0 */6 * * *", "@reboot", "@every 5m", "crontab(minute=0)"
  std::string target;        // what runs: method, class, task, workflow; "anon" when unnamed
  std::string_view source;   // the scanner's word: "github_actions", "robfig", "laravel", ...
  bool operator==(const ScheduledJob&) const = default;
};

struct ExtractorOutput {
  std::vector<graph::Node> nodes;               // CRON_JOB, in job order
  std::vector<graph::Edge> edges;               // one SCHEDULES per node, from the module
  std::vector<graph::UnresolvedRef> unresolved; // HANDLED_BY, from the job node
  graph::CodeNav nav;
  std::vector<std::string> lines;  // "[cron] …" and "[code-guard] cron …", no line feed
};

// One file. `guard` is the file's shared code guard; the second form makes its own. With the
// file's presence pass, a scanner whose words it did not find is not run.
ExtractorOutput extract(std::string_view text, std::string_view path, graph::NodeId module,
                        graph::RepoId repo, code_guard::FileGuard& guard,
                        const NeedlePresence* needles = nullptr);
// The words of the scanners the presence pass gates.
std::vector<std::string_view> presence_needles();
ExtractorOutput extract(std::string_view text, std::string_view path, graph::NodeId module,
                        graph::RepoId repo);

// "@daily" → "0 0 * * *", "@every 90s" kept, a valid crontab text kept (trimmed), else none.
std::optional<std::string> normalize_schedule(std::string_view text);
// 5 to 7 white-space-separated fields of ASCII letters, digits and "#*,-/?".
bool is_cron_expression(std::string_view text);
// The first element of a YAML flow list: `["python", "job.py"]` gives "python".
std::optional<std::string> k8s_command_head(std::string_view value);
// APScheduler cron-trigger keywords (name, value) in source order to one crontab text.
std::optional<std::string> apscheduler_cron_fields(
    const std::vector<std::pair<std::string_view, std::string_view>>& keywords);

// The Ruby (whenever, Sidekiq-Cron), PHP (Laravel), Elixir (Oban) and Sidekiq-Cron YAML scan;
// `ext` is the text after the path's last ".".
std::vector<ScheduledJob> scan_ruby_elixir_php(std::string_view text, std::string_view path,
                                               std::string_view ext);
// Laravel schedule chains of a comment-blanked PHP text, appended to `jobs`.
void laravel_schedule(std::vector<ScheduledJob>& jobs, std::string_view text);

}  // namespace vesk::parsers::code::extractors::cron
