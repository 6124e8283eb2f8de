// Laravel schedule chains: `$schedule->command('x')->dailyAt('13:00')` and
// `Schedule::job(new Heartbeat)->everyFiveMinutes()`. The entry call names what runs; each
// frequency method of the chain edits the five crontab fields.
#include <fmt/format.h>

#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;
// A chain is read up to this many calls; the job is then built from the fields edited so far.
constexpr size_t kChainCalls = 32;

// Chain methods that leave the crontab fields alone. They are skipped without reading their
// arguments and do not count as a frequency. A method missing both here and in apply_frequency
// drops the whole job, so a new harmless method has to be added here.
constexpr std::string_view kIgnored[] = {
    "after", "appendOutputTo", "before", "between", "description", "emailOutputOnFailure",
    "emailOutputTo", "emailWrittenOutputTo", "environments", "evenInMaintenanceMode", "name",
    "onFailure", "onFailureWithOutput", "onOneServer", "onSuccess", "onSuccessWithOutput",
    "pingBefore", "pingBeforeIf", "pingOnFailure", "pingOnFailureIf", "pingOnSuccess",
    "pingOnSuccessIf", "runInBackground", "sendOutputTo", "skip", "storeOutput", "then",
    "thenPing", "thenPingIf", "timezone", "unlessBetween", "user", "when", "withoutOverlapping",
};
// Fails the build when a name is added or lost without updating the count.
static_assert(std::size(kIgnored) == 34);

using Apply = bool (*)(const Slices& args, Fields& f, std::string_view arg0);

// Methods without arguments that write fixed texts: (position, text) pairs.
struct Fixed {
  std::string_view name;
  // Positions count from 1, as splice_fields expects: minute 1, hour 2, day 3, month 4, weekday 5.
  std::initializer_list<std::pair<size_t, std::string_view>> writes;
};
// A row writes just the fields it names and keeps the others, so calls combine:
// `->daily()->mondays()` gives "0 0 * * *" and then "0 0 * * 1". In `quarterly`, "1-12/3" stands
// for months 1, 4, 7 and 10.
const Fixed kFixed[] = {
    {"daily", {{1, "0"}, {2, "0"}}},
    {"hourly", {{1, "0"}}},
    {"weekly", {{1, "0"}, {2, "0"}, {5, "0"}}},
    {"monthly", {{1, "0"}, {2, "0"}, {3, "1"}}},
    {"quarterly", {{1, "0"}, {2, "0"}, {3, "1"}, {4, "1-12/3"}}},
    {"yearly", {{1, "0"}, {2, "0"}, {3, "1"}, {4, "1"}}},
    {"everyMinute", {{1, "*"}}},
    {"everyTwoMinutes", {{1, "*/2"}}},
    {"everyThreeMinutes", {{1, "*/3"}}},
    {"everyFourMinutes", {{1, "*/4"}}},
    {"everyFiveMinutes", {{1, "*/5"}}},
    {"everyTenMinutes", {{1, "*/10"}}},
    {"everyFifteenMinutes", {{1, "*/15"}}},
    {"everyThirtyMinutes", {{1, "0,30"}}},
    {"weekdays", {{5, "1-5"}}},
    {"weekends", {{5, "6,0"}}},
    {"sundays", {{5, "0"}}},
    {"mondays", {{5, "1"}}},
    {"tuesdays", {{5, "2"}}},
    {"wednesdays", {{5, "3"}}},
    {"thursdays", {{5, "4"}}},
    {"fridays", {{5, "5"}}},
    {"saturdays", {{5, "6"}}},
};

// Hour-step methods with an optional minute offset: the hour text they write.
struct HourStep {
  std::string_view name, hours;
};
constexpr HourStep kHourSteps[] = {
    {"everyOddHour", "1-23/2"}, {"everyTwoHours", "*/2"}, {"everyThreeHours", "*/3"},
    {"everyFourHours", "*/4"},  {"everySixHours", "*/6"},
};

