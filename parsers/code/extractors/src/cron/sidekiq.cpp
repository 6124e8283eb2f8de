// Sidekiq-Cron jobs: `Sidekiq::Cron::Job.create(name:, cron:, class:)` and its load_from_hash
// and load_from_array forms in Ruby code, and YAML schedule documents (top-level job blocks,
// a `schedule:` section, or list items).
#include <fmt/format.h>

#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;

// Returns the first match, so with a duplicate key the earlier entry wins.
std::optional<std::string_view> entry_value(const std::vector<std::pair<std::string_view,
                                                                        std::string_view>>& e,
                                            std::string_view key) {
  for (const auto& [k, v] : e)
    if (k == key) return v;
  return std::nullopt;
}

// The class text of a Ruby `class:` value: quoted, or a constant path (".name"/".to_s" cut).
std::optional<std::string_view> ruby_class_text(std::string_view v) {
  if (auto q = unquote_literal(v)) return q;
  // Both suffixes are five bytes long, so one cut serves either: `Reports::Daily.name` becomes
  // `Reports::Daily`.
  if (v.size() > 4 && (v.ends_with(".name") || v.ends_with(".to_s")))
    v.remove_suffix(5);
  if (!constant_path(v)) return std::nullopt;
  return trim(v);
}

// Brings the call forms down to one shape, a list of entry slices per job, so ruby_jobs needs a
// single loop. A method not named here gives an empty list and so no jobs.
std::vector<Slices> ruby_hashes(std::string_view method, const Slices& args) {
  std::vector<Slices> hashes;
  if (method == "new" || method == "create") {
    if (args.size() == 1 && args[0].starts_with('{')) {
      if (auto h = parse_hash_literal(args[0])) hashes.push_back(std::move(*h));
    } else {
      // Keyword arguments already look like hash entries, so the argument list itself serves as
      // the hash.
      hashes.push_back(args);
    }
  } else if (method == "load_from_hash") {
    auto outer = args.empty() ? std::nullopt : parse_hash_literal(args[0]);
    // The outer keys are job names and are dropped; only values that parse as hashes become jobs.
    if (outer)
      for (auto item : *outer)
        if (auto kv = hash_key_name(item))
          if (auto h = parse_hash_literal(kv->second)) hashes.push_back(std::move(*h));
  } else if (method == "load_from_array") {
    auto list = args.empty() ? std::nullopt : parse_array_literal(args[0]);
    if (list)
      for (auto item : *list)
        if (auto h = parse_hash_literal(item)) hashes.push_back(std::move(*h));
  }
  return hashes;
}

// Matches plain text and doesn't skip comments itself, so the caller has to blank them first or a
// commented-out call would be reported.
void ruby_jobs(std::string_view text, std::vector<ScheduledJob>& out) {
  RowCounter rows{text};
  constexpr std::string_view kNeedle = "Sidekiq::Cron::Job.";
  for (size_t at = find_text(text, kNeedle); at != std::string_view::npos;
       at = find_text(text, kNeedle, at + kNeedle.size())) {
    size_t i = at + kNeedle.size();
    auto method = ident_prefix(text.substr(i));
    if (method.empty() || is_digit(method[0])) continue;
    i += method.size();
    // ident_prefix leaves out the "!", so it is stepped over here and `load_from_hash!(` is read
    // as load_from_hash.
    if (i < text.size() && text[i] == '!') ++i;
    if (i >= text.size() || text[i] != '(') continue;
    auto call = split_call_args(text, text.size(), i + 1, ')');
    if (!call) continue;
    for (const auto& hash : ruby_hashes(method, call->args)) {
      std::vector<std::pair<std::string_view, std::string_view>> entries;
      for (auto item : hash)
        if (auto kv = hash_key_name(item)) entries.push_back(*kv);
      auto cron_value = entry_value(entries, "cron");
      auto cron = cron_value ? unquote_literal(*cron_value) : std::nullopt;
      auto class_value = entry_value(entries, "class");
      auto cls = class_value ? ruby_class_text(*class_value) : std::nullopt;
      // Ruby jobs need both a literal cron string and a readable class. A variable in either place
      // drops that job, while the others in the same call go on.
      if (!cron || !cls) continue;
      // The row is that of the call, so jobs loaded from one hash or array share it.
      if (auto job = sidekiq_job_record(cron, std::nullopt, *cls, true, rows.at(at)))
        out.push_back(std::move(*job));
    }
  }
}

