// lcov tracefiles: one pass over the lines, files and lines held in ordered maps that give
// the output order directly.
#include "vesk/snapshots/lcov.hpp"

#include <algorithm>
#include <map>

#include "snap_text.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::snapshots::lcov {

namespace fs = std::filesystem;

namespace {

using LineHits = std::map<uint32_t, uint32_t>;

uint32_t saturating_add(uint32_t a, uint64_t b) {
  const uint64_t s = uint64_t(a) + b;
  return s > UINT32_MAX ? UINT32_MAX : uint32_t(s);
}

std::string slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// DA:<line>,<hits>[,<checksum>]
void line_record(std::string_view rest, LineHits& lines) {
  const size_t c1 = rest.find(',');
  auto line = detail::parse_u32(vesk::text::trim(rest.substr(0, c1)));
  if (!line || *line == 0 || c1 == std::string_view::npos) return;
  const size_t c2 = rest.find(',', c1 + 1);
  const std::string_view hits_text = vesk::text::trim(rest.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1));
  if (hits_text.empty()) return;
  uint64_t hits = 0;
  for (char c : hits_text) {
    if (c < '0' || c > '9') return;
    if (hits < UINT32_MAX) hits = hits * 10 + uint64_t(c - '0');
  }
  uint32_t& slot = lines[*line];
  slot = saturating_add(slot, hits);
}

std::optional<std::string> match_prefix(std::string_view n, std::span<const std::string> prefixes) {
  for (const auto& p : prefixes)
    if (n.starts_with(p)) return std::string(n.substr(p.size()));
  return std::nullopt;
}

}  // namespace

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
  if (n.starts_with('/') || (n.size() > 1 && n[1] == ':')) {
    if (auto rel = match_prefix(n, prefixes)) return rel;
    std::error_code ec;
    const fs::path canon = fs::canonical(fs::path(std::string(sf)), ec);
    if (ec) return std::nullopt;
    return match_prefix(slashed(vesk::text::lossy_utf8(canon.string())), prefixes);
  }
  std::string_view r = n;
  while (r.starts_with("./")) r.remove_prefix(2);
  if (r.empty() || r.starts_with("../")) return std::nullopt;
  return std::string(r);
}

std::vector<LcovFileRecord> read_lcov(std::string_view text, const fs::path& repo) {
  std::map<std::string, LineHits> files;
  LineHits* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view t = vesk::text::trim(text.substr(start, end - start));
    start = end + 1;
    if (t.size() >= 3 && t.starts_with("SF:")) {
      current = &files[std::string(vesk::text::trim(t.substr(3)))];
    } else if (t == "end_of_record") {
      current = nullptr;
    } else if (current && t.starts_with("DA:")) {
      line_record(t.substr(3), *current);
    }
  }
  std::vector<LcovFileRecord> rows;
  if (files.empty()) return rows;
  const std::vector<std::string> prefixes = repo_prefixes(repo);
  rows.reserve(files.size());
  for (auto& [sf, lines] : files) {
    LcovFileRecord r{sf, repo_relative(sf, prefixes), {}};
    r.lines.reserve(lines.size());
    for (const auto& [l, h] : lines) r.lines.push_back({l, h});
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<LcovFileRecord> merge_lcov(std::span<const LcovFileRecord> rows) {
  struct Merged {
    std::optional<std::string> rel;
    LineHits lines;
  };
  std::map<std::string, Merged> by_sf;
  for (const auto& r : rows) {
    Merged& m = by_sf[r.sf];
    if (!m.rel) m.rel = r.rel;
    for (const auto& [l, h] : r.lines) {
      uint32_t& slot = m.lines[l];
      slot = saturating_add(slot, h);
    }
  }
  std::vector<LcovFileRecord> out;
  out.reserve(by_sf.size());
  for (auto& [sf, m] : by_sf) {
    LcovFileRecord r{sf, std::move(m.rel), {}};
    for (const auto& [l, h] : m.lines) r.lines.push_back({l, h});
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vesk::snapshots::lcov
