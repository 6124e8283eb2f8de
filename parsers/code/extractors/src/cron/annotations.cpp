// Scheduled methods: Spring's `@Scheduled(cron = "...")` and NestJS's `@Cron(...)` and
// `@Interval(...)`. The method after the annotation is the target; the nearest class
// declaration before it makes the handler `Attribute{class, method}`.
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;

// The words that may precede `class` on its line without making it prose or another expression.
constexpr std::string_view kModifiers[] = {
    "export",   "public",   "static",    "sealed",     "final", "default", "private", "partial",
    "internal", "abstract", "strictfp",  "protected",  "non-sealed", "open", "data",
};
// Counts rejected candidates too, so one lookup stays bounded in a text where "class " is
// frequent.
constexpr size_t kClassLookback = 64;

// Whether the words from the line start to `at` are all modifiers or annotations, read
// backwards so that a bad word ends the look at once.
bool modifier_prefix(std::string_view text, size_t at) {
  // `public final class A` passes, since both words are modifiers. `// the class A` fails at
  // `the`, and `subclass A` fails because the word ending at the offset is `sub`. Only the
  // declaration's own line is examined.
  size_t i = at;
  while (i > 0) {
    char c = text[i - 1];
    if (c == '\n') return true;
    if (text::is_ascii_space(c)) {
      --i;
      continue;
    }
    size_t end = i;
    while (i > 0 && !text::is_ascii_space(text[i - 1])) --i;
    std::string_view word = text.substr(i, end - i);
    if (!word.starts_with('@') &&
        std::find(std::begin(kModifiers), std::end(kModifiers), word) == std::end(kModifiers))
      return false;
  }
  return true;
}

// The class-declaration index of one text: every "class " offset, and each one's verdict
// worked out once however many annotations look back at it.
struct ClassIndex {
  // `offsets` is ascending and parallel to `passes`; both belong to this one text, so an index
  // cannot be reused for another.
  std::string_view text;
  std::vector<size_t> offsets;
  std::vector<int8_t> passes;  // -1 unknown, 0 rejected, 1 accepted
  bool built = false;

  std::optional<std::string> before(size_t offset) {
    // Built on the first lookup, so a text without any job is not searched for classes.
    if (!built) {
      for (size_t at = find_text(text, "class "); at != std::string_view::npos;
           at = find_text(text, "class ", at + 1))
        offsets.push_back(at);
      passes.assign(offsets.size(), -1);
      built = true;
    }
    // k is the number of offsets before `offset`, so the nearest candidate is k - 1 and the loop
    // walks backwards.
    size_t k = static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) -
                                   offsets.begin());
    for (size_t seen = 0; k > 0 && seen < kClassLookback; ++seen) {
      --k;
      if (passes[k] < 0) passes[k] = modifier_prefix(text, offsets[k]) ? 1 : 0;
      if (passes[k] == 0) continue;
      auto name = ident_prefix(text::trim_start(text.substr(offsets[k] + 6)));
      // An accepted declaration without a usable name ends the lookup; going further back would
      // credit the method to some earlier class.
      if (name.empty() || is_digit(name[0])) return std::nullopt;
      return std::string(name);
    }
    return std::nullopt;
  }
};

// The method after an annotation, remembered for the annotations the last look walked over:
// a run of stacked annotations then costs one walk, not one per annotation.
struct MethodCursor {
  std::string_view text;
  std::vector<size_t> passed;  // annotation starts the last walk stepped over, ascending
  std::optional<std::string> result;

  std::optional<std::string> after(size_t offset) {
    // The position of the first non-space byte after `offset`. If the last walk stepped over an
    // annotation there, a new walk would reach the same method. For `@A @B @C run()`, the look
    // after `@A` records `@B` and `@C`, and the look after `@B` lands on `@C` and reuses the
    // result. A cached none is reused in the same way.
    size_t at = text.size() - text::trim_start(text.substr(offset)).size();
    if (std::binary_search(passed.begin(), passed.end(), at)) return result;
    passed.clear();
    result = next_method_name(text.substr(offset), [&](size_t rel) { passed.push_back(offset + rel); });
    return result;
  }
};

