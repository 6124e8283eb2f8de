// node-cron calls (`cron.schedule(expr, fn)`), cron-job objects (`{ cronTime, onTick }`) and
// celery beat entries (`'schedule': crontab(...)` inside a beat schedule, or beside its `'task'`).
// Every input is scanned; the code guard drops hits inside Rust and Python comments and strings.
#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;
constexpr size_t kWindow = 256;
// A beat schedule longer than this is not read as one: the brace scan stops there.
constexpr size_t kBlockLimit = 1 << 16;

// Offsets of `needle` in `text`, not overlapping, that the guard admits.
template <class F>
void for_each_admitted(std::string_view text, std::string_view needle, code_guard::CodeGuard& g,
                       code_guard::GuardTest test, F&& f) {
  for (size_t at = find_text(text, needle); at != std::string_view::npos;
       at = find_text(text, needle, at + needle.size())) {
    if (code_guard::admits(g, at, test)) f(at);
  }
}

// The handler after the schedule literal opening at `quote`: after the next same quote (no
// escapes here) and the comma after it.
std::string cron_schedule_target(std::string_view text, size_t quote) {
  size_t close = text.find(text[quote], quote + 1);
  if (close == std::string_view::npos) return "anon";
  size_t comma = text.find(',', close + 1);
  if (comma == std::string_view::npos) return "anon";
  return handler_ident(text.substr(comma + 1)).value_or("anon");
}

// The value after a beat "schedule" key: up to a top-level ",", line feed or closer. A value
// of kWindow bytes or more is dropped, so the scan stops there rather than run to the end.
std::string_view beat_value(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  size_t start = i, depth = 0, last = i;  // last: past the last non-blank byte
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (depth == 0 && (c == ',' || c == '\n' || c == ')' || c == ']' || c == '}')) break;
    if (!text::is_ascii_space(c)) last = i + 1;
    if (last - start >= kWindow) return s.substr(start, last - start);
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
  }
  return trim(s.substr(start, i - start));
}

