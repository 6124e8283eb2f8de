// Schedule texts: the normaliser and crontab validator every scanner ends in, clock times,
// crontab field edits, and the converters of Hangfire helpers and APScheduler triggers.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "cron/cron_text.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;

struct Alias {
  std::string_view word, schedule;
};
// Matched exactly, case included. "@reboot" maps to itself, since no crontab fields can express
// it.
constexpr Alias kAliases[] = {
    {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"},
    {"@weekly", "0 0 * * 0"}, {"@daily", "0 0 * * *"},    {"@midnight", "0 0 * * *"},
    {"@hourly", "0 * * * *"}, {"@reboot", "@reboot"},
};

constexpr bool is_alnum(char c) { return is_ident_byte(c) && c != '_'; }
// A first filter by byte; whether a letter or sign makes sense in its field is decided later by
// field_ok.
constexpr bool cron_field_byte(char c) {
  return is_alnum(c) || std::string_view("#*,-/?").find(c) != std::string_view::npos;
}

// The Hangfire Cron helpers: parameter names in order, the template's argument order over them
// (indexes into the parameters) and the defaults.
struct HangfireRow {
  std::string_view name;
  std::array<std::string_view, 4> params;
  // How many entries of `params` are in use. The remaining ones are empty views, so searches must
  // stop at this count.
  size_t count;
  std::string_view tmpl;
};
// The arguments follow the helper's order and the template reorders them: Daily(2, 30) fills hour
// with 2 and minute with 30, and "{1} {0} * * *" gives "30 2 * * *".
constexpr HangfireRow kHangfire[] = {
    {"Minutely", {}, 0, "* * * * *"},
    {"Hourly", {"minute"}, 1, "{0} * * * *"},
    {"Daily", {"hour", "minute"}, 2, "{1} {0} * * *"},
    {"Weekly", {"dayOfWeek", "hour", "minute"}, 3, "{2} {1} * * {0}"},
    {"Monthly", {"day", "hour", "minute"}, 3, "{2} {1} {0} * *"},
    {"Yearly", {"month", "day", "hour", "minute"}, 4, "{3} {2} {1} {0} *"},
};
// The index is the crontab day number, so Sunday has to stay first, as in the list below.
constexpr std::string_view kWeekDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kDayConstants[] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                              "THURSDAY", "FRIDAY", "SATURDAY"};

// Days, months and the weekday start at 1, so an omitted weekday means Monday; hours and minutes
// start at 0.
std::string_view hangfire_default(std::string_view param) {
  if (param == "day" || param == "month" || param == "dayOfWeek") return "1";
  return "0";
}

struct Unit {
  std::string_view key, letter;
};
// This order fixes the order of the output, whatever order the keywords were written in.
constexpr Unit kUnits[] = {{"weeks", "w"}, {"days", "d"}, {"hours", "h"}, {"minutes", "m"},
                           {"seconds", "s"}};

struct CronField {
  // `fallback` is the value of a field left out behind the last one given; see fill_absent_field.
  std::string_view name, fallback;
};
// Most significant first; the crontab text is written in another order (below).
constexpr CronField kCronFields[] = {
    {"year", "*"}, {"month", "1"}, {"day", "1"},    {"week", "*"},
    {"day_of_week", "*"}, {"hour", "0"}, {"minute", "0"}, {"second", "0"},
};
// Monday is 0 in this numbering while a crontab counts from Sunday. Writing names instead of
// numbers avoids the shift.
constexpr std::string_view kApsDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Day numbers of a day-of-week text become names; a run after "/" is a step.
std::optional<std::string> aps_day_names(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // Everything but digits is copied, so names, "*", "," and "-" pass through: "0-4" becomes
    // "mon-fri".
    if (!is_digit(s[i])) {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    std::string_view run = s.substr(i, j - i);
    if (i > 0 && s[i - 1] == '/') {
      out += run;
    } else {
      auto n = decimal(run, false);
      if (!n || *n > 6) return std::nullopt;
      out += kApsDays[*n];
    }
    i = j;
  }
  return out;
}

}  // namespace