// The schedule-method record once the arguments are read: target and handler.
ScheduledJob method_job(size_t hit, size_t after, std::string schedule, std::string_view source,
                        ClassIndex& classes, RowCounter& rows, MethodCursor& methods) {
  ScheduledJob job{std::nullopt, 0, std::move(schedule), "anon", source};
  auto method = methods.after(after);
  if (!method) return job;
  job.target = *method;
  if (auto cls = classes.before(hit)) {
    job.handler = attribute_qualifier(*method, *cls);
    job.line = rows.at(hit);
  }
  return job;
}

// Past the ")" closing the annotation arguments that start at `i` (double-quoted strings
// only), or the end of the text.
size_t spring_args_end(std::string_view s, size_t i) {
  // Starts at 1 because the opening parenthesis was part of the needle. The result is the index of
  // the closing one itself, so callers add 1 to get past it.
  size_t depth = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
      // An escape at the very end can step beyond the text, hence the clamp.
      i = std::min(i + 1, s.size());
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
    ++i;
  }
  return s.size();
}

}  // namespace

std::optional<std::string> next_method_name(std::string_view text) {
  return next_method_name(text, [](size_t) {});
}

// Steps over annotations, then takes the identifier before the first parenthesis. In `public void
// run() {` that parenthesis is at 15 and the walk back gives 12 to 15, `run`.
std::optional<std::string> next_method_name(std::string_view text,
                                            const std::function<void(size_t)>& on_annotation) {
  std::string_view t = text;
  for (;;) {
    t = text::trim_start(t);
    if (t.empty()) return std::nullopt;
    if (t[0] == '@') {
      // Reported relative to `text`, not to the shrinking rest; MethodCursor adds its own offset
      // to get a position in the whole file.
      on_annotation(static_cast<size_t>(t.data() - text.data()));
      size_t i = 1;
      while (i < t.size() && (is_ident_byte(t[i]) || t[i] == '.')) ++i;
      if (i == 1) return std::nullopt;
      if (i < t.size() && t[i] == '(') {
        // The arguments are read as a unit so that their parentheses are not taken for the
        // method's. If they cannot be read, no method is guessed.
        auto args = split_call_args(t, t.size(), i + 1, ')');
        if (!args) return std::nullopt;
        i = args->end;
      }
      t = t.substr(i);
      continue;
    }
    if (t[0] == '(' || t.size() == 1) return std::nullopt;
    size_t open = t.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    // Steps back over bytes that cannot be in a name, so `run ()` still gives `run`.
    size_t end = open;
    while (end > 0 && !is_ident_byte(t[end - 1])) --end;
    size_t start = end;
    while (start > 0 && is_ident_byte(t[start - 1])) --start;
    if (start == end) return std::nullopt;
    return std::string(t.substr(start, end - start));
  }
}

// Builds a fresh index for each call; the job scans below share one across their annotations
// instead.
std::optional<std::string> enclosing_class_name(std::string_view text, size_t offset) {
  ClassIndex index{text, {}, {}};
  return index.before(offset);
}

