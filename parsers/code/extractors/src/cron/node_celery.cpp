// node-cron calls (`cron.schedule(expr, fn)`), cron-job objects (`{ cronTime, onTick }`) and
// celery beat entries (`'schedule': crontab(...)` beside `'task': '...'`). Every input is
// scanned; the code guard drops hits inside Rust and Python comments and strings.
#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;
constexpr size_t kWindow = 256;

// Offsets of `needle` in `text`, not overlapping, that the guard admits.
template <class F>
void for_each_admitted(std::string_view text, std::string_view needle, code_guard::CodeGuard& g,
                       code_guard::GuardTest test, F&& f) {
  for (size_t at = find_text(text, needle); at != std::string_view::npos;
       at = find_text(text, needle, at + needle.size())) {
    if (code_guard::admits(g, at, test)) f(at);
  }
}

// The start of a character at or after `i`.
size_t ceil_char_boundary(std::string_view s, size_t i) {
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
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

std::string beat_task(std::string_view window) {
  if (size_t k = window.rfind("'task':"); k != std::string_view::npos) {
    auto rest = window.substr(k + 7);
    size_t q = 0;
    while (q < rest.size() && !is_quote_char(rest[q])) ++q;
    if (q < rest.size()) {
      for (size_t j = q + 1; j < rest.size(); ++j) {
        if (rest[j] == '\\') { ++j; continue; }
        if (rest[j] == rest[q]) return std::string(rest.substr(q + 1, j - q - 1));
      }
    }
  }
  if (size_t k = window.rfind("\"task\":"); k != std::string_view::npos)
    if (auto name = first_string_literal(window.substr(k + 7))) return std::move(*name);
  return "anon";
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

std::vector<ScheduledJob> celery_beat_jobs(std::string_view text, code_guard::CodeGuard& guard) {
  std::vector<ScheduledJob> out;
  for (std::string_view needle : {"'schedule':", "\"schedule\":"}) {
    for_each_admitted(text, needle, guard, code_guard::at_span_start, [&](size_t at) {
      auto value = beat_value(text.substr(at + needle.size()));
      if (value.empty() || value.size() >= kWindow) return;
      size_t from = ceil_char_boundary(text, at > kWindow ? at - kWindow : 0);
      auto task = beat_task(text.substr(from, at - from));
      out.push_back({std::nullopt, 0, std::string(value), std::move(task), "celery_beat"});
    });
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
