// The scheduled-job extractor's lexical toolkit, schedule builders and scanners, shared by
// its files and tests. Byte offsets throughout; slices borrow the text they were cut from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/parsers/code/extractors/cron.hpp"

namespace vesk::parsers::code::extractors::code_guard {
struct CodeGuard;
}

namespace vesk::parsers::code::extractors::cron {

using Slices = std::vector<std::string_view>;
using Keywords = std::vector<std::pair<std::string_view, std::string_view>>;

constexpr size_t kArgWindow = 4096;  // an argument list closing further away is not read

constexpr bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_quote_char(char c) { return c == '"' || c == '\'' || c == '`'; }

// Rows of a text, counted forward from the last asked offset: linear when asked in order.
struct RowCounter {
  std::string_view text;
  size_t pos = 0;
  uint32_t row = 0;
  size_t start = 0;  // first byte of the row `pos` stands on
  uint32_t at(size_t offset);
  size_t line_start(size_t offset) { return at(offset), start; }
};

// The first quoted literal at or after an offset, remembered so that many hits sharing one
// unclosed quote cost one search (hits are asked in text order).
struct LiteralCursor {
  std::string_view text;
  size_t from = 0, quote = 0, close = 0;  // close: past the closing quote; 0 when open
  bool known = false;
  // The literal's content, or none when no quote follows or it never closes.
  std::optional<std::string> first_after(size_t offset);
};

struct CallArgs {
  Slices args;     // trimmed
  size_t end = 0;  // just past the closing character
};
struct KeywordArgs {
  Slices positional;
  Keywords keywords;
};
enum class BlankMode : uint8_t { HashOnly, CLike };

// ---- text readers ----
std::optional<CallArgs> split_call_args(std::string_view text, size_t end_limit, size_t start,
                                        char close);
std::optional<Slices> split_top_level(std::string_view text);
std::optional<Slices> parse_hash_literal(std::string_view text);
std::optional<Slices> parse_array_literal(std::string_view text);
KeywordArgs split_kwargs(const Slices& args);
std::optional<std::string> first_string_literal(std::string_view text);
// The content when the whole text is one quoted literal ('a' yes, 'a' + 'b' no).
std::optional<std::string_view> unquote_literal(std::string_view text);
std::optional<std::string> yaml_scalar(std::string_view value);
std::string blank_comments(std::string_view text, BlankMode mode);
std::optional<Slices> dotted_path(std::string_view text);
std::optional<Slices> constant_path(std::string_view text);
std::optional<std::string_view> is_identifier(std::string_view text);
std::optional<std::string> php_class_name(std::string_view text);
// The leading run of identifier bytes of `s`.
std::string_view ident_prefix(std::string_view s);

// ---- names and handlers ----
graph::CallQualifier attribute_qualifier(std::string_view method, std::string_view cls);
struct FuncTarget {
  std::string target;  // "anon" when the text is no dotted path
  std::optional<graph::CallQualifier> handler;
};
FuncTarget apscheduler_func_target(std::string_view text);

// ---- schedule builders ----
struct ClockTime {
  uint32_t hour = 0, minute = 0;
  bool operator==(const ClockTime&) const = default;
};
using Fields = std::vector<std::string>;
std::optional<ClockTime> parse_time_of_day(std::string_view text, bool words);
bool apply_at_time(const Slices& args, Fields& fields, size_t index);
bool splice_fields(const std::vector<std::pair<size_t, std::string>>& pairs, Fields& fields);
std::optional<std::string> laravel_day_list(const Slices& args);
std::optional<std::string> hangfire_cron_call(std::string_view name, const Slices& args);
std::optional<std::string> interval_to_every(const Keywords& keywords);
std::optional<std::string> fill_absent_field(std::optional<std::string_view> value,
                                             size_t position, size_t last_given);
std::optional<std::string> trigger_schedule(std::optional<std::string_view> trigger,
                                            const Keywords& keywords);
std::optional<ClockTime> whenever_at_time(std::optional<std::string_view> at);
std::optional<std::pair<std::string_view, std::string_view>> whenever_job_line(
    std::string_view line);
// An ASCII-digit text (no sign) that fits in 32 bits; `plus` also takes one leading "+".
std::optional<uint32_t> decimal(std::string_view text, bool plus);

// ---- scanners, each in the order it finds ----
std::vector<ScheduledJob> workflow_jobs(std::string_view text, std::string_view path);
// Also appends the "[cron] k8s …" line when CronJob documents were seen.
std::vector<ScheduledJob> k8s_cronjob_jobs(std::string_view text, std::vector<std::string>& lines);
std::optional<std::string> handler_ident(std::string_view text);
std::vector<ScheduledJob> node_cron_jobs(std::string_view text, code_guard::CodeGuard& guard);
std::vector<ScheduledJob> celery_beat_jobs(std::string_view text, std::string_view path,
                                           code_guard::CodeGuard& guard);
std::optional<std::string> next_method_name(std::string_view text);
// The same, told the offset (in `text`) of each annotation it steps over.
std::optional<std::string> next_method_name(std::string_view text,
                                            const std::function<void(size_t)>& on_annotation);
std::optional<std::string> enclosing_class_name(std::string_view text, size_t offset);
std::vector<ScheduledJob> spring_scheduled_jobs(std::string_view text,
                                                code_guard::CodeGuard& guard);
std::vector<ScheduledJob> nestjs_schedule_jobs(std::string_view text);
std::vector<ScheduledJob> quartz_jobs(std::string_view text);
std::vector<ScheduledJob> hangfire_jobs(std::string_view text);
std::vector<ScheduledJob> apscheduler_jobs(std::string_view text);
std::vector<ScheduledJob> go_cron_jobs(std::string_view text, bool robfig, bool gocron);
std::optional<std::pair<std::string_view, std::string_view>> hash_key_name(
    std::string_view entry);
std::optional<ScheduledJob> sidekiq_job_record(std::optional<std::string_view> cron,
                                               std::optional<std::string_view> every,
                                               std::string_view cls, bool ruby, uint32_t line);
std::vector<ScheduledJob> sidekiq_cron_jobs(std::string_view text, bool yaml);

}  // namespace vesk::parsers::code::extractors::cron
