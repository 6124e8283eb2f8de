// The history sync: its git runner, the log parser, the summary and the sync itself.
#include "vesk/snapshots/history.hpp"

#include "snap_text.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vesk/code_domain/git_command.hpp"
#include "vesk/code_domain/project_roots.hpp"
#include "vesk/code_domain/writer_lock.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::snapshots::history {

namespace fs = std::filesystem;
namespace cs = code_domain::snapshots;
using cs::HistoryFile;

namespace {

// Used by parse_log to accept blank output ahead of the first commit marker. Vertical tab is not
// in the list, so it counts as unexpected output there.
bool log_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A numstat column: none for "-", a clamped count for digits, an error otherwise.
std::expected<std::optional<uint32_t>, bool> count_column(std::string_view s) {
  // Git prints "-" in both columns for a binary file. The result then holds an empty optional,
  // which callers must keep apart from the error case.
  if (s == "-") return std::optional<uint32_t>{};
  if (s.empty()) return std::unexpected(false);
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::unexpected(false);
    // Growth stops once the value reaches the 32-bit limit, so a long number cannot wrap the
    // 64-bit one, while the remaining characters are still checked. "99999999999" stands at
    // 9999999999 after ten digits, skips the eleventh and comes back as 4294967295.
    if (v < UINT32_MAX) v = v * 10 + uint64_t(c - '0');
  }
  return std::optional<uint32_t>(v > UINT32_MAX ? UINT32_MAX : uint32_t(v));
}

std::string lossy(std::string_view s) { return vesk::text::lossy_utf8(s); }
std::string q(std::string_view s) { return cs::quoted_text(lossy(s)); }

// Takes the text between two \x1e markers: a sha, \x1f and the committer time, then the numstat
// entries. Any malformed part fails the whole record, so a commit is never returned with some of
// its changes dropped.
Result<HistoryCommit> parse_record(std::string_view rec) {
  // The header ends at whichever separator comes first. npos is the largest size_t, so min still
  // works when one of them is absent, and when both are, substr takes the whole record.
  const size_t hend = std::min(rec.find('\0'), rec.find('\n'));
  const std::string_view header = rec.substr(0, hend);
  if (header.empty()) return std::unexpected("git log: malformed commit header " + q(header));
  std::string_view id = header, time;
  if (auto us = header.find('\x1f'); us != std::string_view::npos) {
    id = header.substr(0, us);
    time = header.substr(us + 1);
    if (time.find('\x1f') != std::string_view::npos)
      return std::unexpected("git log: malformed commit header " + q(header));
  }
  if (!detail::is_lower_sha(id)) return std::unexpected("git log: malformed commit header " + q(header));
  HistoryCommit c;
  c.c = std::string(id);
  const std::string time_text = lossy(time);
  auto t = detail::parse_i64(vesk::text::trim(time_text));
  if (!t) return std::unexpected(fmt::format("git log: commit {} has committer time {}", c.c, cs::quoted_text(time_text)));
  c.t = *t;
  // A record that ends with its header is a commit without listed changes, which is valid.
  if (hend == std::string_view::npos) return c;
  std::vector<std::string_view> tokens;
  {
    // The tail starts with the separator itself, so the first piece is often empty.
    // "\0\n3\t1\ta.cpp\0" splits into "", "\n3\t1\ta.cpp" and "", and only the middle one becomes
    // a file.
    std::string_view rest = rec.substr(hend);
    size_t start = 0;
    for (;;) {
      const size_t z = rest.find('\0', start);
      if (z == std::string_view::npos) {
        tokens.push_back(rest.substr(start));
        break;
      }
      tokens.push_back(rest.substr(start, z - start));
      start = z + 1;
    }
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view tok = tokens[i];
    while (!tok.empty() && tok.front() == '\n') tok.remove_prefix(1);
    if (tok.empty()) continue;
    const size_t t1 = tok.find('\t');
    // Only the first two tabs split the entry. Under -z git prints paths verbatim, so a tab inside
    // a path stays part of it.
    const size_t t2 = t1 == std::string_view::npos || t1 + 1 >= tok.size() ? std::string_view::npos : tok.find('\t', t1 + 1);
    if (t2 == std::string_view::npos)
      return std::unexpected(fmt::format("git log: commit {}: unparseable numstat entry {}", c.c, q(tok)));
    const std::string_view added = tok.substr(0, t1), deleted = tok.substr(t1 + 1, t2 - t1 - 1);
    auto a = count_column(added);
    if (!a) return std::unexpected(fmt::format("git log: commit {}: bad added count {}", c.c, q(added)));
    auto d = count_column(deleted);
    if (!d) return std::unexpected(fmt::format("git log: commit {}: bad deleted count {}", c.c, q(deleted)));
    const std::string_view path = tok.substr(t2 + 1);
    if (!path.empty()) {
      c.files.push_back(HistoryFile{lossy(path), *a, *d, std::nullopt});
      continue;
    }
    // Under -z a rename leaves the path column empty and puts the old and the new path in the next
    // two tokens. "2\t1\t", "old.c", "new.c" becomes new.c with counts 2 and 1 and from set to
    // old.c.
    if (i + 2 >= tokens.size()) return std::unexpected(fmt::format("git log: commit {}: rename entry without both paths", c.c));
    const std::string_view from = tokens[i + 1], to = tokens[i + 2];
    if (from.empty() || to.empty())
      return std::unexpected(fmt::format("git log: commit {}: rename entry with an empty path", c.c));
    c.files.push_back(HistoryFile{lossy(to), *a, *d, lossy(from)});
    // Passes over the two path tokens, which would otherwise be parsed as numstat entries of their
    // own.
    i += 2;
  }
  return c;
}

