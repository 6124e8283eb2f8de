// Quartz (`newJob(X.class)` with `cronSchedule("...")`) and Hangfire recurring jobs
// (`RecurringJob.AddOrUpdate(..., () => x.Run(), Cron.Daily)`).
#include <algorithm>
#include <map>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;

// Hits of `needle` whose byte before is no identifier byte.
template <class F>
void for_each_word_hit(std::string_view text, std::string_view needle, F&& f) {
  // The search resumes behind the whole needle, so hits do not overlap.
  for (size_t at = find_text(text, needle); at != std::string_view::npos;
       at = find_text(text, needle, at + needle.size()))
    if (at == 0 || !is_ident_byte(text[at - 1])) f(at);
}

// Names a trigger by the `withIdentity` call in the statement around `hit`. The statement runs
// from the nearest brace or ";" before the hit to the next ";", or to the end of the text. In
// `newTrigger().withIdentity("nightly").withSchedule(cronSchedule(...))` the result is "nightly";
// a first argument that is no literal gives "anon".
std::string quartz_identity(std::string_view text, size_t hit) {
  size_t from = text.find_last_of("};{", hit);
  from = from == std::string_view::npos ? 0 : from + 1;
  size_t to = text.find(';', hit);
  std::string_view stmt = text.substr(from, to == std::string_view::npos ? std::string_view::npos
                                                                          : to - from);
  size_t id = stmt.find("withIdentity(");
  if (id == std::string_view::npos) return "anon";
  auto args = split_call_args(stmt, stmt.size(), id + 13, ')');
  if (!args || args->args.empty()) return "anon";
  auto q = unquote_literal(args->args[0]);
  return q ? std::string(*q) : "anon";
}

// The type argument list right after ".AddOrUpdate": its trimmed text and the offset after
// ">"; none when it does not close within 256 bytes or meets a bracket or ";" first.
std::optional<std::pair<std::string_view, size_t>> type_args(std::string_view s, size_t i) {
  // `i` is the offset of the opening "<", already counted in `depth`. For `<Job<int>>(` the inner
  // pair raises the depth to 2 and back, and the result is "Job<int>".
  size_t depth = 1, end = std::min(s.size(), i + 1 + 256);
  for (size_t j = i + 1; j < end; ++j) {
    char c = s[j];
    if (std::string_view("();{}").find(c) != std::string_view::npos) return std::nullopt;
    if (c == '<') ++depth;
    if (c == '>' && --depth == 0) return std::pair{trim(s.substr(i + 1, j - i - 1)), j + 1};
  }
  return std::nullopt;
}

// Reads either a quoted crontab or a `Cron` helper, with or without the `Hangfire.` prefix. A
// literal is settled by normalize_schedule alone.
std::optional<std::string> hangfire_schedule(std::string_view arg) {
  if (auto q = unquote_literal(arg)) return normalize_schedule(*q);
  std::string_view s = arg;
  if (s.starts_with("Hangfire.")) s.remove_prefix(9);
  if (!s.starts_with("Cron.")) return std::nullopt;
  s.remove_prefix(5);
  auto name = ident_prefix(s);
  if (name.empty() || is_digit(name[0])) return std::nullopt;
  auto rest = text::trim_start(s.substr(name.size()));
  // The helper passed by name, `Cron.Daily`, takes its defaults and gives "0 0 * * *".
  if (rest.empty()) return hangfire_cron_call(name, {});
  if (rest[0] != '(') return std::nullopt;
  auto args = split_call_args(rest, rest.size(), 1, ')');
  // Text behind the closing parenthesis means the argument is a larger expression, whose value is
  // not known here.
  if (!args || args->end != rest.size()) return std::nullopt;
  return hangfire_cron_call(name, args->args);
}

// Gives the name of the first parameter: `x => ...` and `async (Mailer x, int n) => ...` both give
// "x", and `() => ...` gives an empty view. The caller passes only text that contains "=>".
std::string_view lambda_parameter(std::string_view lambda) {
  auto p = trim(lambda.substr(0, lambda.find("=>")));
  if (p.starts_with("async")) p = trim(p.substr(5));
  while (p.starts_with('(')) p.remove_prefix(1);
  while (p.ends_with(')')) p.remove_suffix(1);
  p = trim(p.substr(0, p.find(',')));
  size_t sp = p.find_last_of(" \t\r\n");
  // A declared type stands before the name, so the last word is taken.
  return sp == std::string_view::npos ? p : p.substr(sp + 1);
}

}  // namespace

