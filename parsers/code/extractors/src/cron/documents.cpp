// Schedule documents read as lines: "cron:" keys of workflow files under .github/workflows/
// and Kubernetes CronJob documents (schedule plus the container's command or image).
#include <fmt/format.h>

#include <algorithm>

#include "cron/cron_text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::cron {
namespace {

using text::trim;

// Each line without its line feed and a carriage return before it.
template <class F>
void for_each_line(std::string_view s, F&& f) {
  // Empty text gives no call, and a final line feed gives no extra empty line. The callback cannot
  // stop the walk.
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view line = s.substr(at, end - at);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
}

// Strips runs of either quote from both ends without pairing them, so even `"'a` becomes a.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

std::string_view after_last_slash(std::string_view s) {
  size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// "cronjob" in any letter case, found from its rarest letter: memchr over "j" and "J".
bool contains_cronjob_any_case(std::string_view s) {
  for (char j : {'j', 'J'}) {
    // The "j" is byte 4 of the word, so starting at 4 keeps at - 4 from going below zero, and at +
    // 3 <= size leaves room for "job". In "kind: CronJob" the J is at 10 and the compared slice
    // starts at 6.
    for (size_t at = s.find(j, 4); at != std::string_view::npos; at = s.find(j, at + 1))
      if (at + 3 <= s.size() && text::iequals(s.substr(at - 4, 7), "cronjob")) return true;
  }
  return false;
}

// The kind of one document: its first "kind:" line that is no list item.
std::optional<std::string_view> document_kind(std::string_view doc) {
  std::optional<std::string_view> kind;
  bool done = false;
  for_each_line(doc, [&](std::string_view raw) {
    // The line walker has no early exit, so this flag makes the remaining lines do nothing once a
    // kind is found.
    if (done) return;
    auto line = trim(raw);
    // Indentation is already trimmed, so the first matching line counts at whatever depth it
    // stands.
    if (line.size() < 5 || line.starts_with('-') || !line.starts_with("kind:")) return;
    kind = strip_quotes(trim(line.substr(5)));
    done = true;
  });
  return kind;
}

// Reads a document line by line without tracking nesting. When a key repeats, the last usable
// value wins; a document with no valid schedule gives no job.
std::optional<ScheduledJob> cronjob_record(std::string_view doc) {
  std::optional<std::string> schedule, image, command;
  for_each_line(doc, [&](std::string_view raw) {
    auto line = trim(raw);
    if (line.size() < 2) return;
    // A container's first key may share its line with the list dash, as in "- image: x", and must
    // read like the others.
    if (line.starts_with("- ")) line.remove_prefix(2);
    if (line.starts_with("schedule:")) {
      auto v = yaml_scalar(line.substr(9));
      // A value that is no cron expression leaves an earlier valid schedule in place.
      if (v && is_cron_expression(*v)) schedule = std::move(*v);
    } else if (line.starts_with("image:")) {
      if (auto v = yaml_scalar(line.substr(6))) {
        std::string_view name = *v;
        // The tag is cut before the path: "team/backup:1.2" becomes "team/backup", then "backup".
        image = std::string(after_last_slash(name.substr(0, name.find(':'))));
      }
    } else if (line.starts_with("command:")) {
      if (auto head = k8s_command_head(line.substr(8)))
        command = std::string(after_last_slash(strip_quotes(trim(*head))));
    }
  });
  if (!schedule) return std::nullopt;
  // The command names the job better than the image, so the image is used only when no command was
  // read.
  std::string target = command ? *command : image ? *image : "anon";
  return ScheduledJob{std::nullopt, 0, std::move(*schedule), std::move(target), "k8s_cronjob"};
}

}  // namespace

// Only .yml and .yaml files below the workflows directory are read. Each job takes the file's base
// name as its target, so ".github/workflows/nightly.yml" gives "nightly" for every cron line in
// it.
std::vector<ScheduledJob> workflow_jobs(std::string_view text, std::string_view path) {
  std::string p(path);
  // Backslashes become slashes first, so that Windows paths pass the directory test below.
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string_view sp = p;
  std::vector<ScheduledJob> out;
  if (sp.find(".github/workflows/") == std::string_view::npos) return out;
  size_t cut = sp.ends_with(".yml") ? 4 : sp.ends_with(".yaml") ? 5 : 0;
  if (cut == 0) return out;
  std::string_view base = after_last_slash(sp);
  base.remove_suffix(std::min(cut, base.size()));
  std::string name(base);
  for_each_line(text, [&](std::string_view raw) {
    auto line = trim(raw);
    std::string_view value;
    if (line.starts_with("- cron:"))
      value = line.substr(7);
    else if (line.starts_with("cron:"))
      value = line.substr(5);
    else
      return;
    auto v = yaml_scalar(value);
    if (!v || !is_cron_expression(*v)) return;
    out.push_back({std::nullopt, 0, std::move(*v), name, "github_actions"});
  });
  return out;
}

std::vector<ScheduledJob> k8s_cronjob_jobs(std::string_view text,
                                           std::vector<std::string>& lines) {
  std::vector<ScheduledJob> out;
  // A cheap test that spares other texts the splitting. It ignores letter case, whereas the kind
  // test below wants exactly "CronJob".
  if (text.size() < 7 || !contains_cronjob_any_case(text)) return out;
  uint64_t docs = 0, cronjobs = 0;
  for (size_t at = 0; at <= text.size();) {
    // In "a: 1\n---\nb: 2" the separator is at 4, so the first document is "a: 1" and the second
    // starts at 5 with its dashes. Those dashes match none of the keys read, so they may stay.
    size_t sep = find_text(text, "\n---", at);
    size_t end = sep == std::string_view::npos ? text.size() : sep;
    std::string_view doc = text.substr(at, end - at);
    while (doc.starts_with('\n')) doc.remove_prefix(1);
    if (!doc.empty()) {
      ++docs;
      if (document_kind(doc) == std::optional<std::string_view>("CronJob")) {
        // Counted before the schedule is checked, so the report's jobs figure is the number of
        // CronJob documents and may exceed the records returned.
        ++cronjobs;
        if (auto job = cronjob_record(doc)) out.push_back(std::move(*job));
      }
    }
    if (sep == std::string_view::npos) break;
    at = sep + 1;  // the dashes open the next document
  }
  if (cronjobs > 0) lines.push_back(fmt::format("[cron] k8s docs={} jobs={}", docs, cronjobs));
  return out;
}

}  // namespace vesk::parsers::code::extractors::cron
