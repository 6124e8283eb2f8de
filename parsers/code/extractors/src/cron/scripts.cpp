// The Ruby, Elixir and PHP schedule scan: whenever `every` blocks, Oban crontab lists, and the
// dispatch to the Laravel and Sidekiq-Cron readers. Each framework is gated by the extension
// and a word or two of the text; the text is comment-blanked at most once, after a gate.
#include <fmt/format.h>

#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;
// Upper bound on how many extra lines whenever_scan joins to an `every` statement that ends in a
// comma, so a stray trailing comma can't swallow the rest of the file.
constexpr size_t kContinuationLines = 4;

bool holds(std::string_view text, std::string_view word) {
  return contains_text(text, word);
}

// The returned views point into s, so s must outlive them. An index in the result is a zero-based
// row, which whenever_scan uses as the job line. Empty input gives one empty line, and text ending
// in a newline gives an empty last one.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    size_t nl = s.find('\n', at);
    lines.push_back(s.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) return lines;
    at = nl + 1;
  }
}

// Kind decides how whenever_frequency builds the schedule: an Alias becomes an "@name" schedule, a
// Unit goes to unit_schedule with a count of 1, and a Day fills the fifth cron field from day.
struct Symbol {
  std::string_view name;
  enum Kind : uint8_t { Alias, Unit, Day } kind;
  std::string_view day;  // day-of-week field of a day symbol
};
constexpr Symbol kSymbols[] = {
    {"reboot", Symbol::Alias, ""},  {"yearly", Symbol::Alias, ""}, {"annually", Symbol::Alias, ""},
    {"monthly", Symbol::Alias, ""}, {"weekly", Symbol::Alias, ""}, {"daily", Symbol::Alias, ""},
    {"midnight", Symbol::Alias, ""}, {"hourly", Symbol::Alias, ""},
    {"day", Symbol::Unit, ""},      {"hour", Symbol::Unit, ""},    {"week", Symbol::Unit, ""},
    {"month", Symbol::Unit, ""},    {"year", Symbol::Unit, ""},    {"minute", Symbol::Unit, ""},
    {"sunday", Symbol::Day, "0"},   {"monday", Symbol::Day, "1"},  {"tuesday", Symbol::Day, "2"},
    {"wednesday", Symbol::Day, "3"}, {"thursday", Symbol::Day, "4"}, {"friday", Symbol::Day, "5"},
    {"saturday", Symbol::Day, "6"}, {"weekday", Symbol::Day, "1-5"}, {"weekend", Symbol::Day, "0,6"},
};

// A count of a unit ("day", "hour", ... without a final "s") with the at option.
std::optional<std::string> unit_schedule(uint32_t n, std::string_view unit,
                                         std::optional<std::string_view> at) {
  if (unit == "minute") {
    if (at || n > 59) return std::nullopt;
    return n == 1 ? std::string("* * * * *") : fmt::format("*/{} * * * *", n);
  }
  if (unit == "hour") {
    uint32_t minute = 0;
    if (at) {
      auto m = decimal(*at, true);
      if (!m || *m > 59) return std::nullopt;
      minute = *m;
    }
    if (n > 23) return std::nullopt;
    return n == 1 ? fmt::format("{} * * * *", minute) : fmt::format("{} */{} * * *", minute, n);
  }
  // The remaining units need a time of day. A missing at is passed on too, so whenever_at_time
  // decides what that means, and an empty result drops the schedule.
  auto t = whenever_at_time(at);
  if (!t) return std::nullopt;
  if (unit == "day") {
    if (n > 31) return std::nullopt;
    return n == 1 ? fmt::format("{} {} * * *", t->minute, t->hour)
                  : fmt::format("{} {} */{} * *", t->minute, t->hour, n);
  }
  // Weeks, months and years are accepted only with a count of 1, because the five fields written
  // here have no step for "every 2 weeks". A week is placed on Sunday, a month on day 1, a year on
  // January 1.
  if (n != 1) return std::nullopt;
  if (unit == "week") return fmt::format("{} {} * * 0", t->minute, t->hour);
  if (unit == "month") return fmt::format("{} {} 1 * *", t->minute, t->hour);
  if (unit == "year") return fmt::format("{} {} 1 1 *", t->minute, t->hour);
  return std::nullopt;
}

