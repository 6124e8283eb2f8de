// lcov tracefiles: one pass over the lines. A file's line records are appended as they come
// and put in line order once at the end (tracefiles list them ascending, so that is a check),
// repeated lines adding up.
#include "vesk/snapshots/lcov.hpp"

#include <algorithm>
#include <map>

#include "snap_text.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::snapshots::lcov {

namespace fs = std::filesystem;

namespace {

using Pair = std::array<uint32_t, 2>;
using Lines = std::vector<Pair>;

// The sum is taken in 64 bits and then clamped, so 4294967295 + 1 stays 4294967295 instead of
// wrapping to 0. Callers here pass 32-bit counts for b, which keeps the 64-bit sum itself from
// overflowing.
uint32_t saturating_add(uint32_t a, uint64_t b) {
  const uint64_t s = uint64_t(a) + b;
  return s > UINT32_MAX ? UINT32_MAX : uint32_t(s);
}

// Strictly ascending: two equal neighbours also count as unsettled, so a repeated line sends the
// list through the full settle. Empty and one-entry lists are settled.
bool settled(const Lines& lines) {
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i - 1][0] >= lines[i][0]) return false;
  return true;
}

// Ascending by line with each line once, hits of a repeated line added.
void settle(Lines& lines) {
  if (settled(lines)) return;
  std::stable_sort(lines.begin(), lines.end(), [](const Pair& a, const Pair& b) { return a[0] < b[0]; });
  // Compacts in place. out counts the entries kept and never passes i, so a write cannot hit an
  // entry still to be read. Records {3,1} {5,2} {3,4} sort to 3, 3, 5 and end as {3,5} {5,2}.
  size_t out = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (out > 0 && lines[out - 1][0] == lines[i][0]) {
      lines[out - 1][1] = saturating_add(lines[out - 1][1], lines[i][1]);
    } else {
      lines[out++] = lines[i];
    }
  }
  lines.resize(out);
}

// Two settled lists as one, hits of a line in both added.
Lines merge_settled(const Lines& a, const Lines& b) {
  Lines out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The end-of-list tests come first, so a[i] and b[j] are compared only while both exist. Both
    // inputs must be settled, or equal lines would pass each other and the result would hold a
    // line twice.
    if (j == b.size() || (i < a.size() && a[i][0] < b[j][0])) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j][0] < a[i][0]) {
      out.push_back(b[j++]);
    } else {
      out.push_back({a[i][0], saturating_add(a[i][1], b[j][1])});
      ++i, ++j;
    }
  }
  return out;
}

std::string slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// DA:<line>,<hits>[,<checksum>]
void line_record_slow(std::string_view rest, Lines& lines) {
  const size_t c1 = rest.find(',');
  if (c1 == std::string_view::npos) return;
  auto line = detail::parse_u32(detail::trim_text(rest.substr(0, c1)));
  if (!line || *line == 0) return;
  const size_t c2 = rest.find(',', c1 + 1);
  // Without a second comma c2 is npos, which substr takes as "to the end". For "12,5,abc" c1 is 2
  // and c2 is 4, so the length is 1 and the hits text is "5".
  const std::string_view hits_text = detail::trim_text(rest.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1));
  if (hits_text.empty()) return;
  uint64_t hits = 0;
  for (char c : hits_text) {
    if (c < '0' || c > '9') return;
    // Growth stops once the value reaches UINT32_MAX, so a digit string of any length cannot
    // overflow 64 bits. The later characters are still checked, and a non-digit drops the whole
    // record.
    if (hits < UINT32_MAX) hits = hits * 10 + uint64_t(c - '0');
  }
  lines.push_back({*line, hits > UINT32_MAX ? UINT32_MAX : uint32_t(hits)});
}

// The common form, digits straight up to each comma, read in one pass; anything else (blanks,
// a sign, a long number) takes the general reading above.
void line_record(std::string_view rest, Lines& lines) {
  size_t i = 0;
  uint64_t line = 0;
  while (i < rest.size() && i < 10 && rest[i] >= '0' && rest[i] <= '9') line = line * 10 + uint64_t(rest[i++] - '0');
  if (i == 0 || i >= rest.size() || rest[i] != ',' || line == 0 || line > UINT32_MAX) return line_record_slow(rest, lines);
  const size_t h0 = ++i;
  uint64_t hits = 0;
  while (i < rest.size() && i - h0 < 10 && rest[i] >= '0' && rest[i] <= '9') hits = hits * 10 + uint64_t(rest[i++] - '0');
  if (i == h0 || (i < rest.size() && rest[i] != ',')) return line_record_slow(rest, lines);
  // Ten digits can still exceed 32 bits: 9999999999 hits are stored as 4294967295, the same clamp
  // the slow reading applies.
  lines.push_back({uint32_t(line), hits > UINT32_MAX ? UINT32_MAX : uint32_t(hits)});
}

