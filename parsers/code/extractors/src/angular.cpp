// Angular decorated classes (@Component, @Injectable, @Directive, @Pipe) and guard classes as
// role nodes under their module. Bytes only; comments are read like code.
//
// A decorator whose arguments never close makes every later occurrence scan to the end of the
// text. After the first such one, later occurrences are answered from a few forward passes
// (tracks) that record, per depth, where a ')' stands: an occurrence that a track reaches in
// code at depth D closes at the track's first ')' at depth D after it. The lines after a
// decorator are read once each: what a run of skippable lines leads to is remembered.
#include <algorithm>
#include <climits>
#include <set>
#include <unordered_map>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/components.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::angular {
namespace {

struct Row {
  std::string_view needle;
  graph::NodeKind kind;
};
constexpr Row kDecorators[] = {{"@Component(", graph::NodeKind::COMPONENT},
                               {"@Injectable(", graph::NodeKind::SERVICE},
                               {"@Directive(", graph::NodeKind::DIRECTIVE},
                               {"@Pipe(", graph::NodeKind::PIPE}};
constexpr size_t kMaxTracks = 8;

bool quote(char c) { return c == '"' || c == '\'' || c == '`'; }
bool opener(char c) { return c == '(' || c == '[' || c == '{'; }

// Past the quote closing the one at `i`, or npos when it never closes.
size_t skip_quote(std::string_view s, size_t i) {
  char q = s[i];
  size_t j = i + 1;
  while (j < s.size() && s[j] != q) j += s[j] == '\\' ? 2 : 1;
  return j < s.size() ? j + 1 : std::string_view::npos;
}

// Offset of the ')' closing a decorator whose arguments start at `i`, or none.
std::optional<size_t> closing_paren(std::string_view s, size_t i) {
  long depth = 1;
  while (i < s.size()) {
    char c = s[i];
    if (quote(c)) {
      size_t j = skip_quote(s, i);
      if (j == std::string_view::npos) return std::nullopt;
      i = j;
      continue;
    }
    if (opener(c)) ++depth;
    else if (c == ')') {
      if (depth == 1) return i;
      --depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    ++i;
  }
  return std::nullopt;
}

struct Track {
  std::vector<std::pair<size_t, long>> code_at;  // argument starts met in code, with the depth
  std::unordered_map<long, std::vector<size_t>> closers;  // ')' offsets by the depth before them

  // The close of an occurrence whose arguments start at `e`: none when the track does not meet
  // `e` in code; an inner none when it never closes.
  std::optional<std::optional<size_t>> close_for(size_t e) const {
    auto it = std::lower_bound(code_at.begin(), code_at.end(), std::pair{e, LONG_MIN});
    if (it == code_at.end() || it->first != e) return std::nullopt;
    auto c = closers.find(it->second);
    if (c == closers.end()) return std::optional<size_t>{};
    auto q = std::lower_bound(c->second.begin(), c->second.end(), e);
    if (q == c->second.end()) return std::optional<size_t>{};
    return std::optional<size_t>{*q};
  }
};

Track make_track(std::string_view s, size_t start, const std::vector<size_t>& starts) {
  Track t;
  size_t k = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), start) - starts.begin());
  long depth = 1;
  size_t i = start;
  while (i < s.size()) {
    while (k < starts.size() && starts[k] < i) ++k;
    if (k < starts.size() && starts[k] == i) t.code_at.emplace_back(i, depth);
    char c = s[i];
    if (quote(c)) {
      i = skip_quote(s, i);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (opener(c)) ++depth;
    else if (c == ')') t.closers[depth--].push_back(i);
    else if (c == ']' || c == '}') --depth;
    ++i;
  }
  return t;
}

struct Lines {
  std::string_view text;
  std::vector<size_t> starts;
  // Per line: what reading from it yields (-1 unknown, 0 nothing, 1 a name in `names`).
  std::vector<int8_t> memo;
  std::vector<std::string_view> names;

  explicit Lines(std::string_view s) : text(s) {
    starts.push_back(0);
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == '\n' && i + 1 < s.size()) starts.push_back(i + 1);
    memo.assign(starts.size(), -1);
    names.resize(starts.size());
  }
  std::string_view line(size_t k) const {
    size_t a = starts[k];
    size_t b = k + 1 < starts.size() ? starts[k + 1] - 1 : text.size();
    std::string_view l = text.substr(a, b - a);
    if (l.ends_with('\n')) l.remove_suffix(1);
    if (l.ends_with('\r')) l.remove_suffix(1);
    return l;
  }
  size_t line_of(size_t offset) const {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
  }
};

enum class Verdict : uint8_t { Skip, Name, Stop };

Verdict judge(std::string_view line, bool last, std::optional<std::string_view>& name) {
  std::string_view c = vesk::text::trim_start(line);
  if (c.empty() || c.starts_with("//") || c.starts_with("/*") || c.front() == ')' || c.front() == '*')
    return last ? Verdict::Stop : Verdict::Skip;
  if ((name = class_name_of(c))) return Verdict::Name;
  if (c.front() == '@' && !last) return Verdict::Skip;
  return Verdict::Stop;
}