// Tries three forms of the first argument in turn: a quoted schedule, a symbol such as `:monday`,
// then a count with a unit such as `2.hours`. Anything else gives nullopt, and whenever_scan then
// drops the whole block.
std::optional<std::string> whenever_frequency(std::string_view first,
                                              std::optional<std::string_view> at) {
  if (auto q = unquote_literal(first)) return normalize_schedule(*q);
  if (first.starts_with(':')) {
    auto name = first.substr(1);
    for (const auto& s : kSymbols) {
      if (s.name != name) continue;
      switch (s.kind) {
        case Symbol::Alias:
          // An alias names a complete schedule, so an at option beside it can't be merged in and
          // the entry is rejected.
          if (at) return std::nullopt;
          return normalize_schedule(fmt::format("@{}", name));
        case Symbol::Unit: return unit_schedule(1, name, at);
        // Only the time comes from at; the day field comes from the table. `:weekday` at 4:30
        // gives "30 4 * * 1-5".
        case Symbol::Day: {
          auto t = whenever_at_time(at);
          if (!t) return std::nullopt;
          return fmt::format("{} {} * * {}", t->minute, t->hour, s.day);
        }
      }
    }
    return std::nullopt;
  }
  size_t dot = first.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto n = decimal(first.substr(0, dot), false);
  std::string_view unit = first.substr(dot + 1);
  // unit_schedule compares singular names, so `2.hours` becomes 2 and "hour". One "s" is cut, and
  // a unit that was just "s" is then refused as empty.
  if (unit.ends_with('s')) unit.remove_suffix(1);
  if (!n || *n == 0 || unit.empty()) return std::nullopt;
  return unit_schedule(*n, unit, at);
}

// Target and handler of a whenever job line.
void whenever_target(std::string_view verb, std::string_view args, uint32_t row,
                     ScheduledJob& job) {
  args = trim(args);
  if (args.starts_with('(') && args.ends_with(')')) args = args.substr(1, args.size() - 2);
  auto items = split_top_level(args);
  auto s = items && !items->empty() ? unquote_literal((*items)[0]) : std::nullopt;
  // Without a leading string literal the job keeps the "anon" target, no handler and row 0 that
  // whenever_scan gave it.
  if (!s) return;
  if (verb == "runner") {
    size_t p = 0;
    // Takes the leading run that can form a method call, stopping at an argument list or space:
    // "Billing::Invoice.send_all!(1)" yields "Billing::Invoice.send_all!".
    while (p < s->size() && (is_ident_byte((*s)[p]) || std::string_view("!.:?").find((*s)[p]) !=
                                                           std::string_view::npos))
      ++p;
    std::string_view prefix = s->substr(0, p);
    // Splitting at the last dot gives owner "Billing::Invoice" and method "send_all!". The final
    // "!" or "?" is cut only for the identifier check; the handler keeps it, qualified by the last
    // owner segment, "Invoice".
    size_t dot = prefix.rfind('.');
    if (dot != std::string_view::npos) {
      auto owner = constant_path(prefix.substr(0, dot));
      std::string_view method = prefix.substr(dot + 1);
      std::string_view bare = method;
      if (bare.ends_with('!') || bare.ends_with('?')) bare.remove_suffix(1);
      if (owner && !method.empty() && is_identifier(bare)) {
        job.handler = attribute_qualifier(method, owner->back());
        job.target = std::string(prefix);
        job.line = row;
        return;
      }
    }
  }
  // Reached by the other verbs and by runner strings that aren't a plain constant and method. The
  // first word becomes the target, so "db:backup --force" gives "db:backup"; handler and row stay
  // unset.
  auto t = trim(*s);
  size_t end = 0;
  while (end < t.size() && !text::is_ascii_space(t[end])) ++end;
  if (end > 0) job.target = std::string(t.substr(0, end));
}

// Joins each `every` header into one statement, derives its schedule, then looks in the body for a
// job line. The rows it stores count lines of the blanked text.
void whenever_scan(std::string_view blanked, std::vector<ScheduledJob>& out) {
  auto lines = split_lines(blanked);
  for (size_t i = 0; i < lines.size();) {
    auto content = text::trim_start(lines[i]);
    if (!(content.starts_with("every ") || content.starts_with("every("))) {
      ++i;
      continue;
    }
    // An owned string is needed because continuation lines are appended. The later slices,
    // including args and at, point into stmt, so it must not change after the joining loop.
    std::string stmt(trim(content.substr(5)));
    size_t last = i;
    for (size_t more = 0; more < kContinuationLines && stmt.ends_with(',') && last + 1 < lines.size();
         ++more) {
      ++last;
      stmt += ' ';
      stmt += trim(lines[last]);
    }
    // Moves past the header before any of the checks below can continue, so a rejected header
    // can't be read again and stall the loop.
    i = last + 1;
    std::string_view s = text::trim_end(stmt);
    // Drops block parameters: in `1.day do |job|` the search for the opening bar skips the closing
    // one, leaving `1.day do`.
    if (s.ends_with('|')) {
      size_t bar = s.substr(0, s.size() - 1).rfind('|');
      if (bar == std::string_view::npos) continue;
      s = text::trim_end(s.substr(0, bar));
    }
    // The byte before "do" must be a space or ")", so a word such as "undo" isn't taken for the
    // block opener. The size test comes first because it keeps s.size() - 3 in range.
    if (!s.ends_with("do") || s.size() <= 2 || (s[s.size() - 3] != ')' && s[s.size() - 3] != ' '))
      continue;
    auto args_text = trim(s.substr(0, s.size() - 2));
    if (args_text.starts_with('(') && args_text.ends_with(')'))
      args_text = args_text.substr(1, args_text.size() - 2);
    auto args = split_top_level(args_text);
    if (!args || args->empty()) continue;
    std::optional<std::string_view> at;
    // Starts at 1 since argument 0 is the frequency, and stops at the first at key, so a later
    // duplicate is ignored.
    for (size_t k = 1; k < args->size() && !at; ++k)
      if (auto kv = hash_key_name((*args)[k]); kv && kv->first == "at") at = kv->second;
    auto schedule = whenever_frequency(trim((*args)[0]), at);
    if (!schedule) continue;
    ScheduledJob job{std::nullopt, 0, std::move(*schedule), "anon", "whenever"};
    // Only the first job line of the block is recorded. A block with none is still pushed with
    // target "anon", because its schedule is known. i doesn't move here, so the outer loop walks
    // the body again and finds an `every` inside it.
    for (size_t j = i; j < lines.size(); ++j) {
      auto line = trim(lines[j]);
      if (line == "end" || line.starts_with("every ")) break;
      if (auto verb = whenever_job_line(line)) {
        whenever_target(verb->first, verb->second, static_cast<uint32_t>(j), job);
        break;
      }
    }
    out.push_back(std::move(job));
  }
}

