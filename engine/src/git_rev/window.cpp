// The first-parent revision window: one walk for the ids, one log for their details.
#include <charconv>

#include <fmt/format.h>

#include "git_text.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::git_rev {

// Builds a window of commits, oldest first, from two git runs joined by lower-case commit id. The
// rev-list run fixes which commits belong and their order; the log run supplies time and subject,
// and parse_log_record turns one such triple into a commit, or into nullopt when the id or time is
// malformed. A dropped record therefore leaves an id unmatched, and first_parent_revs reports that
// as an error instead of returning a shorter window.
std::optional<GitCommit> parse_log_record(std::string_view id, std::string_view time, std::string_view subject) {
  const std::string id_text(vesk::text::trim(vesk::text::lossy_utf8(id)));
  if (!detail::is_commit_id(id_text)) return std::nullopt;
  std::string_view t = vesk::text::trim(time);
  // An optional sign, then digits only; from_chars takes a '-' but no '+'.
  const bool negative = t.starts_with('-');
  if (t.starts_with('+') || negative) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  // The '-' goes back in front so that from_chars sees the signed number: "+12" parses as 12,
  // "-12" as -12, and "+-5" has already failed the digit check.
  std::string digits(negative ? 1 : 0, '-');
  digits += t;
  t = digits;
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return GitCommit{detail::lower_hex(id_text), seconds, vesk::text::lossy_utf8(subject)};
}

GitResult<std::vector<GitCommit>> first_parent_revs(const std::filesystem::path& repo, const ResolvedRev& rev,
                                                    uint64_t count) {
  if (rev.sha.empty() || rev.sha.front() == '-')
    return std::unexpected(fmt::format("git rev-list {} failed in {}", rev.rev, repo.string()));
  auto walk = run_git(repo, {"rev-list", "--first-parent", fmt::format("--max-count={}", count), "--end-of-options",
                             rev.sha, "--"});
  if (!walk) return std::unexpected(walk.error());
  const auto* listed = std::get_if<std::string>(&*walk);
  if (!listed) return std::unexpected(fmt::format("git rev-list {} failed in {}", rev.rev, repo.string()));
  std::vector<std::string> ids;  // newest first
  const std::string decoded = vesk::text::lossy_utf8(*listed);
  for (auto line : vesk::text::split_lines(decoded)) {
    line = vesk::text::trim(line);
    if (detail::is_commit_id(line)) ids.push_back(detail::lower_hex(line));
  }
  // Without a revision argument git log would start from HEAD, so an empty walk has to return
  // here.
  if (ids.empty()) return std::vector<GitCommit>{};

  std::vector<std::string> args = {"log", "--no-walk=unsorted", "--no-show-signature", "--no-color",
                                   "--format=%H%x00%ct%x00%s", "-z", "--end-of-options"};
  args.insert(args.end(), ids.begin(), ids.end());
  args.push_back("--");
  auto log = run_git(repo, args);
  if (!log) return std::unexpected(log.error());
  const auto* details = std::get_if<std::string>(&*log);
  if (!details) return std::unexpected(fmt::format("git log failed in {}", repo.string()));
  auto pieces = detail::split_nul(*details);
  // A NUL after the last record leaves one empty piece: two commits give 7 pieces, 7 % 3 == 1, and
  // the last is dropped. An empty subject that completes a triple stays.
  if (pieces.size() % 3 == 1 && pieces.back().empty()) pieces.pop_back();
  std::vector<GitCommit> parsed;
  for (size_t i = 0; i + 2 < pieces.size(); i += 3)
    if (auto c = parse_log_record(pieces[i], pieces[i + 1], pieces[i + 2])) parsed.push_back(std::move(*c));

  std::vector<GitCommit> window;
  window.reserve(ids.size());
  // ids runs newest first, so the reverse walk puts the oldest commit at the front.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const GitCommit* found = nullptr;
    for (const auto& c : parsed)
      if (c.sha == *it) {
        found = &c;
        break;
      }
    if (!found) return std::unexpected(fmt::format("git log did not list commit {} in {}", *it, repo.string()));
    window.push_back(*found);
  }
  return window;
}

}  // namespace vesk::engine::git_rev