// The first matching prefix wins, so the order of the list matters. Each prefix must end in '/',
// or "/work/app" would also match "/work/app2/x.c".
std::optional<std::string> match_prefix(std::string_view n, std::span<const std::string> prefixes) {
  for (const auto& p : prefixes)
    if (n.starts_with(p)) return std::string(n.substr(p.size()));
  return std::nullopt;
}

}  // namespace

// Gives the resolved path first and then the path as passed, so a tracefile written through a
// symbolic link can match too. If the repository cannot be resolved, only the passed form is used.
std::vector<std::string> repo_prefixes(const fs::path& repo) {
  std::vector<std::string> out;
  auto add = [&](const fs::path& p) {
    std::string s = slashed(vesk::text::lossy_utf8(p.string()));
    if (!s.ends_with('/')) s += '/';
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  std::error_code ec;
  const fs::path canon = fs::canonical(repo, ec);
  if (!ec) add(canon);
  add(repo);
  return out;
}

std::optional<std::string> repo_relative(std::string_view sf, std::span<const std::string> prefixes) {
  const std::string n = slashed(std::string(sf));
  // A leading slash or a colon in second place ("C:/x") marks an absolute path. The text is
  // compared first; the file system is asked only when no prefix matches, and then a path that
  // cannot be resolved gives none.
  if (n.starts_with('/') || (n.size() > 1 && n[1] == ':')) {
    if (auto rel = match_prefix(n, prefixes)) return rel;
    std::error_code ec;
    const fs::path canon = fs::canonical(fs::path(std::string(sf)), ec);
    if (ec) return std::nullopt;
    return match_prefix(slashed(vesk::text::lossy_utf8(canon.string())), prefixes);
  }
  // r is a view into n, so the result is copied out. "././src/a.c" becomes "src/a.c", while "../x"
  // lies outside the repository and gives none.
  std::string_view r = n;
  while (r.starts_with("./")) r.remove_prefix(2);
  if (r.empty() || r.starts_with("../")) return std::nullopt;
  return std::string(r);
}

std::vector<LcovFileRecord> read_lcov(std::string_view text, const fs::path& repo) {
  // Map nodes do not move on insertion, so current stays valid while files are added. std::less<>
  // lets find take a view without building a string.
  std::map<std::string, Lines, std::less<>> files;
  Lines* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view t = detail::trim_text(text.substr(start, end - start));
    start = end + 1;
    if (t.size() >= 3 && t[0] == 'D' && t[1] == 'A' && t[2] == ':') {
      if (current) line_record(t.substr(3), *current);
    } else if (t.size() >= 3 && t.starts_with("SF:")) {
      const std::string_view sf = detail::trim_text(t.substr(3));
      auto it = files.find(sf);
      // A source file named again later continues its earlier list; settle then adds up the hits
      // of lines seen in both sections.
      if (it == files.end()) it = files.emplace(std::string(sf), Lines{}).first;
      current = &it->second;
    } else if (t == "end_of_record") {
      current = nullptr;
    }
  }
  std::vector<LcovFileRecord> rows;
  if (files.empty()) return rows;
  const std::vector<std::string> prefixes = repo_prefixes(repo);
  rows.reserve(files.size());
  for (auto& [sf, lines] : files) {
    settle(lines);
    rows.push_back(LcovFileRecord{sf, repo_relative(sf, prefixes), std::move(lines)});
  }
  return rows;
}

// Rows come from read_lcov, their lines settled; a row built by hand is settled here first.
std::vector<LcovFileRecord> merge_lcov(std::span<const LcovFileRecord> rows) {
  // Keys and pointers refer into rows, which must stay alive and unchanged until the merge is
  // done. The map also puts the result in order of sf.
  std::map<std::string_view, std::vector<const LcovFileRecord*>> by_sf;
  for (const auto& r : rows) by_sf[r.sf].push_back(&r);
  std::vector<LcovFileRecord> out;
  out.reserve(by_sf.size());
  for (const auto& [sf, group] : by_sf) {
    LcovFileRecord m{std::string(sf), std::nullopt, {}};
    for (const LcovFileRecord* r : group)
      if (!m.rel) m.rel = r->rel;
    // Merged pairwise, level by level: many tracefiles of one file (test shards) cost
    // n log k, not n k.
    std::vector<Lines> parts;
    parts.reserve(group.size());
    for (const LcovFileRecord* r : group) {
      parts.push_back(r->lines);
      settle(parts.back());
    }
    // Five lists shrink to 3, 2 and then 1, the odd one being carried over unmerged. A group has
    // at least one row, so front() below exists.
    while (parts.size() > 1) {
      std::vector<Lines> next;
      next.reserve(parts.size() / 2 + 1);
      for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(merge_settled(parts[i], parts[i + 1]));
      if (parts.size() % 2) next.push_back(std::move(parts.back()));
      parts = std::move(next);
    }
    m.lines = std::move(parts.front());
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace vesk::snapshots::lcov