// Collects the job classes of the text first, then its cron expressions. Nothing ties an
// expression to a class directly, so a class is credited only when it is the sole one; otherwise
// the trigger's identity is used.
std::vector<ScheduledJob> quartz_jobs(std::string_view text) {
  std::vector<std::string> classes;
  for_each_word_hit(text, "newJob(", [&](size_t at) {
    auto args = split_call_args(text, text.size(), at + 7, ')');
    if (!args || args->args.empty() || !args->args[0].ends_with(".class")) return;
    auto a = args->args[0];
    // Six bytes are the length of ".class". Only the last segment is kept below, so
    // `jobs.Cleanup.class` gives "Cleanup".
    auto segs = dotted_path(trim(a.substr(0, a.size() - 6)));
    if (!segs) return;
    std::string name(segs->back());
    // Classes are kept once each, so several `newJob` calls for one class still count as a single
    // class.
    if (std::find(classes.begin(), classes.end(), name) == classes.end()) classes.push_back(name);
  });
  std::vector<ScheduledJob> out;
  RowCounter rows{text};
  for (std::string_view needle : {"cronSchedule(", "new CronExpression("}) {
    for_each_word_hit(text, needle, [&](size_t at) {
      auto args = split_call_args(text, text.size(), at + needle.size(), ')');
      if (!args || args->args.empty()) return;
      auto q = unquote_literal(args->args[0]);
      auto schedule = q ? normalize_schedule(*q) : std::nullopt;
      if (!schedule) return;
      ScheduledJob job{std::nullopt, 0, std::move(*schedule), "anon", "quartz"};
      if (classes.size() == 1) {
        job.target = classes[0];
        job.handler = graph::QBare{classes[0]};
        job.line = rows.at(at);
      } else {
        // No handler is known in this case, so the line stays 0.
        job.target = quartz_identity(text, at);
      }
      out.push_back(std::move(job));
    });
  }
  return out;
}

std::vector<ScheduledJob> hangfire_jobs(std::string_view text) {
  std::vector<ScheduledJob> out;
  std::map<std::string_view, bool> managers;  // receiver → declared as IRecurringJobManager
  RowCounter rows{text};
  constexpr std::string_view kNeedle = ".AddOrUpdate";
  for (size_t at = find_text(text, kNeedle); at != std::string_view::npos;
       at = find_text(text, kNeedle, at + kNeedle.size())) {
    // Walks back over the identifier in front of the dot. A receiver that ends in a call, as in
    // `Manager().AddOrUpdate`, leaves it empty and is skipped.
    size_t r = at;
    while (r > 0 && is_ident_byte(text[r - 1])) --r;
    std::string_view receiver = text.substr(r, at - r);
    if (receiver.empty()) continue;
    // Names such as `_recurringJobManager` qualify by themselves; others must be declared in the
    // text as `IRecurringJobManager` followed by that name.
    bool qualifies = receiver == "RecurringJob" ||
                     text::ascii_lowered(receiver).find("recurringjob") != std::string::npos;
    if (!qualifies) {
      // The answer is kept per receiver, so the text is searched once for each name. The keys are
      // views into `text`.
      auto [it, fresh] = managers.try_emplace(receiver, false);
      if (fresh)
        it->second = contains_text(text, "IRecurringJobManager " + std::string(receiver));
      qualifies = it->second;
    }
    if (!qualifies) continue;
    size_t i = at + kNeedle.size();
    std::optional<std::string_view> type;
    if (i < text.size() && text[i] == '<') {
      auto t = type_args(text, i);
      if (!t) continue;
      type = t->first;
      i = t->second;
    }
    // This also turns away longer method names, such as `AddOrUpdateAsync(`, where the needle is
    // only a prefix.
    if (i >= text.size() || text[i] != '(') continue;
    auto call = split_call_args(text, text.size(), i + 1, ')');
    if (!call) continue;
    const auto& a = call->args;
    auto lambda_it = std::find_if(a.begin(), a.end(), [](std::string_view x) {
      return x.find("=>") != std::string_view::npos;
    });
    // The schedule is taken from the argument right after the lambda, so a lambda in last place
    // gives no job.
    if (lambda_it == a.end() || lambda_it + 1 == a.end()) continue;
    auto schedule = hangfire_schedule(*(lambda_it + 1));
    if (!schedule) continue;
    std::string_view lambda = *lambda_it;
    auto param = lambda_parameter(lambda);
    auto body = trim(lambda.substr(lambda.find("=>") + 2));
    // The brace goes before the `await`, because in `{ await x.Run(); }` the `await` stands inside
    // it.
    if (body.starts_with('{')) body = text::trim_start(body.substr(1));
    if (body.starts_with("await ")) body = text::trim_start(body.substr(6));
    // Cutting at the first "(" leaves the method path: `x.Run(1)` gives the segments "x" and
    // "Run".
    auto segs = dotted_path(body.substr(0, body.find('(')));
    ScheduledJob job{std::nullopt, 0, std::move(*schedule), "anon", "hangfire"};
    if (segs) {
      auto method = segs->back();
      job.target = std::string(method);
      if (segs->size() >= 2) {
        auto owner = (*segs)[segs->size() - 2];
        // A lambda parameter says nothing about its class, so the type argument must supply it:
        // `AddOrUpdate<Mailer>(..., x => x.Send(), ...)` is qualified with "Mailer". Without a
        // type argument only the target is set.
        if (!param.empty() && owner == param) {
          if (type) {
            // Generic arguments are cut before the last dot is sought, so dots inside them do not
            // count: `Jobs.Mailer<A.B>` gives "Mailer".
            auto t = trim(type->substr(0, type->find('<')));
            size_t dot = t.rfind('.');
            auto last = dot == std::string_view::npos ? t : t.substr(dot + 1);
            if (is_identifier(last)) job.handler = attribute_qualifier(method, last);
          }
        } else {
          // Any other owner is used as written, whether it names a class or a variable.
          job.handler = attribute_qualifier(method, owner);
        }
      }
    } else {
      // With no method path to read, the first string literal before the lambda names the job.
      for (auto it = a.begin(); it != lambda_it; ++it)
        if (auto q = unquote_literal(*it)) {
          job.target = std::string(*q);
          break;
        }
    }
    if (job.handler) job.line = rows.at(at);
    out.push_back(std::move(job));
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