// For `@Scheduled(cron = "0 0 * * * *")` it finds `cron`, the equals sign after it and then the
// first string literal. Annotations without a cron argument, such as `fixedRate = 5000`, give no
// job.
std::vector<ScheduledJob> spring_scheduled_jobs(std::string_view text,
                                                code_guard::CodeGuard& guard) {
  std::vector<ScheduledJob> out;
  constexpr std::string_view kNeedle = "@Scheduled(";
  ClassIndex classes{text, {}, {}};
  RowCounter rows{text};
  MethodCursor methods{text, {}, {}};
  // The loop advances in its body because the steps differ: a hit the guard refuses is passed by
  // the needle's length, a read one by its whole argument list.
  for (size_t at = find_text(text, kNeedle); at != std::string_view::npos;) {
    if (!code_guard::admits(guard, at)) {
      at = find_text(text, kNeedle, at + kNeedle.size());
      continue;
    }
    size_t open = at + kNeedle.size();
    size_t close = spring_args_end(text, open);
    std::string_view args = text.substr(open, close - open);
    size_t cron = args.find("cron");
    size_t eq = cron == std::string_view::npos ? cron : args.find('=', cron);
    auto lit = eq == std::string_view::npos ? std::nullopt
                                            : first_string_literal(args.substr(eq + 1));
    if (lit && is_cron_expression(*lit)) {
      // With unclosed arguments `close` is the text size, and one more would make the later substr
      // throw.
      size_t after = std::min(close + 1, text.size());
      out.push_back(method_job(at, after, std::move(*lit), "scheduled_annot", classes, rows, methods));
    }
    if (close >= text.size()) break;
    at = find_text(text, kNeedle, close + 1);
  }
  return out;
}

std::vector<ScheduledJob> nestjs_schedule_jobs(std::string_view text) {
  struct Hit {
    size_t at;
    bool cron;
  };
  std::vector<Hit> hits;
  for (size_t at = find_text(text, "@Cron("); at != std::string_view::npos; at = find_text(text, "@Cron(", at + 6))
    hits.push_back({at, true});
  for (size_t at = find_text(text, "@Interval("); at != std::string_view::npos;
       at = find_text(text, "@Interval(", at + 10))
    hits.push_back({at, false});
  // The two searches each give ascending hits; sorting them together returns the jobs in text
  // order and lets stacked annotations share a method walk.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
  std::vector<ScheduledJob> out;
  ClassIndex classes{text, {}, {}};
  RowCounter rows{text};
  MethodCursor methods{text, {}, {}};
  for (const auto& h : hits) {
    size_t line_start = rows.line_start(h.at);
    auto before = trim(text.substr(line_start, h.at - line_start));
    // A hit counts only at the start of its line or after another annotation there. `// @Cron(`
    // fails the first test, and `@A() // @Cron(` fails on the comment mark.
    if (!before.empty() && (!before.starts_with('@') || before.find("//") != std::string_view::npos ||
                            before.find("/*") != std::string_view::npos))
      continue;
    // 6 and 10 are the lengths of `@Cron(` and `@Interval(`.
    size_t open = h.at + (h.cron ? 6 : 10);
    auto call = split_call_args(text, text.size(), open, ')');
    if (!call) continue;
    const auto& a = call->args;
    std::optional<std::string> schedule;
    if (h.cron) {
      if (a.empty()) continue;
      // A string literal is normalized; `CronExpression.EVERY_HOUR` is kept as that symbolic text.
      // Any other argument, such as a variable, leaves the schedule unset and the hit is skipped.
      if (auto q = unquote_literal(a[0])) {
        schedule = normalize_schedule(*q);
      } else if (auto segs = dotted_path(a[0]); segs && segs->size() == 2 &&
                                                 (*segs)[0] == "CronExpression") {
        schedule = fmt::format("CronExpression.{}", (*segs)[1]);
      }
    } else {
      std::string_view interval;
      // Accepts `@Interval(5000)` and the named form `@Interval('sync', 5000)`.
      if (a.size() == 1)
        interval = a[0];
      else if (a.size() == 2 && unquote_literal(a[0]))
        interval = a[1];
      else
        continue;
      // Digit separators are removed, so `10_000` becomes `@every 10000ms`. The first byte must be
      // a digit and the rest digits or underscores, so constants and expressions give no job.
      std::string digits;
      for (char c : interval)
        if (c != '_') digits += c;
      if (!interval.empty() && is_digit(interval[0]) && !digits.empty() &&
          std::all_of(digits.begin(), digits.end(), is_digit))
        schedule = fmt::format("@every {}ms", digits);
    }
    if (!schedule) continue;
    out.push_back(method_job(h.at, call->end, std::move(*schedule), "nestjs", classes, rows, methods));
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