// The class that the lines from `k` on lead to.
std::optional<std::string_view> read_from(Lines& ls, size_t k) {
  size_t first = k;
  std::optional<std::string_view> found;
  while (k < ls.starts.size()) {
    if (ls.memo[k] >= 0) {
      if (ls.memo[k] == 1) found = ls.names[k];
      break;
    }
    Verdict v = judge(ls.line(k), k + 1 == ls.starts.size(), found);
    if (v == Verdict::Skip) { ++k; continue; }
    if (v == Verdict::Stop) found.reset();
    break;
  }
  for (size_t j = first; j < k && j < ls.starts.size(); ++j) {
    ls.memo[j] = found ? 1 : 0;
    if (found) ls.names[j] = *found;
  }
  return found;
}

// The class after a decorator's closing ')': the rest of its line first, then whole lines.
std::optional<std::string_view> class_after(Lines& ls, size_t close) {
  size_t k = ls.line_of(close);
  std::string_view rest = ls.line(k);
  rest = rest.substr(std::min(rest.size(), close + 1 - ls.starts[k]));
  std::optional<std::string_view> name;
  bool last = k + 1 == ls.starts.size();
  Verdict v = judge(rest, last, name);
  if (v == Verdict::Name) return name;
  if (v == Verdict::Stop) return std::nullopt;
  return read_from(ls, k + 1);
}

}  // namespace

std::optional<std::string_view> class_name_of(std::string_view text) {
  for (std::string_view word : {"export ", "default ", "abstract "})
    while (text.starts_with(word)) text.remove_prefix(word.size());
  if (text.size() <= 5 || !text.starts_with("class ")) return std::nullopt;
  auto name = react::leading_identifier(text.substr(6));
  return name;
}

void dedup_decorators(std::vector<DecoratorHit>& hits) {
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
}

// A guard class's name ends in "Guard".
constexpr std::string_view kGuard = "Guard";

std::vector<std::string_view> presence_needles() {
  std::vector<std::string_view> out;
  for (const auto& row : kDecorators) out.push_back(row.needle);
  out.push_back(kGuard);
  return out;
}

ComponentNodes extract(std::string_view source, std::string_view module_qname, graph::NodeId module_id,
                       graph::RepoId repo_id, const NeedlePresence* needles) {
  bool rows[std::size(kDecorators)];
  const bool guards = holds(needles, source, kGuard);
  bool any = guards;
  for (size_t r = 0; r < std::size(kDecorators); ++r) any |= rows[r] = holds(needles, source, kDecorators[r].needle);
  if (!any) return {};
  std::vector<DecoratorHit> hits;
  Lines lines(source);
  for (const auto& row : kDecorators) {
    if (!rows[&row - kDecorators]) continue;
    std::vector<size_t> occurrences, starts;
    for (size_t at = source.find(row.needle); at != std::string_view::npos; at = source.find(row.needle, at + 1)) {
      occurrences.push_back(at);
      starts.push_back(at + row.needle.size());
    }
    std::vector<Track> tracks;
    bool unclosed_seen = false;
    size_t cursor = 0;
    for (size_t k = 0; k < occurrences.size(); ++k) {
      if (occurrences[k] < cursor) continue;
      size_t e = starts[k];
      std::optional<size_t> close;
      bool known = false;
      if (unclosed_seen) {
        for (const auto& t : tracks)
          if (auto c = t.close_for(e)) {
            close = *c;
            known = true;
            break;
          }
        if (!known && tracks.size() < kMaxTracks) {
          tracks.push_back(make_track(source, e, starts));
          close = *tracks.back().close_for(e);
          known = true;
        }
      }
      if (!known) close = closing_paren(source, e);
      if (!close) {
        unclosed_seen = true;
        cursor = occurrences[k] + 1;
        continue;
      }
      if (auto name = class_after(lines, *close)) hits.push_back({std::string(*name), row.kind});
      cursor = *close + 1;
    }
  }
  std::set<std::string, std::less<>> carried;
  for (const auto& h : hits) carried.insert(h.name);
  for (size_t k = 0; guards && k < lines.starts.size(); ++k) {
    auto name = class_name_of(vesk::text::trim_start(lines.line(k)));
    if (!name || name->size() < 5 || !name->ends_with("Guard")) continue;
    if (carried.emplace(*name).second) hits.push_back({std::string(*name), graph::NodeKind::GUARD});
  }
  std::sort(hits.begin(), hits.end(), [](const DecoratorHit& a, const DecoratorHit& b) {
    return a.name != b.name ? a.name < b.name : a.kind < b.kind;
  });
  dedup_decorators(hits);
  ComponentNodes out;
  for (const auto& h : hits) emit_component(out, h.name, h.kind, module_qname, module_id, repo_id);
  return out;
}

}  // namespace vesk::parsers::code::extractors::angular