void oban_scan(std::string_view text, std::vector<ScheduledJob>& out) {
  RowCounter rows{text};
  constexpr std::string_view kKey = "crontab:";
  for (size_t at = find_text(text, kKey); at != std::string_view::npos;
       at = find_text(text, kKey, at + kKey.size())) {
    // An identifier byte before the key means a longer name, such as `my_crontab:`, merely ends in
    // it.
    if (at > 0 && is_ident_byte(text[at - 1])) continue;
    size_t i = at + kKey.size();
    while (i < text.size() && text::is_ascii_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '[') continue;
    auto items = split_call_args(text, text.size(), i + 1, ']');
    if (!items) continue;
    for (auto item : items->args) {
      // An Elixir tuple has the same braces and top-level commas as a hash literal, so the hash
      // parser splits it. Elements after the schedule and worker, such as options, are ignored.
      auto tuple = parse_hash_literal(item);
      if (!tuple || tuple->size() < 2) continue;
      auto q = unquote_literal((*tuple)[0]);
      auto schedule = q ? normalize_schedule(*q) : std::nullopt;
      if (!schedule) continue;
      auto worker = trim((*tuple)[1]);
      auto segs = dotted_path(worker);
      // Each segment must start with a capital, which keeps module names and skips variables and
      // function calls.
      if (!segs || !std::all_of(segs->begin(), segs->end(), [](std::string_view seg) {
            return seg[0] >= 'A' && seg[0] <= 'Z';
          }))
        continue;
      // The pointer difference is valid only because item is a slice of this same text; a copied
      // item would give a meaningless offset.
      size_t offset = static_cast<size_t>(item.data() - text.data());
      // The handler holds just the last segment while the target keeps the full path:
      // `MyApp.Workers.Nightly` gives "Nightly" and "MyApp.Workers.Nightly".
      out.push_back({graph::QBare{std::string(segs->back())}, rows.at(offset),
                     std::move(*schedule), std::string(worker), "oban"});
    }
  }
}

}  // namespace

// ext is compared without a dot and in lower case; an extension not listed gives an empty result.
std::vector<ScheduledJob> scan_ruby_elixir_php(std::string_view text, std::string_view path,
                                               std::string_view ext) {
  std::vector<ScheduledJob> out;
  if (ext == "yaml" || ext == "yml") {
    // YAML is passed on unblanked, since yaml_lines drops comment lines itself.
    if (holds(text, "class:") && (holds(text, "cron:") || holds(text, "every:")))
      out = sidekiq_cron_jobs(text, true);
  } else if (ext == "php") {
    if (holds(text, "$schedule->") || holds(text, "Schedule::"))
      laravel_schedule(out, blank_comments(text, BlankMode::CLike));
  } else if (ext == "ex" || ext == "exs") {
    if (holds(text, "Oban.Plugins.Cron")) oban_scan(blank_comments(text, BlankMode::HashOnly), out);
  } else if (ext == "rb") {
    std::string p(path);
    // Backslashes are turned round so that the path test below also matches Windows paths.
    std::replace(p.begin(), p.end(), '\\', '/');
    bool whenever = std::string_view(p).ends_with("config/schedule.rb") ||
                    (holds(text, "every ") &&
                     (holds(text, "runner ") || holds(text, "rake ") || holds(text, "command ")));
    bool sidekiq = holds(text, "Sidekiq::Cron::Job");
    if (!whenever && !sidekiq) return out;
    // One blanked copy serves both Ruby readers, and it must outlive both calls because they work
    // on views of it. Whenever jobs come before Sidekiq ones in the result.
    std::string blanked = blank_comments(text, BlankMode::HashOnly);
    if (whenever) whenever_scan(blanked, out);
    if (sidekiq)
      for (auto& j : sidekiq_cron_jobs(blanked, false)) out.push_back(std::move(j));
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