// The integer at `i`, its default when absent, none when present and unreadable or above max.
std::optional<uint32_t> int_arg(const Slices& a, size_t i, uint32_t fallback,
                                uint32_t max = UINT32_MAX) {
  if (i >= a.size()) return fallback;
  auto n = decimal(a[i], false);
  // `max` is inclusive: with 59, a minute of 59 passes and 60 gives none.
  if (!n || *n > max) return std::nullopt;
  return n;
}

// Lets callers write the pairs as a braced list; the position check is in splice_fields.
bool put(Fields& f, std::vector<std::pair<size_t, std::string>> pairs) {
  return splice_fields(pairs, f);
}

// `at` selects twiceDailyAt, which takes a minute as third argument. twiceDaily(2, 14) gives "0
// 2,14 * * *" and twiceDailyAt(2, 14, 15) gives "15 2,14 * * *". Absent hours default to 1 and 13.
bool twice_daily(const Slices& a, Fields& f, bool at) {
  if (a.size() > (at ? 3u : 2u)) return false;
  auto h1 = int_arg(a, 0, 1, 23), h2 = int_arg(a, 1, 13, 23);
  auto m = at ? int_arg(a, 2, 0, 59) : std::optional<uint32_t>(0);
  if (!h1 || !h2 || !m) return false;
  return put(f, {{1, std::to_string(*m)}, {2, fmt::format("{},{}", *h1, *h2)}});
}

// One frequency method; false when its name, arguments or positions do not fit.
bool apply_frequency(std::string_view name, const Slices& a, Fields& f) {
  // On failure `f` may be left partly edited, so a caller must throw the fields away when this
  // function returns false, as read_chain does.
  for (const auto& row : kFixed) {
    if (row.name != name) continue;
    if (!a.empty()) return false;
    std::vector<std::pair<size_t, std::string>> pairs;
    for (auto [pos, value] : row.writes) pairs.emplace_back(pos, std::string(value));
    return splice_fields(pairs, f);
  }
  for (const auto& row : kHourSteps) {
    if (row.name != name) continue;
    if (a.size() > 1) return false;
    auto m = int_arg(a, 0, 0, 59);
    return m && put(f, {{1, std::to_string(*m)}, {2, std::string(row.hours)}});
  }
  // The count is checked here because apply_at_time accepts a missing time. dailyAt('13:05')
  // writes minute 5 and hour 13.
  if (name == "at" || name == "dailyAt") return a.size() == 1 && apply_at_time(a, f, 0);
  if (name == "cron") {
    if (a.size() != 1) return false;
    auto q = unquote_literal(a[0]);
    auto s = q ? normalize_schedule(*q) : std::nullopt;
    if (!s) return false;
    // The expression replaces all fields, including edits by earlier calls, and later calls edit
    // the new ones. Their number can differ from five: "@reboot" becomes a single field, after
    // which a write to position 5 fails in splice_fields.
    Fields fresh;
    for (size_t i = 0; i < s->size();) {
      size_t j = s->find(' ', i);
      if (j == std::string::npos) j = s->size();
      if (j > i) fresh.push_back(s->substr(i, j - i));
      i = j + 1;
    }
    f = std::move(fresh);
    return true;
  }
  if (name == "days") {
    auto days = laravel_day_list(a);
    return days && put(f, {{5, *days}});
  }
  if (name == "hourlyAt") {
    if (a.size() != 1) return false;
    // A plain number is settled here: 75 fails at once and is not tried as an array. Otherwise an
    // array is expected, and [0, 30] gives the minute field "0,30".
    if (auto n = decimal(a[0], false)) return *n <= 59 && put(f, {{1, std::to_string(*n)}});
    auto items = parse_array_literal(a[0]);
    if (!items) return false;
    std::string minutes;
    for (auto item : *items) {
      auto n = decimal(item, true);
      if (!n || *n > 59) return false;
      if (!minutes.empty()) minutes += ',';
      minutes += std::to_string(*n);
    }
    return put(f, {{1, minutes}});
  }
  if (name == "weeklyOn") {
    if (a.empty() || a.size() > 2) return false;
    // Only the first argument holds days; the second is the time. weeklyOn(1, '8:00') gives "0 8 *
    // * 1".
    auto days = laravel_day_list(Slices{a[0]});
    return days && apply_at_time(a, f, 1) && put(f, {{5, *days}});
  }
  if (name == "monthlyOn") {
    if (a.size() > 2) return false;
    auto day = int_arg(a, 0, 1);
    // monthlyOn(15, '8:30') gives "30 8 15 * *".
    return day && *day >= 1 && *day <= 31 && apply_at_time(a, f, 1) &&
           put(f, {{3, std::to_string(*day)}});
  }
  if (name == "twiceMonthly") {
    if (a.size() > 3) return false;
    // The days have no upper bound here; normalize_schedule refuses a day such as 40 when
    // read_chain checks the joined text.
    auto d1 = int_arg(a, 0, 1), d2 = int_arg(a, 1, 16);
    return d1 && d2 && apply_at_time(a, f, 2) && put(f, {{3, fmt::format("{},{}", *d1, *d2)}});
  }
  if (name == "quarterlyOn") {
    if (a.size() > 2) return false;
    auto day = int_arg(a, 0, 1);
    return day && apply_at_time(a, f, 1) && put(f, {{3, std::to_string(*day)}, {4, "1-12/3"}});
  }
  if (name == "yearlyOn") {
    if (a.size() > 3) return false;
    // The arguments run month, day, time, while the crontab puts the day before the month:
    // yearlyOn(6, 1, '17:00') gives "0 17 1 6 *".
    auto month = int_arg(a, 0, 1), day = int_arg(a, 1, 1);
    return month && day && apply_at_time(a, f, 2) &&
           put(f, {{3, std::to_string(*day)}, {4, std::to_string(*month)}});
  }
  if (name == "twiceDaily") return twice_daily(a, f, false);
  if (name == "twiceDailyAt") return twice_daily(a, f, true);
  // An unknown method might change the schedule, so it fails instead of being passed over.
  return false;
}

