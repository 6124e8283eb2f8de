// A revision's tree written into a fresh temporary folder: one ls-tree for the listing, one
// long-running cat-file --batch for every blob, fed by a writer thread while this thread reads,
// so neither pipe can fill up and stall the other however large the tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "git_text.hpp"
#include "log.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::git_rev {
namespace fs = std::filesystem;

namespace detail {

bool safe_tree_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part == ".git") return false;
    // The null byte cannot reach a file name: it would cut the path short.
    if (part.find('\0') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace detail

namespace {

// Shared by every call in the process: two calls at the same moment never try one name.
std::atomic<uint64_t> g_attempts{0};

constexpr size_t kBuffer = 8192;

enum class Kind : uint8_t { File, Symlink, Gitlink };

struct TreeEntry {
  std::string oid;
  std::string path;  // bytes after the tab
  Kind kind = Kind::File;
};

std::string sys_error(int err) { return std::strerror(err); }

GitResult<std::vector<TreeEntry>> parse_listing(std::string_view out) {
  std::vector<TreeEntry> entries;
  for (auto record : detail::split_nul(out)) {
    if (record.empty()) continue;
    const size_t tab = record.find('\t');
    const auto bad = [&] { return fmt::format("unexpected ls-tree record: {}", vesk::text::lossy_utf8(record)); };
    if (tab == std::string_view::npos) return std::unexpected(bad());
    const std::string_view head = record.substr(0, tab);
    if (!vesk::text::valid_utf8(head)) return std::unexpected(bad());
    const size_t s1 = head.find(' ');
    const size_t s2 = s1 == std::string_view::npos ? s1 : head.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || head.find(' ', s2 + 1) != std::string_view::npos) return std::unexpected(bad());
    const std::string_view mode = head.substr(0, s1), type = head.substr(s1 + 1, s2 - s1 - 1), oid = head.substr(s2 + 1);
    TreeEntry e;
    if (type == "commit") e.kind = Kind::Gitlink;
    else if (type == "blob") e.kind = mode == "120000" ? Kind::Symlink : Kind::File;
    else continue;
    e.oid = std::string(oid);
    e.path = std::string(record.substr(tab + 1));
    if (!detail::safe_tree_path(e.path))
      return std::unexpected(fmt::format("refusing unsafe path in the rev tree: {}", vesk::text::lossy_utf8(e.path)));
    entries.push_back(std::move(e));
  }
  return entries;
}

GitResult<fs::path> create_temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const uint64_t pid = static_cast<uint64_t>(::getpid());
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const uint32_t nanos = since_epoch.count() < 0
                             ? 0
                             : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() %
                                                     1'000'000'000);
  std::string last;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const uint64_t n = g_attempts.fetch_add(1);
    fs::path dir = base / fmt::format("vesk-delta-{}-{}-{:08x}", pid, n, nanos);
    // 0700: a revision's sources are nobody else's business in a shared temp folder.
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    last = sys_error(errno);
    if (errno != EEXIST) break;
  }
  return std::unexpected(fmt::format("cannot create a temp dir under {}: {}", base.string(), last));
}

// Buffered reads of the content process's output.
struct Reader {
  int fd = -1;
  char buf[kBuffer];
  size_t pos = 0, len = 0;

  // 0 at the end, -1 on an error (errno kept).
  ssize_t fill() {
    for (;;) {
      ssize_t k = ::read(fd, buf, sizeof buf);
      if (k < 0 && errno == EINTR) continue;
      if (k > 0) {
        pos = 0;
        len = static_cast<size_t>(k);
      }
      return k;
    }
  }
  // Through the next line feed (not kept); an empty line at the end of output.
  std::expected<std::string, std::string> line(size_t max) {
    std::string out;
    for (;;) {
      if (pos == len) {
        ssize_t k = fill();
        if (k < 0) return std::unexpected(sys_error(errno));
        if (k == 0) return out;
      }
      const char* nl = static_cast<const char*>(std::memchr(buf + pos, '\n', len - pos));
      const size_t take = nl ? static_cast<size_t>(nl - (buf + pos)) : len - pos;
      if (out.size() + take > max) return out;  // no header is this long: the caller refuses it
      out.append(buf + pos, take);
      pos += take;
      if (nl) {
        ++pos;
        return out;
      }
    }
  }
  // Exactly n bytes, each chunk handed to `sink` (which returns false to stop with its error).
  template <class Sink>
  std::expected<void, std::string> copy(uint64_t n, Sink&& sink) {
    while (n > 0) {
      if (pos == len) {
        ssize_t k = fill();
        if (k < 0) return std::unexpected(sys_error(errno));
        if (k == 0) return std::unexpected(std::string("unexpected end of output"));
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, len - pos));
      if (auto r = sink(std::string_view(buf + pos, take)); !r) return r;
      pos += take;
      n -= take;
    }
    return {};
  }
};

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t k = ::write(fd, data.data(), data.size());
    if (k < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error(errno));
    }
    data.remove_prefix(static_cast<size_t>(k));
  }
  return {};
}