// One logical line. A dash gets its own entry with list_item set and no key, and what follows the
// dash is a separate entry with a larger indent. A missing key means no "key:" was found.
struct YamlLine {
  std::string_view value;
  size_t indent = 0;
  std::optional<std::string_view> key;
  bool list_item = false;
};

std::string_view strip_key_quotes(std::string_view k) {
  while (!k.empty() && (k.front() == '"' || k.front() == '\'')) k.remove_prefix(1);
  while (!k.empty() && (k.back() == '"' || k.back() == '\'')) k.remove_suffix(1);
  return k;
}

// Key and value of one content.
void split_key(std::string_view content, YamlLine& line) {
  size_t from = 0;
  if (content[0] == '"' || content[0] == '\'') {
    size_t close = content.find(content[0], 1);
    // The closing quote is the last byte, so the line is one quoted scalar and a colon inside it
    // separates nothing.
    if (close == content.size() - 1) {
      line.value = content;
      return;
    }
    // Starts after the quoted part, so in `"a: b": x` the search begins at 6 and finds the colon
    // there, not the one inside the quotes.
    from = close == std::string_view::npos ? 0 : close + 1;
  } else if (content[0] == ':') {
    if (content.size() == 1) {
      line.value = content;
      return;
    }
    // Skips the colon of a symbol key, so `:cron: x` splits at the second colon; the leading one
    // is then cut to leave "cron".
    from = 1;
  }
  for (size_t c = content.find(':', from); c != std::string_view::npos;
       c = content.find(':', c + 1)) {
    // A colon separates only before a space or at the end of the line. In `class: Reports::Daily`
    // the first one splits, and a lone `Reports::Daily` has no key.
    if (c + 1 == content.size() || content[c + 1] == ' ') {
      auto key = trim(content.substr(0, c));
      if (key.starts_with(':')) key.remove_prefix(1);
      line.key = strip_key_quotes(key);
      line.value = trim(content.substr(c + 1));
      return;
    }
  }
  line.value = content;
}

std::vector<YamlLine> yaml_lines(std::string_view text) {
  std::vector<YamlLine> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    std::string_view raw = text.substr(at, nl == std::string_view::npos ? std::string_view::npos
                                                                        : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    auto content = trim(raw);
    // Document markers are dropped like blanks and comments, so several documents in one text are
    // read as one run of lines.
    if (content.empty() || content.starts_with('#') || content.starts_with("---") ||
        content == "...")
      continue;
    // content is a slice of raw, so the distance between their starts is the indent. A tab counts
    // as one column.
    size_t indent = static_cast<size_t>(content.data() - raw.data());
    if (content[0] == '-' && (content.size() == 1 || content[1] == ' ')) {
      // `  - class: Foo` becomes a dash at indent 2 and a key at indent 4. The entry's keys thus
      // sit deeper than its dash, and yaml_jobs can treat them as children.
      out.push_back({{}, indent, std::nullopt, true});
      auto rest = text::trim_start(content.substr(1));
      if (rest.empty()) continue;
      indent = static_cast<size_t>(rest.data() - raw.data());
      content = rest;
    }
    YamlLine line;
    line.indent = indent;
    split_key(content, line);
    out.push_back(line);
  }
  return out;
}

// Uses indentation alone to find blocks that hold a class with a cron or every value. Jobs from
// here carry no handler and row 0.
void yaml_jobs(std::string_view text, std::vector<ScheduledJob>& out) {
  auto lines = yaml_lines(text);
  // The lines of smaller indent above the current one, nearest last.
  std::vector<size_t> open;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& c = lines[i];
    while (!open.empty() && lines[open.back()].indent >= c.indent) open.pop_back();
    std::optional<size_t> parent;
    if (!open.empty()) parent = open.back();
    // Pushed before the candidate test, because a line that is no job can still be the parent that
    // rules out the lines under it.
    open.push_back(i);
    bool candidate = c.list_item || (c.key && c.value.empty());
    if (!candidate) continue;
    // A block counts only at top level or directly under a `schedule` key. A dash at the same
    // indent as `schedule:` has already popped it from the stack, so it passes as top level.
    if (parent && (lines[*parent].list_item ||
                   lines[*parent].key != std::optional<std::string_view>("schedule")))
      continue;
    size_t first = i + 1;
    if (first >= lines.size() || lines[first].indent <= c.indent) continue;
    // The first child fixes the level at which keys are read. With `nightly:` at 2 and its keys at
    // 4, a `class:` at 6 inside some nested value is ignored.
    size_t child_indent = lines[first].indent;
    std::optional<std::string_view> cls_v, cron_v, every_v;
    for (size_t k = first; k < lines.size() && lines[k].indent > c.indent; ++k) {
      const auto& l = lines[k];
      if (l.list_item || l.indent != child_indent || !l.key) continue;
      if (*l.key == "class" && !cls_v) cls_v = l.value;
      if (*l.key == "cron" && !cron_v) cron_v = l.value;
      if (*l.key == "every" && !every_v) every_v = l.value;
    }
    auto cls = cls_v ? yaml_scalar(*cls_v) : std::nullopt;
    if (!cls) continue;
    auto cron = cron_v ? yaml_scalar(*cron_v) : std::nullopt;
    std::optional<std::string> every;
    if (every_v) every = every_v->starts_with('[') ? k8s_command_head(*every_v) : yaml_scalar(*every_v);
    // These views point into cron and every, which must stay alive until sidekiq_job_record has
    // returned.
    std::optional<std::string_view> cron_sv, every_sv;
    if (cron) cron_sv = *cron;
    if (every) every_sv = *every;
    if (auto job = sidekiq_job_record(cron_sv, every_sv, *cls, false, 0)) out.push_back(std::move(*job));
  }
}

}  // namespace