// Keeps the command name without its arguments: "emails:send --force" gives "emails:send". Blank
// text gives "anon".
std::string first_word_or_anon(std::string_view s) {
  auto t = trim(s);
  size_t end = 0;
  while (end < t.size() && !text::is_ascii_space(t[end])) ++end;
  return end == 0 ? std::string("anon") : std::string(t.substr(0, end));
}

// Tries the argument forms in order: literal, class, then a class and method pair. Only the last
// two set a handler; a literal command or "anon" names the target alone.
void target_of(std::string_view entry, std::string_view arg, ScheduledJob& job) {
  if ((entry == "command" || entry == "exec")) {
    // A `command` whose argument is no literal goes on to the class test below; an `exec` ends as
    // "anon".
    if (auto q = unquote_literal(arg)) {
      job.target = first_word_or_anon(*q);
      return;
    }
  }
  if (entry == "command" || entry == "job" || entry == "call") {
    if (auto cls = php_class_name(arg)) {
      job.target = *cls;
      job.handler = graph::QBare{*cls};
      return;
    }
  }
  if (entry == "call") {
    auto items = parse_array_literal(arg);
    // The callable form `[Report::class, 'send']`: the method becomes the target and the class
    // qualifies the handler.
    if (items && items->size() == 2) {
      auto cls = php_class_name((*items)[0]);
      auto method = unquote_literal((*items)[1]);
      if (cls && method && is_identifier(*method)) {
        job.target = std::string(*method);
        job.handler = attribute_qualifier(*method, *cls);
        return;
      }
    }
  }
  job.target = "anon";
}

