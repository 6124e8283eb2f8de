// Blame runs: the most-changed regular files at the head, one porcelain blame each, folded
// into runs of consecutive lines with one committer time.
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/code_domain/walk.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/snapshots/history.hpp"
#include "snap_text.hpp"

namespace vesk::snapshots::history {

namespace cs = code_domain::snapshots;
using cs::BlameRun;

// An entry reads "100644 blob <id>    1234\tsrc/a.ts", ended by a NUL. The first tab ends the
// fields, so the path may itself hold tabs and spaces. Entries of another shape are skipped
// without an error.
std::vector<TreeFile> tree_file_entries(std::string_view out) {
  std::vector<TreeFile> files;
  size_t start = 0;
  while (start <= out.size()) {
    size_t z = out.find('\0', start);
    if (z == std::string_view::npos) z = out.size();
    const std::string_view tok = out.substr(start, z - start);
    start = z + 1;
    if (tok.empty()) continue;
    const size_t tab = tok.find('\t');
    if (tab == std::string_view::npos) continue;
    const size_t sp = tok.find(' ');
    if (sp == std::string_view::npos || sp > tab) continue;
    const std::string_view mode = tok.substr(0, sp);
    // Plain and executable files pass; symbolic links (120000) and submodules (160000) do not.
    if (mode != "100644" && mode != "100755") continue;
    size_t tend = tok.find(' ', sp + 1);
    if (tend == std::string_view::npos || tend > tab) tend = tab;
    if (tok.substr(sp + 1, tend - sp - 1) != "blob") continue;
    // "-l" puts the size, padded with spaces, between the id and the tab.
    std::optional<uint64_t> size;
    const size_t id_end = tok.find(' ', tend + 1);
    // Without "-l" the next space, if any, lies in the path beyond the tab, and the size stays
    // empty.
    if (id_end != std::string_view::npos && id_end < tab) {
      const std::string text(vesk::text::trim(tok.substr(id_end, tab - id_end)));
      if (auto n = detail::parse_i64(text); n && *n >= 0) size = uint64_t(*n);
    }
    files.push_back({vesk::text::lossy_utf8(tok.substr(tab + 1)), size});
  }
  return files;
}

std::vector<std::string> tree_files(std::string_view out) {
  std::vector<std::string> paths;
  for (auto& f : tree_file_entries(out)) paths.push_back(std::move(f.path));
  return paths;
}

// Git prints a commit's details just once, at its first line group, so times are gathered by
// commit id and joined to the lines after the whole output is read. Ids are held as views into
// `out`.
Result<std::vector<BlameRun>> parse_blame(std::string_view out, const std::set<std::string>& cut) {
  std::vector<std::pair<int64_t, std::string_view>> lines;
  std::unordered_map<std::string_view, int64_t> times;
  std::string_view current;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    const std::string_view line = out.substr(start, end - start);
    start = end + 1;
    // Source lines come after a tab; skipping them first keeps file content from being read as a
    // header or a time.
    if (line.empty() || line.front() == '\t') continue;
    if (line.starts_with("committer-time ")) {
      const std::string_view rest = line.substr(15);
      const std::string text = vesk::text::lossy_utf8(rest);
      auto t = detail::parse_i64(vesk::text::trim(text));
      if (!t) return std::unexpected("blame: bad committer-time " + cs::quoted_text(text));
      if (!current.empty()) times.try_emplace(current, *t);
      continue;
    }
    const size_t sp = line.find(' ');
    const std::string_view word = line.substr(0, sp);
    // The other detail lines, such as author and summary, start with a word that is no commit id
    // and are passed over.
    if (!detail::is_lower_sha(word)) continue;
    auto malformed = [&] { return std::unexpected("blame: malformed line header " + cs::quoted_text(vesk::text::lossy_utf8(line))); };
    if (sp == std::string_view::npos) return malformed();
    const size_t sp2 = line.find(' ', sp + 1);
    if (sp2 == std::string_view::npos) return malformed();
    const size_t sp3 = line.find(' ', sp2 + 1);
    // The header is "<id> <original line> <final line> [<count>]"; the third field is the line's
    // number in the blamed file.
    auto n = detail::parse_i64(line.substr(sp2 + 1, sp3 == std::string_view::npos ? std::string_view::npos : sp3 - sp2 - 1));
    if (!n) return malformed();
    // Set before the cut test, so that the committer-time following a cut commit's header is filed
    // under that commit.
    current = word;
    if (!cut.empty() && cut.contains(std::string(word))) continue;
    lines.emplace_back(*n, word);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BlameRun> runs;
  for (const auto& [n, id] : lines) {
    auto t = times.find(id);
    if (t == times.end()) return std::unexpected(fmt::format("blame: no committer-time for commit {}", id));
    if (!runs.empty() && runs.back()[1] + 1 == n && runs.back()[2] == t->second) {
      runs.back()[1] = n;
    } else {
      runs.push_back({n, n, t->second});
    }
  }
  return runs;
}

// A failed tree listing fails the whole call, whereas a file whose blame fails only loses its row.
// The maps hold views into `commits` and `tree`, which must stay unchanged while they are used.
Result<std::vector<BlameFile>> blame_top_files(const std::filesystem::path& repo, std::string_view head,
                                               std::span<const HistoryCommit> commits, uint64_t blame_max_files,
                                               const std::set<std::string>& cut) {
  std::unordered_map<std::string_view, uint64_t> changes;
  std::unordered_map<std::string_view, bool> binary;
  for (const auto& c : commits)
    for (const auto& f : c.files) {
      ++changes[f.p];
      // A missing added or deleted count marks a binary change. The first entry met for a path
      // decides; later ones do not alter it.
      binary.try_emplace(f.p, !f.a || !f.d);
    }
  auto listing = run_git(repo, {"ls-tree", "-r", "-l", "-z", std::string(head)});
  if (!listing) return std::unexpected(listing.error());
  const std::vector<TreeFile> tree = tree_file_entries(*listing);
  std::unordered_map<std::string_view, std::optional<uint64_t>> in_tree;
  for (const auto& f : tree) in_tree.emplace(f.path, f.size);
  std::vector<std::pair<std::string_view, uint64_t>> candidates;
  for (const auto& [p, n] : changes)
    if (in_tree.contains(p) && !binary[p]) candidates.emplace_back(p, n);
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
  // The limit applies before the size test and the blame, so a skipped file is not replaced by the
  // next candidate.
  if (candidates.size() > blame_max_files) candidates.resize(static_cast<size_t>(blame_max_files));
  std::vector<BlameFile> rows;
  const auto skipped = [](const std::string& path, const std::string& reason) {
    const std::string line = fmt::format("[history] blame skipped path={} reason={}\n", path, reason);
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  for (const auto& [p, n] : candidates) {
    const std::string path(p);
    // A file the build would not parse gets no blame: its output (a header per line) would be
    // held whole, many times the file's size.
    if (const auto& size = in_tree.at(p); size && *size > code_domain::kMaxWalkedFileBytes) {
      skipped(path, fmt::format("larger than the parse limit ({} bytes)", *size));
      continue;
    }
    // "-w" ignores changes in white space when assigning lines, and "--" makes git read what
    // follows as a path even when it looks like an option or a revision.
    auto out = run_git(repo, {"blame", "--porcelain", "-w", "--no-textconv", std::string(head), "--", path});
    Result<std::vector<BlameRun>> runs = out ? parse_blame(*out, cut) : std::unexpected(out.error());
    if (!runs) {
      skipped(path, runs.error());
      continue;
    }
    // A file whose lines were all blamed on cut commits still gets a row, with no runs.
    rows.push_back(BlameFile{path, std::move(*runs)});
  }
  std::sort(rows.begin(), rows.end(), [](const BlameFile& a, const BlameFile& b) { return a.p < b.p; });
  return rows;
}

}  // namespace vesk::snapshots::history