// Splits one hash entry into key and value for `"k" => v`, `"k": v`, `:k => v` and `k: v`. Both
// views point into entry. The value may be empty, as in `at:` alone, so callers have to cope with
// that.
std::optional<std::pair<std::string_view, std::string_view>> hash_key_name(
    std::string_view entry) {
  auto e = trim(entry);
  if (e.empty()) return std::nullopt;
  if (e[0] == '"' || e[0] == '\'') {
    // Zero can stand for "no closing quote" because the opening quote occupies that index. Escaped
    // bytes are skipped in the search, but the returned key keeps its backslashes.
    size_t close = 0;
    for (size_t j = 1; j < e.size(); ++j) {
      if (e[j] == '\\') { ++j; continue; }
      if (e[j] == e[0]) { close = j; break; }
    }
    if (close == 0) return std::nullopt;
    auto key = e.substr(1, close - 1);
    auto rest = text::trim_start(e.substr(close + 1));
    if (rest.starts_with("=>")) return std::pair{key, trim(rest.substr(2))};
    if (rest.starts_with(':')) return std::pair{key, trim(rest.substr(1))};
    return std::nullopt;
  }
  if (e[0] == ':') {
    auto key = ident_prefix(e.substr(1));
    // A bare symbol such as `:daily` has no value and is no entry. This is also how whenever
    // arguments without a key are passed over.
    if (key.empty() || is_digit(key[0]) || 1 + key.size() == e.size()) return std::nullopt;
    auto rest = text::trim_start(e.substr(1 + key.size()));
    if (!rest.starts_with("=>")) return std::nullopt;
    return std::pair{key, trim(rest.substr(2))};
  }
  auto key = ident_prefix(e);
  if (key.empty() || is_digit(key[0]) || key.size() == e.size() || e[key.size()] != ':')
    return std::nullopt;
  // A double colon marks a constant path: `Reports::Daily` would otherwise read as key "Reports".
  if (key.size() + 1 < e.size() && e[key.size() + 1] == ':') return std::nullopt;
  return std::pair{key, trim(e.substr(key.size() + 1))};
}

// Shared last step of the Ruby and YAML readers. cron takes precedence: if it is given but can't
// be normalized, the job is dropped and every isn't tried. An every of `30m` is normalized as
// "@every 30m".
std::optional<ScheduledJob> sidekiq_job_record(std::optional<std::string_view> cron,
                                               std::optional<std::string_view> every,
                                               std::string_view cls, bool ruby, uint32_t line) {
  std::optional<std::string> schedule;
  if (cron)
    schedule = normalize_schedule(*cron);
  else if (every)
    schedule = normalize_schedule(fmt::format("@every {}", trim(*every)));
  if (!schedule) return std::nullopt;
  auto c = trim(cls);
  if (c.empty()) return std::nullopt;
  ScheduledJob job{std::nullopt, 0, std::move(*schedule), std::string(c), "sidekiq_cron"};
  // Only Ruby jobs get a handler and row, and only when the class text is a constant path:
  // "Reports::Daily" gives handler "Daily" and keeps the full target.
  if (ruby)
    if (auto segs = constant_path(c)) {
      job.handler = graph::QBare{std::string(segs->back())};
      job.line = line;
    }
  return job;
}

std::vector<ScheduledJob> sidekiq_cron_jobs(std::string_view text, bool yaml) {
  std::vector<ScheduledJob> out;
  if (yaml)
    yaml_jobs(text, out);
  else
    ruby_jobs(text, out);
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