size_t skip_ws(std::string_view s, size_t i) {
  while (i < s.size() && text::is_ascii_space(s[i])) ++i;
  return i;
}

// One occurrence: the entry call after the receiver and the chain after it.
std::optional<ScheduledJob> read_chain(std::string_view text, size_t at, size_t receiver_len) {
  // `at` is the start of the receiver, so the entry name begins right behind it.
  size_t i = at + receiver_len;
  auto entry = ident_prefix(text.substr(i));
  if (entry != "command" && entry != "job" && entry != "call" && entry != "exec")
    return std::nullopt;
  i += entry.size();
  if (i >= text.size() || text[i] != '(') return std::nullopt;
  auto call = split_call_args(text, text.size(), i + 1, ')');
  if (!call) return std::nullopt;
  std::string_view arg0 = call->args.empty() ? std::string_view{} : call->args[0];
  i = call->end;
  // Starts as "* * * * *"; each frequency method overwrites its own positions.
  Fields fields(5, "*");
  bool applied = false;
  for (size_t n = 0; n < kChainCalls; ++n) {
    i = skip_ws(text, i);
    std::string_view rest = text.substr(i);
    // An arrow, plain or null-safe, continues the chain; anything else, such as ";", ends it
    // normally. Once an arrow is seen, a missing name or argument list gives no job at all.
    size_t arrow = rest.starts_with("->") ? 2 : rest.starts_with("?->") ? 3 : 0;
    if (rest.size() < 2 || arrow == 0) break;
    i = skip_ws(text, i + arrow);
    if (i >= text.size()) return std::nullopt;
    auto name = ident_prefix(text.substr(i));
    if (name.empty() || is_digit(name[0])) return std::nullopt;
    i = skip_ws(text, i + name.size());
    if (i >= text.size() || text[i] != '(') return std::nullopt;
    auto args = split_call_args(text, text.size(), i + 1, ')');
    if (!args) return std::nullopt;
    i = args->end;
    if (std::find(std::begin(kIgnored), std::end(kIgnored), name) != std::end(kIgnored)) continue;
    // One frequency that cannot be read drops the job, since the fields would otherwise state a
    // wrong schedule.
    if (!apply_frequency(name, args->args, fields)) return std::nullopt;
    applied = true;
  }
  // Without this test a chain that sets no frequency would be reported as running every minute,
  // because the starting fields are a valid crontab.
  if (!applied) return std::nullopt;
  std::string joined;
  for (const auto& f : fields) {
    if (!joined.empty()) joined += ' ';
    joined += f;
  }
  // The methods check their arguments unevenly, so the joined text is validated as a whole.
  auto schedule = normalize_schedule(joined);
  if (!schedule) return std::nullopt;
  ScheduledJob job{std::nullopt, 0, std::move(*schedule), "anon", "laravel"};
  target_of(entry, arg0, job);
  return job;
}

}  // namespace

void laravel_schedule(std::vector<ScheduledJob>& jobs, std::string_view text) {
  RowCounter rows{text};
  for (std::string_view receiver : {"$schedule->", "Schedule::"}) {
    // Each receiver is searched from the top of the text again, so the row count starts over too.
    // Jobs therefore come out grouped by receiver, not in text order.
    rows = RowCounter{text};
    bool facade = receiver == "Schedule::";
    for (size_t at = find_text(text, receiver); at != std::string_view::npos;
         at = find_text(text, receiver, at + receiver.size())) {
      // Keeps `MySchedule::` from matching. The other receiver starts with "$", so it needs no
      // such test.
      if (facade && at > 0 && is_ident_byte(text[at - 1])) continue;
      auto job = read_chain(text, at, receiver.size());
      if (!job) continue;
      // The line is set only beside a handler and otherwise stays 0.
      if (job->handler) job->line = rows.at(at);
      jobs.push_back(std::move(*job));
    }
  }
}

}  // namespace vesk::parsers::code::extractors::cron