// The end of the bracket group opening at `open` (past its closer), or npos when it does not
// close within `limit` bytes. Quoted text is skipped, so a bracket in a string counts for nothing.
size_t group_end(std::string_view text, size_t open, size_t limit) {
  size_t depth = 0, end = std::min(text.size(), open + limit);
  for (size_t i = open; i < end; ++i) {
    char c = text[i];
    if (is_quote_char(c)) {
      for (++i; i < end && text[i] != c && text[i] != '\n'; ++i)
        if (text[i] == '\\') ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

// The byte ranges of the beat schedules a file assigns: the mapping after `beat_schedule`,
// `CELERYBEAT_SCHEDULE` or `CELERY_BEAT_SCHEDULE` followed by `=` (an assignment or keyword
// argument, `app.conf.beat_schedule = {` included) or `.update(`.
std::vector<std::pair<size_t, size_t>> beat_blocks(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  for (std::string_view name : {"beat_schedule", "CELERYBEAT_SCHEDULE", "CELERY_BEAT_SCHEDULE"}) {
    for (size_t at = find_text(text, name); at != std::string_view::npos; at = find_text(text, name, at + 1)) {
      if (at > 0 && is_ident_byte(text[at - 1])) continue;
      // A name inside a schedule already read is read with it: each byte is scanned once.
      if (std::any_of(out.begin(), out.end(), [&](const auto& b) { return b.first < at && at < b.second; }))
        continue;
      size_t i = at + name.size();
      if (i < text.size() && is_ident_byte(text[i])) continue;
      while (i < text.size() && is_blank(text[i])) ++i;
      if (text.substr(i).starts_with(".update(")) i += 8;
      else if (i < text.size() && text[i] == '=' && (i + 1 >= text.size() || text[i + 1] != '=')) ++i;
      else continue;
      while (i < text.size() && text::is_ascii_space(text[i])) ++i;
      if (text.substr(i).starts_with("dict(")) i += 4;
      if (i >= text.size() || (text[i] != '{' && text[i] != '(')) continue;
      if (size_t end = group_end(text, i, kBlockLimit); end != std::string_view::npos) out.push_back({i, end});
    }
  }
  return out;
}

// The task a beat entry names: the "task" key of the mapping that holds the schedule key at
// `at` (before it or after it), or none.
std::optional<std::string> beat_task(std::string_view text, size_t at) {
  size_t depth = 0, open = std::string_view::npos;
  for (size_t i = at, floor = at > kWindow ? at - kWindow : 0; i-- > floor;) {
    char c = text[i];
    if (c == ')' || c == ']' || c == '}') ++depth;
    else if (c == '(' || c == '[' || c == '{') {
      if (depth == 0) { open = i; break; }
      --depth;
    }
  }
  if (open == std::string_view::npos || text[open] != '{') return std::nullopt;
  size_t end = group_end(text, open, 2 * kWindow);
  std::string_view entry = text.substr(open, end == std::string_view::npos ? 2 * kWindow : end - open);
  for (std::string_view key : {"'task':", "\"task\":"}) {
    size_t k = entry.find(key);
    if (k == std::string_view::npos) continue;
    std::string_view rest = entry.substr(k + key.size());
    size_t q = 0;
    while (q < rest.size() && is_blank(rest[q])) ++q;
    if (q >= rest.size() || !is_quote_char(rest[q])) return std::string("anon");
    for (size_t j = q + 1; j < rest.size() && rest[j] != '\n'; ++j) {
      if (rest[j] == '\\') { ++j; continue; }
      if (rest[j] == rest[q]) return std::string(rest.substr(q + 1, j - q - 1));
    }
    return std::string("anon");
  }
  return std::nullopt;
}

// Whether the file is celery's: it names celery, is named after it (`celery.py`,
// `celeryconfig.py`), or schedules with celery's `crontab(`.
bool celery_file(std::string_view text, std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.find("celery") != std::string_view::npos || find_text(text, "celery") != std::string_view::npos ||
         find_text(text, "crontab(") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> handler_ident(std::string_view text) {
  auto t = text::trim_start(text);
  if (t.empty()) return std::nullopt;
  if (t[0] == '(' || t[0] == '{') return std::string("anon");
  size_t i = 0;
  while (i < t.size() && (is_ident_byte(t[i]) || t[i] == '.')) ++i;
  if (i == 0) return std::nullopt;
  return std::string(t.substr(0, i));
}

std::vector<ScheduledJob> node_cron_jobs(std::string_view text, code_guard::CodeGuard& guard) {
  std::vector<ScheduledJob> out;
  // Hits sharing one literal (an unclosed call before many others) share its search.
  LiteralCursor literal{text};
  constexpr std::string_view kCall = "cron.schedule(";
  for_each_admitted(text, kCall, guard, code_guard::in_code, [&](size_t at) {
    auto lit = literal.first_after(at + kCall.size());
    if (!lit || !is_cron_expression(*lit)) return;
    out.push_back({std::nullopt, 0, std::move(*lit), cron_schedule_target(text, literal.quote),
                   "node_cron"});
  });
  constexpr std::string_view kObject = "cronTime:";
  literal = LiteralCursor{text};
  for_each_admitted(text, kObject, guard, code_guard::in_code, [&](size_t at) {
    auto lit = literal.first_after(at + kObject.size());
    if (!lit || !is_cron_expression(*lit)) return;
    size_t end = floor_char_boundary(text, std::min(text.size(), at + kWindow));
    auto window = text.substr(at, end - at);
    std::string target = "anon";
    if (size_t tick = window.find("onTick:"); tick != std::string_view::npos)
      target = handler_ident(window.substr(tick + 7)).value_or("anon");
    out.push_back({std::nullopt, 0, std::move(*lit), std::move(target), "node_cron"});
  });
  return out;
}

std::vector<ScheduledJob> celery_beat_jobs(std::string_view text, std::string_view path,
                                           code_guard::CodeGuard& guard) {
  std::vector<ScheduledJob> out;
  // A "schedule" key is a beat entry only where a beat scheduler reads it: inside a beat
  // schedule the file assigns, or in a mapping that names its task in a celery file. Any other
  // mapping with that key (a request body, a test's payload) is someone else's.
  auto blocks = beat_blocks(text);
  bool celery = celery_file(text, path);
  for (std::string_view needle : {"'schedule':", "\"schedule\":"}) {
    for_each_admitted(text, needle, guard, code_guard::at_span_start, [&](size_t at) {
      bool in_block = std::any_of(blocks.begin(), blocks.end(),
                                  [&](const auto& b) { return b.first < at && at < b.second; });
      auto task = beat_task(text, at);
      if (!in_block && !(celery && task)) return;
      auto value = beat_value(text.substr(at + needle.size()));
      if (value.empty() || value.size() >= kWindow) return;
      out.push_back({std::nullopt, 0, std::string(value), task.value_or("anon"), "celery_beat"});
    });
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