// Writes exactly the bytes given, so the caller supplies the newline.
void put_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

}  // namespace

namespace {

// A git run's failure: its message, and whether git ran and exited with a failing status
// (rather than being stopped, killed, or never starting).
struct GitFailure {
  std::string message;
  // Stays false for each failure in which process::run returned no result. read_history uses it to
  // tell git's own "no" from a run that gave no answer.
  bool exited = false;
};

// Runs git in dir and returns its whole standard output, or a failure that keeps the message apart
// from the question of whether git itself answered. The first element of args should be the
// subcommand, as the error texts name it.
std::expected<std::string, GitFailure> run_git_checked(const fs::path& dir, const std::vector<std::string>& args) {
  process::Command cmd = process::git_command(dir);
  // The -c pair has to come before the subcommand, because git reads its global options only
  // there. With quotepath off, non-ASCII path bytes are printed as they are instead of as octal
  // escapes.
  cmd.args.insert(cmd.args.end(), {"-c", "core.quotepath=off"});
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  // The C locale keeps git's messages untranslated, and the second variable makes git skip the
  // system-wide configuration.
  cmd.env.insert(cmd.env.end(), {{"LC_ALL", "C"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
  process::Limits limits = process::git_limits(std::chrono::hours(2));
  limits.max_stderr = size_t{1} << 20;
  auto done = process::run(cmd, true, limits);
  if (!done) {
    const auto& e = done.error();
    // The failure carries its cause only as text, so a missing binary is recognised by comparing
    // with the system's message for ENOENT.
    if (e.kind == process::Failure::Start && e.text == std::strerror(ENOENT))
      return std::unexpected(GitFailure{fmt::format(
          "the git binary was not found on PATH ({}); history sync reads the repo with the local git", e.text)});
    if (e.kind == process::Failure::TimedOut)
      return std::unexpected(GitFailure{process::git_stopped_text(args.empty() ? "" : args.front(), e)});
    return std::unexpected(GitFailure{"could not run git: " + e.text});
  }
  // The exit code is optional, and an empty optional compares unequal to 0, so a git ended by a
  // signal takes this failure branch as well.
  if (const auto code = process::exit_code(done->status); code != 0) {
    const std::string first = args.empty() ? std::string() : args.front();
    const std::string err = lossy(done->err);
    const std::string_view trimmed = vesk::text::trim(err);
    // A git ended by a signal gave no answer of its own.
    const bool exited = code.has_value();
    if (trimmed.empty())
      return std::unexpected(GitFailure{fmt::format("`git {}` failed ({})", first, process::status_text(done->status)), exited});
    return std::unexpected(
        GitFailure{fmt::format("`git {}` failed ({}): {}", first, process::status_text(done->status), trimmed), exited});
  }
  return std::move(done->out);
}

}  // namespace

// For callers that only need the message: the exited flag is dropped.
Result<std::string> run_git(const fs::path& dir, const std::vector<std::string>& args) {
  auto out = run_git_checked(dir, args);
  if (!out) return std::unexpected(std::move(out.error().message));
  return std::move(*out);
}

// Returns the line without its "\n" or "\r\n". Input without a newline is taken whole, and a lone
// newline, as rev-parse --show-prefix prints at the top of a work tree, gives an empty string.
std::string first_line(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return lossy(line);
}

// Splits the log at each \x1e and hands the pieces to parse_record, keeping git's order. One bad
// record fails the whole log. Two adjacent markers enclose an empty record, which parse_record
// rejects for its empty header.
Result<std::vector<HistoryCommit>> parse_log(std::string_view out) {
  std::vector<HistoryCommit> commits;
  const size_t first = out.find('\x1e');
  const std::string_view lead = out.substr(0, first);
  for (char ch : lead)
    if (!log_space(ch))
      return std::unexpected("git log: unexpected output before the first commit record: " + q(out.substr(0, 80)));
  // Blank output without a marker is a window with no commits, not an error.
  if (first == std::string_view::npos) return commits;
  size_t start = first + 1;
  for (;;) {
    const size_t next = out.find('\x1e', start);
    auto c = parse_record(out.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    if (!c) return std::unexpected(c.error());
    commits.push_back(std::move(*c));
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  return commits;
}

// Counts a renamed file once, under its newest name. This relies on commits coming newest first,
// as git log lists them, so that a rename is met before the older changes made under the old path.
HistorySyncSummary summarize(std::string_view head, std::span<const HistoryCommit> commits,
                             std::span<const BlameFile> blame) {
  HistorySyncSummary s;
  s.head = std::string(head);
  s.commits = commits.size();
  s.blame_files = blame.size();
  for (const auto& b : blame) s.runs += b.runs.size();
  std::unordered_map<std::string, std::string> newest;
  std::unordered_set<std::string> names;
  for (const auto& c : commits)
    for (const auto& f : c.files) {
      // Suppose the newest commit renames b to c and an older one renames a to b. The first maps b
      // to c; the second finds b, resolves it to c and maps a to c. Still older changes to a then
      // count as c, giving one file and two renames.
      auto it = newest.find(f.p);
      const std::string name = it != newest.end() ? it->second : f.p;
      names.insert(name);
      if (f.from) {
        newest[*f.from] = name;
        ++s.renames;
      }
      // Counts entries rather than distinct files, so a binary file changed in three commits adds
      // three.
      if (!f.a || !f.d) ++s.binary;
    }
  s.files = names.size();
  return s;
}

// Falls back twice: to the path as given when it cannot be resolved, then to the path text when no
// project name is found.
std::string repo_label(const fs::path& repo) {
  std::error_code ec;
  fs::path canon = fs::canonical(repo, ec);
  if (ec) canon = repo;
  if (auto name = code_domain::repo_project_name(canon)) return *name;
  return lossy(canon.string());
}

Result<HistoryRead> read_history(const fs::path& repo, const HistorySyncOptions& o) {
  if (o.max_commits == 0) return std::unexpected(std::string("max_commits must be at least 1"));
  // Has to precede the directory check: system calls take the path as a C string and would look
  // only at the part before the NUL.
  if (auto nul = vesk::text::nul_in_path(repo.native())) return std::unexpected(std::move(*nul));
  std::error_code ec;
  if (!fs::is_directory(repo, ec)) return std::unexpected(repo.string() + " is not a directory");
  if (auto unsafe = process::unsafe_git_input(repo)) return std::unexpected(std::move(*unsafe));
  // Prints the path from the top of the work tree down to repo, empty at the top itself. It
  // decides below whether the log is limited to a subdirectory, and it is stored in the snapshot's
  // metadata.
  auto prefix_out = run_git_checked(repo, {"rev-parse", "--show-prefix"});
  if (!prefix_out && !prefix_out.error().exited) return std::unexpected(std::move(prefix_out.error().message));
  if (!prefix_out)
    return std::unexpected(fmt::format("{} is not inside a git work tree: {}", repo.string(), prefix_out.error().message));
  const std::string prefix = first_line(*prefix_out);
  auto head_out = run_git_checked(repo, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
  // Only git's own answer says HEAD names no commit; a git that was stopped or never ran
  // says nothing about the history.
  if (!head_out && !head_out.error().exited) return std::unexpected(std::move(head_out.error().message));
  if (!head_out) return std::unexpected(fmt::format("{} has no commits: HEAD does not name a commit", repo.string()));
  // HEAD is resolved once, and the sha is used from here on. The log, the search for missing blobs
  // and the blame therefore start at the same commit even if HEAD moves meanwhile.
  const std::string head = first_line(*head_out);
  if (!detail::is_lower_sha(head))
    return std::unexpected(fmt::format("git rev-parse HEAD printed {}, not a commit sha", cs::quoted_text(head)));
  if (o.since) {
    // Git would see the text cut at the NUL, and reads any text it cannot parse as "now":
    // either would replace the snapshot with a window the caller never asked for.
    if (o.since->find('\0') != std::string::npos)
      return std::unexpected(fmt::format("since {} holds a NUL byte", cs::quoted_text(lossy(*o.since))));
    // The clock is read before git runs, so that git's "now" cannot be earlier than it. If before
    // is 1000 and git reads unparseable text as 1001, the test below rejects it; a clock read
    // afterwards could let it through.
    const int64_t before = int64_t(std::time(nullptr));
    auto parsed = run_git(repo, {"rev-parse", "--since=" + *o.since});
    if (!parsed) return std::unexpected(parsed.error());
    const std::string line = first_line(*parsed);
    // rev-parse rewrites the option as "--max-age=<seconds>"; 10 is the length of that prefix.
    auto at = line.starts_with("--max-age=") ? detail::parse_i64(std::string_view(line).substr(10)) : std::nullopt;
    if (!at || *at >= before)
      return std::unexpected(fmt::format("since {} is not a date before now that git reads (\"2 weeks ago\", "
                                         "\"2024-01-31\")", cs::quoted_text(lossy(*o.since))));
  }
  // The window: the same commits for the log and for the look for missing blobs.
  std::vector<std::string> window = {"--no-merges", "--relative", fmt::format("--max-count={}", o.max_commits)};
  if (o.since) window.push_back("--since=" + *o.since);
  window.push_back(head);
  // Ends the revisions, so whatever is appended later, to window or to args, is read as a
  // pathspec.
  window.push_back("--");
  if (!prefix.empty()) window.push_back(".");
  std::vector<std::string> args = {"log", "-z", "--numstat", "-M", "--no-color", "--no-ext-diff", "--no-textconv",
                                   "--format=%x1e%H%x1f%ct"};
  args.insert(args.end(), window.begin(), window.end());
  // The format's \x1e and \x1f are the marks that parse_log and parse_record split on, so both
  // sides must change together.
  auto log = run_git(repo, args);
  std::vector<UnreadPath> unread;
  if (!log) {
    // Git stops at the first change it cannot diff: a path whose blob is gone is left out of
    // the window (an exclude after the window's own pathspec) and the rest is read.
    const std::vector<std::string> lacking = paths_lacking_blobs(repo, window);
    // Without missing blobs to explain the failure, the first log's error is the one reported.
    if (lacking.empty()) return std::unexpected(log.error());
    for (const auto& p : lacking) {
      // The paths come from a log with the same --relative window, so they are relative to repo,
      // as git reads pathspecs when run there. "literal" keeps characters such as * or [ in a file
      // name from acting as wildcards.
      args.push_back(":(exclude,literal)" + p);
      unread.push_back({p, "a blob of its changes is missing from the object store"});
    }
    log = run_git(repo, args);
    if (!log) return std::unexpected(log.error());
  }
  auto commits = parse_log(*log);
  if (!commits) return std::unexpected(commits.error());
  if (!unread.empty()) {
    // A pathspec also hides the commits that changed nothing else: the window's commits come
    // from a log that reads no blob, each with the changes the narrowed log read for it.
    std::vector<std::string> all = {"log", "-z", "--format=%x1e%H%x1f%ct"};
    // The exclusions were added to args and not to window, so this listing covers the full window.
    all.insert(all.end(), window.begin(), window.end());
    auto listed = run_git(repo, all);
    if (!listed) return std::unexpected(listed.error());
    auto every = parse_log(*listed);
    if (!every) return std::unexpected(every.error());
    // Joins the two logs by sha. A commit that changed only excluded paths keeps an empty file
    // list. An older commit that the narrowed log reached, because --max-count counts only commits
    // matching the pathspec, has no partner and is dropped.
    std::unordered_map<std::string, size_t> read_at;
    for (size_t i = 0; i < commits->size(); ++i) read_at.emplace((*commits)[i].c, i);
    for (HistoryCommit& c : *every)
      if (auto it = read_at.find(c.c); it != read_at.end()) c.files = std::move((*commits)[it->second].files);
    commits = std::move(every);
  }
  // A shallow clone's cut commits show without parents: their numstat lists every file of
  // their tree as added, changes those commits never made.
  const std::set<std::string> cut = process::shallow_commits(repo);
  uint64_t shallow = 0;
  for (HistoryCommit& c : *commits)
    if (cut.contains(c.c)) {
      // Only the changes go; the commit stays in the history and in the commit count. This comes
      // before the blame, which is handed the same commits.
      c.files.clear();
      ++shallow;
    }
  std::vector<BlameFile> blame;
  if (o.blame) {
    auto b = blame_top_files(repo, head, *commits, o.blame_max_files, cut);
    if (!b) return std::unexpected(b.error());
    blame = std::move(*b);
  }
  return HistoryRead{cs::new_history_meta(head, o.max_commits, o.since, prefix), std::move(*commits), std::move(blame),
                     shallow, std::move(unread)};
}

// Joins two listings: the raw log gives the blob ids behind each path without opening a blob, and
// rev-list names the absent objects. The result is sorted and free of duplicates. A failure of
// either run gives an empty list, which makes read_history report its original log error.
std::vector<std::string> paths_lacking_blobs(const fs::path& repo, const std::vector<std::string>& window) {
  std::vector<std::string> raw_args = {"log", "-z", "--raw", "--no-abbrev", "--no-renames", "--format=%x1e"};
  // Rename detection is off because comparing contents would need the missing blobs, and because a
  // rename would carry two paths where the loop below expects one. Full ids are needed to match
  // those from rev-list.
  raw_args.insert(raw_args.end(), window.begin(), window.end());
  auto raw = run_git(repo, raw_args);
  if (!raw) return {};
  // The objects of the window's commits; "?<id>" for each the object store lacks. The oldest
  // commit's parent is walked too, as the old side of that commit's changes is its tree.
  std::vector<std::string> objects_args = {"rev-list", "--objects", "--missing=print"};
  for (const auto& w : window) {
    if (w == "--") break;
    if (w.starts_with("--max-count=")) {
      uint64_t n = 0;
      const auto text = std::string_view(w).substr(12);
      std::from_chars(text.data(), text.data() + text.size(), n);
      // Raises the limit by one for that parent: "--max-count=500" becomes "--max-count=501". The
      // 12 above is the length of the option's prefix.
      objects_args.push_back(fmt::format("--max-count={}", n + 1));
    } else if (w != "--no-merges" && w != "--relative") {
      // What reaches this branch is the --since bound and the head sha, both passed on unchanged.
      objects_args.push_back(w);
    }
  }
  auto objects = run_git(repo, objects_args);
  if (!objects) return {};
  std::unordered_set<std::string> missing;
  for (std::string_view rest = *objects; !rest.empty();) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (line.starts_with('?')) missing.insert(std::string(vesk::text::trim(line.substr(1))));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  if (missing.empty()) return {};
  std::set<std::string> paths;
  // ":<mode> <mode> <old id> <new id> <status>" NUL "<path>" NUL, after each commit's marker.
  std::string_view rest = *raw;
  // The entry header still waiting for its path, since the two arrive as separate tokens. It is
  // cleared once used, so each header is paired with one path.
  std::optional<std::string_view> meta;
  for (size_t start = 0; start <= rest.size();) {
    // The last token may lack its NUL. It then runs to the end of the text, and start moves past
    // the size, which ends the loop.
    size_t z = rest.find('\0', start);
    if (z == std::string_view::npos) z = rest.size();
    std::string_view tok = rest.substr(start, z - start);
    start = z + 1;
    while (!tok.empty() && (tok.front() == '\n' || tok.front() == '\x1e')) tok.remove_prefix(1);
    if (tok.starts_with(':')) {
      meta = tok;
      continue;
    }
    if (!meta || tok.empty()) continue;
    const std::string_view m = *meta;
    meta.reset();
    // Fields: the two modes, the two ids, the status.
    std::vector<std::string_view> fields;
    // Starts at 1 to step over the leading colon, so the old id lands in fields[2] and the new id
    // in fields[3].
    for (size_t a = 1; a < m.size();) {
      size_t b = m.find(' ', a);
      if (b == std::string_view::npos) b = m.size();
      fields.push_back(m.substr(a, b - a));
      a = b + 1;
    }
    if (fields.size() < 4) continue;
    // Either side is enough, since a diff needs both blobs.
    if (missing.contains(std::string(fields[2])) || missing.contains(std::string(fields[3]))) paths.insert(lossy(tok));
  }
  return std::vector<std::string>(paths.begin(), paths.end());
}

// Reads the history, sums it up, writes the snapshot under the lock and then logs one line.
// Nothing is written when reading fails.
Result<HistorySyncSummary> sync(const fs::path& repo, const HistorySyncOptions& o) {
  auto read = read_history(repo, o);
  if (!read) return std::unexpected(read.error());
  // A copy, because read->meta is moved into the snapshot writer before the log line needs the
  // sha.
  const std::string head = read->meta.head;
  HistorySyncSummary s = summarize(head, read->commits, read->blame);
  s.shallow = read->shallow;
  s.unread = read->unread;
  // The snapshot's files go through one temporary name each: two syncs writing at once would
  // rename each other's. The git steps above run unlocked; only the write is serialised.
  auto lock = code_domain::take_writer_lock(repo, "history-snapshot.lock");
  if (!lock) return std::unexpected(lock.error());
  auto written = cs::write_history_snapshot(repo, std::move(read->meta), read->commits, read->blame);
  if (!written) return std::unexpected(written.error());
  // Runs after the snapshot is written, so an error from here does not mean that the snapshot is
  // absent.
  if (auto ok = write_inputs_gitignore(repo); !ok) return std::unexpected(ok.error());
  std::string window = fmt::format("max:{}", o.max_commits);
  if (o.since) {
    std::string since;
    size_t i = 0;
    const std::string& text = *o.since;
    while (i < text.size()) {
      const size_t at = i;
      const int32_t c = vesk::text::next_char(text, i);
      // White space becomes "_" so that the value stays one field of the space-separated log line:
      // "2 weeks ago" under a limit of 500 prints as max:500,since:2_weeks_ago. Text for which
      // next_char gives a negative result is copied byte for byte.
      if (c >= 0 && vesk::text::is_white_space(uint32_t(c))) since += '_';
      else since.append(text, at, i - at);
    }
    window += ",since:" + since;
  }
  // A cut history says so on its line; a complete one prints the line it always printed.
  std::string cut_note = s.shallow ? fmt::format(" shallow={}", s.shallow) : std::string();
  if (!s.unread.empty()) cut_note += fmt::format(" unread={}", s.unread.size());
  put_line(fmt::format(
      "[history] sync repo={} head={} commits={} files={} renames={} binary={} blame_files={} runs={} window={} surface={}{}\n",
      repo_label(repo), head.substr(0, 12), s.commits, s.files, s.renames, s.binary, s.blame_files, s.runs, window,
      o.surface, cut_note));
  for (const auto& u : s.unread) put_line(fmt::format("[history] unread {}: {}\n", u.path, u.reason));
  return s;
}

}  // namespace vesk::snapshots::history