// A new file: never an existing one, never through a link.
int create_file(const fs::path& target) {
  return ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::expected<void, std::string> make_parents(const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("materialise {}: {}", target.parent_path().string(), ec.message()));
  return {};
}

// Inside the tree: non-empty, relative, and its ".." steps (all before any other component)
// no more than the '/' characters of the link's own path.
bool link_stays_inside(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  size_t ups = 0, slashes = 0;
  for (char c : link_path) slashes += c == '/';
  bool other_seen = false;
  size_t start = 0;
  while (start <= target.size()) {
    const size_t slash = target.find('/', start);
    std::string_view part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") {
      if (other_seen) return false;
      ++ups;
    } else if (!part.empty() && part != ".") {
      other_seen = true;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return ups <= slashes;
}

enum class WriterResult : uint8_t { Ok, WriteError, Panicked };

struct WriterOutcome {
  WriterResult result = WriterResult::Ok;
  std::string error;
};

// Owns the input pipe: writes every id and a line feed, then closes it so git sees the end.
void write_oids(int fd, const std::vector<std::string>* oids, WriterOutcome* outcome) {
  // A child that died makes the write fail with EPIPE instead of killing this process.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  try {
    std::string buf;
    buf.reserve(kBuffer);
    for (const auto& oid : *oids) {
      if (buf.size() + oid.size() + 1 > kBuffer && !buf.empty()) {
        if (auto r = write_all(fd, buf); !r) {
          outcome->result = WriterResult::WriteError;
          outcome->error = r.error();
          break;
        }
        buf.clear();
      }
      buf += oid;
      buf += '\n';
    }
    if (outcome->result == WriterResult::Ok && !buf.empty())
      if (auto r = write_all(fd, buf); !r) {
        outcome->result = WriterResult::WriteError;
        outcome->error = r.error();
      }
  } catch (...) {
    outcome->result = WriterResult::Panicked;
  }
  ::close(fd);
}

struct Counts {
  uint64_t files = 0;
  uint64_t skipped_symlinks = 0;
};