// Reads unsigned digits only, with one leading "+" if `plus` is set. Empty text, a minus sign or a
// value above 32 bits gives none; leading zeros are fine, so "08" is 8.
std::optional<uint32_t> decimal(std::string_view text, bool plus) {
  if (plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

namespace {

// One crontab field's bounds, and the names it takes (months, week days).
struct FieldRange {
  // Both bounds are inclusive.
  uint32_t low, high;
  const std::string_view* names;  // the names of low, low + 1, ...; null: none
  size_t name_count;
};
constexpr std::string_view kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// The weekday runs to 7 because 0 and 7 both mean Sunday, while its names cover 0 to 6.
// quartz_day_form recognises a field by the address of these objects, so they must be passed by
// reference and not copied.
constexpr FieldRange kSecond{0, 59, nullptr, 0}, kMinute{0, 59, nullptr, 0}, kHour{0, 23, nullptr, 0},
    kDayOfMonth{1, 31, nullptr, 0}, kMonth{1, 12, kMonthNames, 12}, kDayOfWeek{0, 7, kDayNames, 7},
    kYear{1970, 2099, nullptr, 0};

// At most nine digits, so the largest value, 999999999, fits the 32 bits of digits_value, which
// makes no check of its own.
bool all_digits(std::string_view t) {
  return !t.empty() && t.size() <= 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}
uint32_t digits_value(std::string_view t) {
  uint32_t v = 0;
  for (char c : t) v = v * 10 + static_cast<uint32_t>(c - '0');
  return v;
}

// A value of the field: a number in its range, or one of its names.
bool field_value(std::string_view t, const FieldRange& f) {
  // Text made of digits is judged by the range alone; anything else must match a name, in either
  // case.
  if (all_digits(t)) {
    uint32_t v = digits_value(t);
    return v >= f.low && v <= f.high;
  }
  for (size_t k = 0; k < f.name_count; ++k)
    if (text::iequals(t, f.names[k])) return true;
  return false;
}

// Quartz's day forms: L, LW, nL, nW, n#k, L-n (day of month or week).
bool quartz_day_form(std::string_view t, const FieldRange& f) {
  // Compares addresses and not bounds, so it holds only for the shared range objects above.
  bool day_field = &f == &kDayOfMonth || &f == &kDayOfWeek;
  if (!day_field) return false;
  if (t == "L" || t == "LW") return true;
  if (t.starts_with("L-")) return all_digits(t.substr(2));
  // "6#3" is the third occurrence of weekday 6. The count must be 1 to 5, and the form is refused
  // for the day of month.
  if (size_t hash = t.find('#'); hash != std::string_view::npos)
    return &f == &kDayOfWeek && field_value(t.substr(0, hash), f) && all_digits(t.substr(hash + 1)) &&
           digits_value(t.substr(hash + 1)) >= 1 && digits_value(t.substr(hash + 1)) <= 5;
  // The letter needs a value before it, as in "15W" or "5L".
  if (t.size() >= 2 && (t.back() == 'L' || t.back() == 'W')) return field_value(t.substr(0, t.size() - 1), f);
  return false;
}

// One comma-separated item: `*`, `?`, `H` (a hashed value), a value, a range `a-b`, each with
// an optional `/step` of at least 1, or a Quartz day form.
bool field_item(std::string_view t, const FieldRange& f) {
  if (t.empty()) return false;
  std::string_view base = t;
  // Cuts at the first slash. A second one ends up in the step and fails the digit test.
  if (size_t slash = t.find('/'); slash != std::string_view::npos) {
    std::string_view step = t.substr(slash + 1);
    if (!all_digits(step) || digits_value(step) == 0) return false;
    base = t.substr(0, slash);
  }
  if (base == "*" || base == "?" || base == "H") return true;
  // A day form takes no step: in "L/2" the base is shorter than the item, so it is refused.
  if (quartz_day_form(base, f)) return base.size() == t.size();
  // Each end is checked by itself and the two are not compared, so "FRI-MON" passes.
  if (size_t dash = base.find('-'); dash != std::string_view::npos)
    return field_value(base.substr(0, dash), f) && field_value(base.substr(dash + 1), f);
  return field_value(base, f);
}

bool field_ok(std::string_view field, const FieldRange& f) {
  // The text behind a comma is checked even when empty, so "1,,2" and "1," fail in field_item.
  for (size_t start = 0;;) {
    size_t comma = field.find(',', start);
    if (!field_item(field.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start), f))
      return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

// Five fields (minute hour day month weekday), six with seconds first, seven with a year last;
// every field's values, ranges and steps lie in its bounds.
bool is_cron_expression(std::string_view s) {
  // Splits and filters in one pass, then checks each field against the range for its position. Any
  // run of white space separates fields.
  std::vector<std::string_view> fields;
  bool in_field = false;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    int32_t cp = text::next_char(s, i);
    if (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp))) {
      in_field = false;
      continue;
    }
    // A character longer than one byte cannot belong to a field, so it is refused unless it was
    // white space above.
    if (i - at != 1 || !cron_field_byte(s[at])) return false;
    if (!in_field) {
      if (fields.size() == 7) return false;
      fields.push_back(s.substr(at, 1)), in_field = true;
    } else {
      // The bytes of a field are adjacent in `s`, so its view grows by one byte without a copy.
      fields.back() = std::string_view(fields.back().data(), fields.back().size() + 1);
    }
  }
  static constexpr const FieldRange* kFive[] = {&kMinute, &kHour, &kDayOfMonth, &kMonth, &kDayOfWeek};
  static constexpr const FieldRange* kSix[] = {&kSecond, &kMinute, &kHour, &kDayOfMonth, &kMonth, &kDayOfWeek};
  static constexpr const FieldRange* kSeven[] = {&kSecond, &kMinute,    &kHour, &kDayOfMonth,
                                                 &kMonth,  &kDayOfWeek, &kYear};
  std::span<const FieldRange* const> layout;
  // The number of fields decides what the first one means: in "0 12 * * *" it is the minute, in "0
  // 0 12 * * ?" the second.
  if (fields.size() == 5) layout = kFive;
  else if (fields.size() == 6) layout = kSix;
  else if (fields.size() == 7) layout = kSeven;
  else return false;
  for (size_t k = 0; k < fields.size(); ++k)
    if (!field_ok(fields[k], *layout[k])) return false;
  return true;
}

// Accepts three forms: an alias, turned into its crontab text; "@every" with a duration; and a
// crontab, returned trimmed but otherwise as written. Anything else gives none, so callers can use
// the result without checking again.
std::optional<std::string> normalize_schedule(std::string_view raw) {
  std::string_view t = trim(raw);
  if (t.empty()) return std::nullopt;
  if (t[0] == '@') {
    for (const auto& a : kAliases)
      if (t == a.word) return std::string(a.schedule);
    if (t.starts_with("@every ")) {
      // The duration is checked only for its characters and not parsed: "1h30m" and "1.5h" both
      // pass.
      auto d = trim(t.substr(7));
      bool ok = !d.empty() && std::all_of(d.begin(), d.end(), [](char c) {
        return is_alnum(c) || c == '.';
      });
      if (ok) return fmt::format("@every {}", d);
    }
    return std::nullopt;
  }
  if (is_cron_expression(t)) return std::string(t);
  return std::nullopt;
}

// Takes the first element of a list written inline: `["python", "run.py"]` gives "python". A value
// that does not start with "[" gives none.
std::optional<std::string> k8s_command_head(std::string_view value) {
  auto v = text::trim_start(value);
  if (!v.starts_with('[')) return std::nullopt;
  size_t close = v.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  auto inner = v.substr(1, close - 1);
  auto head = trim(inner.substr(0, inner.find(',')));
  while (!head.empty() && (head.front() == '"' || head.front() == '\'')) head.remove_prefix(1);
  while (!head.empty() && (head.back() == '"' || head.back() == '\'')) head.remove_suffix(1);
  if (head.empty()) return std::nullopt;
  return std::string(head);
}

// `words` admits "noon", "midnight" and the am/pm forms; without it only a 24-hour time is read.
// The minute may be left out, so "13" means 13:00.
std::optional<ClockTime> parse_time_of_day(std::string_view raw, bool words) {
  std::string t = text::ascii_lowered(trim(raw));
  if (words && t == "midnight") return ClockTime{0, 0};
  if (words && t == "noon") return ClockTime{12, 0};
  std::optional<uint32_t> addend;
  if (words && t.size() >= 2 && (t.ends_with("am") || t.ends_with("pm"))) {
    addend = t.ends_with("pm") ? 12 : 0;
    t.resize(t.size() - 2);
    t = std::string(text::trim_end(t));
  }
  std::string_view s = t;
  size_t colon = s.find(':');
  std::string_view hour = s.substr(0, colon);
  std::string_view minute = colon == std::string_view::npos ? "0" : s.substr(colon + 1);
  // Limits each part to two digits, so "130" is refused and not taken for an hour.
  auto two_digits = [](std::string_view d) { return !d.empty() && d.size() <= 2; };
  if (!two_digits(hour) || !two_digits(minute)) return std::nullopt;
  auto h = decimal(hour, false), m = decimal(minute, false);
  if (!h || !m || *m >= 60) return std::nullopt;
  if (!addend) {
    if (*h > 23) return std::nullopt;
    return ClockTime{*h, *m};
  }
  if (*h < 1 || *h > 12) return std::nullopt;
  // The remainder turns 12 into 0 before the half day is added: "12am" gives 0, "12pm" gives 12
  // and "4:30 pm" gives 16:30.
  return ClockTime{*h % 12 + *addend, *m};
}

bool apply_at_time(const Slices& args, Fields& fields, size_t index) {
  ClockTime t;
  // A missing argument is no error and leaves the default `ClockTime`; one that is present but
  // unreadable fails before the fields are touched.
  if (index < args.size()) {
    auto inner = unquote_literal(args[index]);
    auto parsed = inner ? parse_time_of_day(*inner, false) : std::nullopt;
    if (!parsed) return false;
    t = *parsed;
  }
  // The fields can be fewer than two after a `cron('@reboot')` call.
  if (fields.size() < 2) return false;
  fields[0] = std::to_string(t.minute);
  fields[1] = std::to_string(t.hour);
  return true;
}

bool splice_fields(const std::vector<std::pair<size_t, std::string>>& pairs, Fields& fields) {
  for (const auto& [pos, value] : pairs) {
    // Positions start at 1; a 0 would wrap in `pos - 1`. Pairs before a bad one stay written, so
    // the fields are not restored on failure.
    if (pos == 0 || pos > fields.size()) return false;
    fields[pos - 1] = value;
  }
  return true;
}

// Joins the days of all arguments with commas. Each may be an array, a quoted list, a class
// constant or a number, so [1, 3] gives "1,3" and `Schedule::TUESDAY` gives "2". One unreadable
// argument fails the whole list.
std::optional<std::string> laravel_day_list(const Slices& args) {
  if (args.empty()) return std::nullopt;
  std::string out;
  for (auto a : args) {
    std::string piece;
    if (a.starts_with('[')) {
      auto items = parse_array_literal(a);
      if (!items) return std::nullopt;
      // An array is read by the same rules, so an empty one fails like an empty argument list.
      auto inner = laravel_day_list(*items);
      if (!inner) return std::nullopt;
      piece = std::move(*inner);
    } else if (auto q = unquote_literal(a)) {
      // A quoted text such as '1-5' is kept whole and checked only for its characters; its values
      // are judged later by is_cron_expression.
      bool ok = !q->empty() && std::all_of(q->begin(), q->end(), [](char c) {
        return is_digit(c) || c == '*' || c == ',' || c == '-' || c == '/';
      });
      if (!ok) return std::nullopt;
      piece = std::string(*q);
    } else if (size_t dc = a.find("::"); dc != std::string_view::npos) {
      auto name = a.substr(dc + 2);
      // Only the part behind "::" is compared, so the class may go by another name or a full path.
      auto it = std::find(std::begin(kDayConstants), std::end(kDayConstants), name);
      if (it == std::end(kDayConstants)) return std::nullopt;
      piece = std::to_string(it - std::begin(kDayConstants));
    } else {
      auto n = decimal(a, true);
      if (!n || *n > 6) return std::nullopt;
      piece = std::to_string(*n);
    }
    if (!out.empty()) out += ',';
    out += piece;
  }
  return out;
}

std::optional<std::string> hangfire_cron_call(std::string_view name, const Slices& args) {
  const HangfireRow* row = nullptr;
  for (const auto& r : kHangfire)
    if (r.name == name) row = &r;
  if (!row || args.size() > row->count) return std::nullopt;
  std::array<std::string, 4> values;
  // The defaults go in first and the arguments overwrite them, so an omitted parameter needs no
  // further care.
  for (size_t p = 0; p < row->count; ++p) values[p] = std::string(hangfire_default(row->params[p]));
  for (size_t i = 0; i < args.size(); ++i) {
    size_t param = i;
    std::string_view value = trim(args[i]);
    // A named argument goes to its own slot, whatever its place: Daily(minute: 30) keeps hour 0
    // and gives "30 0 * * *". An unknown name fails.
    if (size_t colon = args[i].find(':'); colon != std::string_view::npos) {
      auto key = trim(args[i].substr(0, colon));
      auto it = std::find(row->params.begin(), row->params.begin() + row->count, key);
      if (it == row->params.begin() + row->count) return std::nullopt;
      param = static_cast<size_t>(it - row->params.begin());
      value = trim(args[i].substr(colon + 1));
    }
    // Weekly(DayOfWeek.Friday, 6) gives "0 6 * * 5"; a bare number is not accepted as a weekday.
    if (row->params[param] == "dayOfWeek") {
      if (!value.starts_with("DayOfWeek.")) return std::nullopt;
      auto it = std::find(std::begin(kWeekDays), std::end(kWeekDays), value.substr(10));
      if (it == std::end(kWeekDays)) return std::nullopt;
      values[param] = std::to_string(it - std::begin(kWeekDays));
    } else {
      // A variable or an expression has no value that can be read here, so the call gives none.
      auto n = decimal(value, true);
      if (!n) return std::nullopt;
      values[param] = std::to_string(*n);
    }
  }
  // The template is chosen at run time, hence `fmt::runtime`. Values that a template does not use
  // are passed along and ignored.
  return fmt::format(fmt::runtime(row->tmpl), values[0], values[1], values[2], values[3]);
}

// Turns hours=1, minutes=30 into "@every 1h30m". Keywords that name no unit are ignored.
std::optional<std::string> interval_to_every(const Keywords& keywords) {
  std::string out;
  for (const auto& u : kUnits) {
    auto it = std::find_if(keywords.begin(), keywords.end(),
                           [&](const auto& kv) { return kv.first == u.key; });
    if (it == keywords.end()) continue;
    auto v = it->second;
    // One unreadable unit drops the whole interval, since the remaining units would give a wrong
    // one.
    if (v.empty() || !std::all_of(v.begin(), v.end(), is_digit)) return std::nullopt;
    out += v;
    out += u.letter;
  }
  if (out.empty()) return std::nullopt;
  return "@every " + out;
}

// `position` and `last_given` count kCronFields from 1, and a `last_given` of 0 means that no
// field was given. A given value must be a literal or plain digits.
std::optional<std::string> fill_absent_field(std::optional<std::string_view> value,
                                             size_t position, size_t last_given) {
  if (value) {
    if (value->empty()) return std::nullopt;
    if (auto q = unquote_literal(*value)) return std::string(*q);
    if (!std::all_of(value->begin(), value->end(), is_digit)) return std::nullopt;
    return std::string(*value);
  }
  // Fields more significant than the last one given match everything, and less significant ones
  // take their smallest value. With hour=3 alone, the day is "*" and the minute and second are
  // "0", so the job runs once a day.
  if (last_given == 0 || position < last_given) return std::string("*");
  return std::string(kCronFields[position - 1].fallback);
}

std::optional<std::string> apscheduler_cron_fields(const Keywords& keywords) {
  constexpr size_t kCount = std::size(kCronFields);
  std::array<std::optional<std::string_view>, kCount> given;
  size_t last = 0;
  for (size_t f = 0; f < kCount; ++f) {
    auto it = std::find_if(keywords.begin(), keywords.end(),
                           [&](const auto& kv) { return kv.first == kCronFields[f].name; });
    if (it == keywords.end()) continue;
    given[f] = it->second;
    // The loop goes from most to least significant, so this ends as the position of the least
    // significant field given.
    last = f + 1;
  }
  if (given[0] || given[3]) return std::nullopt;  // a crontab has no year or week field
  std::array<std::string, kCount> v;
  for (size_t f = 0; f < kCount; ++f) {
    auto text = fill_absent_field(given[f], f + 1, last);
    if (!text) return std::nullopt;
    v[f] = std::move(*text);
  }
  auto dow = aps_day_names(v[4]);
  if (!dow) return std::nullopt;
  // The indexes follow kCronFields and are reordered here to minute, hour, day, month, weekday.
  // With hour=3 and day_of_week='0-4' the result is "0 3 * * mon-fri".
  std::string five = fmt::format("{} {} {} {} {}", v[6], v[5], v[2], v[1], *dow);
  std::string out = v[7] == "0" ? five : fmt::format("{} {}", v[7], five);
  // Quoted values were copied unchecked, so forms that a crontab does not take are caught here.
  if (!is_cron_expression(out)) return std::nullopt;
  return out;
}

std::optional<std::string> trigger_schedule(std::optional<std::string_view> trigger,
                                            const Keywords& keywords) {
  if (!trigger) return std::nullopt;
  auto t = *trigger;
  // The trigger is either a word, with its fields in the surrounding `keywords`, or a trigger
  // object that carries its own arguments. In the second case `keywords` is not consulted.
  if (auto word = unquote_literal(t)) {
    if (*word == "cron") return apscheduler_cron_fields(keywords);
    if (*word == "interval") return interval_to_every(keywords);
    return std::nullopt;
  }
  size_t open = t.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  auto call = split_call_args(t, t.size(), open + 1, ')');
  if (!call || !trim(t.substr(call->end)).empty()) return std::nullopt;
  auto callee = trim(t.substr(0, open));
  // Tested before the last segment is taken, which for this callee would be "from_crontab" and not
  // a trigger name.
  if (callee == "CronTrigger.from_crontab" || callee.ends_with(".CronTrigger.from_crontab")) {
    if (call->args.empty()) return std::nullopt;
    auto lit = unquote_literal(call->args[0]);
    if (!lit) return std::nullopt;
    return normalize_schedule(*lit);
  }
  size_t dot = callee.rfind('.');
  auto last = dot == std::string_view::npos ? callee : callee.substr(dot + 1);
  if (last != "CronTrigger" && last != "IntervalTrigger") return std::nullopt;
  auto kw = split_kwargs(call->args);
  // A positional argument has no field name to go by, so the trigger is not read.
  if (!kw.positional.empty()) return std::nullopt;
  return last == "CronTrigger" ? apscheduler_cron_fields(kw.keywords)
                               : interval_to_every(kw.keywords);
}

std::optional<ClockTime> whenever_at_time(std::optional<std::string_view> at) {
  // No time given means midnight, while a time that is given but is no literal gives none.
  if (!at) return ClockTime{0, 0};
  auto inner = unquote_literal(*at);
  if (!inner) return std::nullopt;
  return parse_time_of_day(*inner, true);
}

std::optional<std::pair<std::string_view, std::string_view>> whenever_job_line(
    std::string_view line) {
  for (std::string_view verb : {"runner", "rake", "command", "script"}) {
    // The verb must be followed by a space or "(", so `commander` is not taken for `command`. The
    // size test comes first because the next byte is read.
    if (line.size() > verb.size() && line.starts_with(verb) &&
        (line[verb.size()] == ' ' || line[verb.size()] == '('))
      return std::pair{verb, trim(line.substr(verb.size()))};
  }
  return std::nullopt;
}

}  // namespace vesk::parsers::code::extractors::cron
