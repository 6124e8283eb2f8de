// Go schedulers: robfig/cron (`c.AddFunc(spec, fn)`, `c.AddJob(spec, job)`) and
// go-co-op/gocron (`s.Cron(spec).Do(fn)`, `gocron.CronJob(spec, ...)` with `gocron.NewTask(fn)`).
#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;
constexpr size_t kChainLinks = 8;

// Without a target the job still gets its display name, but no handler reference.
struct HandlerRef {
  std::string display = "anon";
  std::optional<graph::CallQualifier> target;
};

HandlerRef handler_from_expression(std::string_view text) {
  auto ft = apscheduler_func_target(text);
  return {std::move(ft.target), std::move(ft.handler)};
}

// Reads three forms: `cron.FuncJob(fn)` gives the wrapped function, a struct literal gives its
// type's Run method, and a plain name is only displayed. Everything else stays "anon".
HandlerRef job_value_handler(std::string_view job) {
  constexpr std::string_view kFuncJob = "cron.FuncJob(";
  // For "cron.FuncJob(tick)", 18 bytes with a prefix of 13, the inner text is 18 - 13 - 1 = 4
  // bytes: "tick".
  if (job.starts_with(kFuncJob) && job.size() > kFuncJob.size() && job.ends_with(')'))
    return handler_from_expression(job.substr(kFuncJob.size(), job.size() - kFuncJob.size() - 1));
  std::string_view v = job.starts_with('&') ? job.substr(1) : job;
  if (size_t brace = v.find('{'); brace != std::string_view::npos) {
    if (auto segs = dotted_path(v.substr(0, brace))) {
      std::string last(segs->back());
      // robfig/cron calls Run on a job value, so `&jobs.Cleanup{DB: db}` shows "Cleanup" and
      // refers to Run on Cleanup.
      return {last, attribute_qualifier("Run", last)};
    }
  }
  // A variable does not tell its type here, so there is no Run method to refer to.
  if (is_identifier(trim(job))) return {std::string(trim(job)), std::nullopt};
  return {};
}

// The schedule of a declaration: its first argument, one quoted literal, normalised.
std::optional<std::string> go_schedule(const Slices& args) {
  if (args.empty()) return std::nullopt;
  // A constant or a joined string is not one literal and gives no schedule, which makes
  // push_go_job drop the declaration.
  auto q = unquote_literal(args[0]);
  return q ? normalize_schedule(*q) : std::nullopt;
}

void push_go_job(std::vector<ScheduledJob>& jobs, RowCounter& rows,
                 std::optional<std::string> schedule, HandlerRef ref, std::string_view source,
                 size_t at) {
  if (!schedule) return;
  ScheduledJob job{std::move(ref.target), 0, std::move(*schedule), std::move(ref.display), source};
  // Hits must arrive in text order for the counter. A hit skipped here does no harm, as the next
  // one counts on from the last asked offset.
  if (job.handler) job.line = rows.at(at);
  jobs.push_back(std::move(job));
}

// White_Space skipped from `i`.
size_t skip_space(std::string_view s, size_t i) {
  // Needs i <= s.size(), or substr throws. In "a  .Do" with i = 1 the trimmed rest has 3 of 6
  // bytes, so the result is 3.
  return s.size() - text::trim_start(s.substr(i)).size();
}

// The handler of the `.Do(fn)` link within eight links after a Cron call.
HandlerRef do_link(std::string_view text, size_t i) {
  // Each link must be a dot, a name and an argument list; anything else ends the chain without a
  // handler. Space before the dot is allowed, so a chain may run over several rows.
  for (size_t link = 0; link < kChainLinks; ++link) {
    i = skip_space(text, i);
    if (i >= text.size() || text[i] != '.') return {};
    auto name = ident_prefix(text.substr(i + 1));
    if (name.empty() || is_digit(name[0])) return {};
    size_t open = i + 1 + name.size();
    if (open >= text.size() || text[open] != '(') return {};
    auto args = split_call_args(text, text.size(), open + 1, ')');
    if (!args) return {};
    if (name == "Do") {
      if (args->args.empty()) return {};
      return handler_from_expression(args->args[0]);
    }
    // Steps past this link's ")". In `.Cron(spec).Tag("x").Do(fn)` link 0 is Tag and link 1 is Do.
    i = args->end;
  }
  return {};
}

template <class F>
void for_each_hit(std::string_view text, std::string_view needle, F&& f) {
  // Goes on just past the needle, not past the call, so calls nested in the arguments are found
  // too.
  for (size_t at = find_text(text, needle); at != std::string_view::npos;
       at = find_text(text, needle, at + needle.size()))
    f(at);
}

}  // namespace

std::vector<ScheduledJob> go_cron_jobs(std::string_view text, bool robfig, bool gocron) {
  std::vector<ScheduledJob> out;
  if (robfig) {
    for (std::string_view needle : {".AddFunc(", ".AddJob("}) {
      RowCounter rows{text};
      bool func = needle == ".AddFunc(";
      for_each_hit(text, needle, [&](size_t at) {
        auto call = split_call_args(text, text.size(), at + needle.size(), ')');
        // Both calls need a spec and something to run; with fewer arguments it is not taken as a
        // declaration.
        if (!call || call->args.size() < 2) return;
        auto ref = func ? handler_from_expression(call->args[1]) : job_value_handler(call->args[1]);
        push_go_job(out, rows, go_schedule(call->args), std::move(ref), "robfig", at);
      });
    }
  }
  if (!gocron) return out;
  // The "(" is part of each needle, so neither matches the other's calls, nor `gocron.CronJob(`
  // below, and no call is recorded twice.
  for (std::string_view needle : {".Cron(", ".CronWithSeconds("}) {
    RowCounter rows{text};
    for_each_hit(text, needle, [&](size_t at) {
      auto call = split_call_args(text, text.size(), at + needle.size(), ')');
      if (!call) return;
      push_go_job(out, rows, go_schedule(call->args), do_link(text, call->end), "gocron", at);
    });
  }
  RowCounter rows{text};
  constexpr std::string_view kJob = "gocron.CronJob(";
  for_each_hit(text, kJob, [&](size_t at) {
    auto call = split_call_args(text, text.size(), at + kJob.size(), ')');
    if (!call) return;
    // Stays "anon" unless the next sibling argument is a task, as in
    // `s.NewJob(gocron.CronJob(spec, false), gocron.NewTask(fn))`. The schedule is recorded either
    // way.
    HandlerRef ref;
    size_t i = skip_space(text, call->end);
    constexpr std::string_view kTask = "gocron.NewTask(";
    if (i < text.size() && text[i] == ',') {
      i = skip_space(text, i + 1);
      if (text.substr(i).starts_with(kTask)) {
        auto task = split_call_args(text, text.size(), i + kTask.size(), ')');
        if (task && !task->args.empty()) ref = handler_from_expression(task->args[0]);
      }
    }
    push_go_job(out, rows, go_schedule(call->args), std::move(ref), "gocron", at);
  });
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