// Reads one frame per entry and writes the files.
std::expected<void, std::string> read_frames(Reader& in, const std::vector<const TreeEntry*>& wanted, const fs::path& dir,
                                             Counts& counts) {
  for (const TreeEntry* e : wanted) {
    auto header = in.line(512);
    if (!header) return std::unexpected(fmt::format("git cat-file: {}", header.error()));
    std::string line = vesk::text::lossy_utf8(*header);
    while (!line.empty() && vesk::text::is_ascii_space(line.back())) line.pop_back();
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      const size_t sp = line.find(' ', start);
      parts.push_back(std::string_view(line).substr(start, sp == std::string::npos ? std::string::npos : sp - start));
      if (sp == std::string::npos) break;
      start = sp + 1;
    }
    if (parts.size() != 3 || parts[1] != "blob" || parts[0] != e->oid)
      return std::unexpected(fmt::format("git cat-file: expected blob {}, got {}", e->oid, line));
    std::string_view size_text = parts[2];
    if (size_text.starts_with('+')) size_text.remove_prefix(1);
    uint64_t size = 0;
    bool ok = !size_text.empty();
    for (char c : size_text) {
      if (c < '0' || c > '9' || size > (UINT64_MAX - uint64_t(c - '0')) / 10) {
        ok = false;
        break;
      }
      size = size * 10 + uint64_t(c - '0');
    }
    if (!ok) return std::unexpected(fmt::format("git cat-file: bad frame header {}", line));
    const auto blob_error = [&](const std::string& err) { return fmt::format("git cat-file: blob {}: {}", e->oid, err); };

    if (e->kind == Kind::File) {
      const fs::path target = dir / e->path;
      if (auto r = make_parents(target); !r) return r;
      int fd = create_file(target);
      if (fd < 0) return std::unexpected(fmt::format("materialise {}: {}", target.string(), sys_error(errno)));
      // Copied chunk by chunk: the header's size is never one allocation.
      std::optional<std::string> write_error;
      auto r = in.copy(size, [&](std::string_view chunk) -> std::expected<void, std::string> {
        if (auto w = write_all(fd, chunk); !w) {
          write_error = w.error();
          return std::unexpected(w.error());
        }
        return {};
      });
      ::close(fd);
      if (write_error) return std::unexpected(fmt::format("materialise {}: {}", target.string(), *write_error));
      if (!r) return std::unexpected(blob_error(r.error()));
      ++counts.files;
    } else {
      // A link target is a path; anything longer than a path is not kept.
      std::string link_target;
      auto r = in.copy(size, [&](std::string_view chunk) -> std::expected<void, std::string> {
        if (link_target.size() < 4096) link_target.append(chunk.substr(0, 4096 - link_target.size()));
        return {};
      });
      if (!r) return std::unexpected(blob_error(r.error()));
      if (size <= 4096 && link_stays_inside(e->path, link_target)) {
        std::error_code ec;
        fs::create_directories((dir / e->path).parent_path(), ec);
      }
      ++counts.skipped_symlinks;
    }
    auto tail = in.copy(1, [](std::string_view) -> std::expected<void, std::string> { return {}; });
    if (!tail) return std::unexpected(blob_error(tail.error()));
  }
  return {};
}

std::expected<void, std::string> stream_contents(const fs::path& repo, const std::vector<TreeEntry>& entries,
                                                 const fs::path& dir, Counts& counts) {
  std::vector<const TreeEntry*> wanted;
  std::vector<std::string> oids;
  for (const auto& e : entries)
    if (e.kind != Kind::Gitlink) {
      wanted.push_back(&e);
      oids.push_back(e.oid);
    }
  if (wanted.empty()) return {};
  process::Command cmd = git_command(repo);
  cmd.args.push_back("cat-file");
  cmd.args.push_back("--batch");
  auto child = process::spawn(cmd, true, true);
  if (!child) return std::unexpected("git not found on PATH: " + child.error().text);
  if (child->in < 0 || child->out < 0) {
    process::kill(*child);
    process::close_fd(child->in);
    process::close_fd(child->out);
    (void)process::wait(*child);
    return std::unexpected(std::string("git cat-file: no pipes"));
  }
  WriterOutcome writer_outcome;
  std::thread writer;
  try {
    writer = std::thread(write_oids, child->in, &oids, &writer_outcome);
    child->in = -1;  // the writer owns and closes it
  } catch (const std::system_error& e) {
    // No thread: the child must not outlive the call.
    process::kill(*child);
    process::close_fd(child->in);
    process::close_fd(child->out);
    (void)process::wait(*child);
    return std::unexpected(fmt::format("git cat-file: cannot start the oid writer: {}", e.what()));
  }
  auto reader = std::make_unique<Reader>();
  reader->fd = child->out;
  auto read = read_frames(*reader, wanted, dir, counts);
  if (!read) process::kill(*child);
  process::close_fd(child->out);
  writer.join();
  auto waited = process::wait(*child);
  if (!waited) return std::unexpected(fmt::format("git cat-file: {}", waited.error()));
  if (!read) return read;
  if (writer_outcome.result == WriterResult::Panicked) return std::unexpected(std::string("git cat-file: oid writer panicked"));
  if (writer_outcome.result == WriterResult::WriteError)
    return std::unexpected(fmt::format("git cat-file: writing oids: {}", writer_outcome.error));
  if (process::exit_code(*waited) != 0)
    return std::unexpected(fmt::format("git cat-file --batch exited with {}", process::status_text(*waited)));
  return {};
}

