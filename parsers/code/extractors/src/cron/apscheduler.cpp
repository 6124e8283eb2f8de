// APScheduler jobs: `@sched.scheduled_job(trigger, ...)` over a function, and the calls
// `.add_job(func, trigger, ...)` and `.add_schedule(func, trigger, ...)`.
#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim_start;
constexpr size_t kDecoratorLines = 7;

// Compares keys exactly and returns the first match, so when a key is given twice the earlier
// value wins. None means the key is absent.
std::optional<std::string_view> keyword(const Keywords& kw, std::string_view key) {
  for (const auto& [k, v] : kw)
    if (k == key) return v;
  return std::nullopt;
}

// The name of the function defined after a decorator's closing ")", over at most seven more
// decorator lines; none gives "anon".
std::optional<std::string_view> decorated_function(std::string_view text, size_t after) {
  // What remains of the row after the closing ")" is skipped, so a trailing remark there does no
  // harm. The trim then also crosses blank rows before the next decorator or the def.
  size_t nl = text.find('\n', after);
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_start(text.substr(nl + 1));
  for (size_t seen = 0; rest.starts_with('@'); ++seen) {
    // Seven further decorators are stepped over with seen 0 to 6; an eighth meets seen == 7 and
    // gives up.
    if (seen == kDecoratorLines) return std::nullopt;
    size_t next = rest.find('\n');
    if (next == std::string_view::npos) return std::nullopt;
    rest = trim_start(rest.substr(next + 1));
  }
  if (rest.empty()) return std::nullopt;
  if (rest.starts_with("async ")) rest = trim_start(rest.substr(6));
  if (!rest.starts_with("def ")) return std::nullopt;
  auto name = ident_prefix(trim_start(rest.substr(4)));
  // An identifier run may begin with a digit, which no Python name can, so such a run gives no
  // name.
  if (name.empty() || is_digit(name[0])) return std::nullopt;
  return name;
}

}  // namespace

std::vector<ScheduledJob> apscheduler_jobs(std::string_view text) {
  std::vector<ScheduledJob> out;
  // Each counter only moves forward. One is asked at every hit to find its row start, the other
  // only for jobs that have a handler.
  RowCounter rows{text}, lines{text};
  constexpr std::string_view kDecorator = ".scheduled_job(";
  for (size_t at = find_text(text, kDecorator); at != std::string_view::npos;
       at = find_text(text, kDecorator, at + kDecorator.size())) {
    size_t start = lines.line_start(at);
    // A hit counts as a decorator only when the first visible character of its row is "@".
    if (!trim_start(text.substr(start, at - start)).starts_with('@')) continue;
    auto call = split_call_args(text, text.size(), at + kDecorator.size(), ')');
    if (!call) continue;
    auto kw = split_kwargs(call->args);
    std::optional<std::string_view> trigger =
        kw.positional.empty() ? keyword(kw.keywords, "trigger") : kw.positional[0];
    if (!trigger) continue;
    auto schedule = trigger_schedule(trigger, kw.keywords);
    if (!schedule) continue;
    ScheduledJob job{std::nullopt, 0, std::move(*schedule), "anon", "apscheduler"};
    if (auto fn = decorated_function(text, call->end)) {
      job.target = std::string(*fn);
      // Reads job.target, so the target must be set first.
      job.handler = graph::QBare{job.target};
      job.line = rows.at(at);
    }
    out.push_back(std::move(job));
  }
  for (std::string_view needle : {".add_job(", ".add_schedule("}) {
    // The hits of the second needle start again from the top of the text, and the counter cannot
    // go back.
    rows = RowCounter{text};
    for (size_t at = find_text(text, needle); at != std::string_view::npos;
         at = find_text(text, needle, at + needle.size())) {
      auto call = split_call_args(text, text.size(), at + needle.size(), ')');
      if (!call) continue;
      auto kw = split_kwargs(call->args);
      std::optional<std::string_view> func, trigger;
      // With func= given, the first positional slot belongs to the trigger: `.add_job('cron',
      // func=tick)` gives func tick and trigger 'cron', while `.add_job(tick, 'cron')` takes them
      // from slots 0 and 1.
      if (auto f = keyword(kw.keywords, "func")) {
        func = f;
        trigger = kw.positional.empty() ? keyword(kw.keywords, "trigger") : kw.positional[0];
      } else {
        if (!kw.positional.empty()) func = kw.positional[0];
        trigger = kw.positional.size() >= 2 ? kw.positional[1] : keyword(kw.keywords, "trigger");
      }
      if (!trigger) continue;
      auto schedule = trigger_schedule(trigger, kw.keywords);
      if (!schedule) continue;
      FuncTarget ft{"anon", std::nullopt};
      if (func) {
        if (auto q = unquote_literal(*func)) {
          size_t colon = q->find(':');
          // A textual reference keeps what follows its first colon, so "pkg.jobs:run" becomes
          // "run". Without a colon the job stays "anon".
          if (colon != std::string_view::npos) ft = apscheduler_func_target(q->substr(colon + 1));
        } else {
          ft = apscheduler_func_target(*func);
        }
      }
      ScheduledJob job{std::move(ft.handler), 0, std::move(*schedule), std::move(ft.target),
                       "apscheduler"};
      if (job.handler) job.line = rows.at(at);
      out.push_back(std::move(job));
    }
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