std::expected<void, std::string> copy_input(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return std::unexpected(sys_error(errno));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::unexpected(std::string("not a regular file"));
  }
  int out = create_file(to);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return std::unexpected(sys_error(err));
  }
  char buf[65536];
  std::expected<void, std::string> result;
  for (;;) {
    ssize_t k = ::read(in, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      result = std::unexpected(sys_error(errno));
      break;
    }
    if (k == 0) break;
    if (auto w = write_all(out, std::string_view(buf, static_cast<size_t>(k))); !w) {
      result = w;
      break;
    }
  }
  ::close(in);
  ::close(out);
  return result;
}

// The working tree's untracked build inputs under .vesk, so the revision's build sees the same
// sidecars and snapshots; tracked ones come from the revision alone.
std::expected<uint64_t, std::string> copy_local_inputs(const fs::path& repo, const std::vector<TreeEntry>& entries,
                                                      const fs::path& dir) {
  const auto inputs = store::layout::hash_external_inputs(repo);
  if (inputs.empty()) return 0;
  auto listed = run_git(repo, {"ls-files", "-z", "--", ".vesk"});
  if (!listed) return std::unexpected(listed.error());
  std::set<std::string> tracked;
  if (const auto* out = std::get_if<std::string>(&*listed))
    for (auto piece : detail::split_nul(*out))
      if (!piece.empty()) tracked.insert(vesk::text::lossy_utf8(piece));
  std::set<std::string_view> in_tree;
  for (const auto& e : entries) in_tree.insert(e.path);
  uint64_t copied = 0;
  for (const auto& [path, hash] : inputs) {
    (void)hash;
    if (in_tree.contains(path) || tracked.contains(path) || !detail::safe_tree_path(path)) continue;
    const fs::path target = dir / path;
    if (auto r = make_parents(target); !r) return std::unexpected(r.error());
    if (auto r = copy_input(repo / path, target); !r) return std::unexpected(fmt::format("copy {}: {}", path, r.error()));
    ++copied;
  }
  return copied;
}

}  // namespace

TreeDir& TreeDir::operator=(TreeDir&& o) noexcept {
  if (this != &o) {
    remove();
    dir_ = std::exchange(o.dir_, {});
  }
  return *this;
}

TreeDir::~TreeDir() { remove(); }

void TreeDir::remove() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  dir_.clear();
}

GitResult<MaterializedTree> write_tree(const fs::path& repo, const ResolvedRev& rev) {
  if (rev.sha.empty() || rev.sha.front() == '-')
    return std::unexpected(fmt::format("git ls-tree {} failed in {}", rev.rev, repo.string()));
  auto listing = run_git(repo, {"ls-tree", "-r", "-z", "--end-of-options", rev.sha});
  if (!listing) return std::unexpected(listing.error());
  const auto* out = std::get_if<std::string>(&*listing);
  if (!out) return std::unexpected(fmt::format("git ls-tree {} failed in {}", rev.rev, repo.string()));
  auto entries = parse_listing(*out);
  if (!entries) return std::unexpected(entries.error());
  auto dir = create_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  TreeDir owner(*dir);  // removed on every failure below

  MaterializedTree tree;
  tree.dir = *dir;
  for (const auto& e : *entries) tree.gitlinks_skipped += e.kind == Kind::Gitlink;
  Counts counts;
  if (auto r = stream_contents(repo, *entries, *dir, counts); !r) return std::unexpected(r.error());
  tree.files = counts.files;
  tree.skipped_symlinks = counts.skipped_symlinks;
  auto copied = copy_local_inputs(repo, *entries, *dir);
  if (!copied) return std::unexpected(copied.error());
  tree.snapshots = *copied;
  owner.release();  // the caller owns it from here
  return tree;
}

std::string materialized_line(const MaterializedTree& tree, const ResolvedRev& rev) {
  return fmt::format("[delta] materialized {} files from {} (gitlinks_skipped={} symlinks={} skipped_symlinks={} snapshots={})",
                     tree.files, rev.rev, tree.gitlinks_skipped, tree.symlinks, tree.skipped_symlinks, tree.snapshots);
}

GitResult<MaterializedTree> materialize_tree(const fs::path& repo, const ResolvedRev& rev) {
  auto tree = write_tree(repo, rev);
  if (tree) log_line(materialized_line(*tree, rev));
  return tree;
}

}  // namespace vesk::engine::git_rev
