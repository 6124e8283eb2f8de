// Builds over checkouts laid out by an attacker: FIFOs and devices where files are expected,
// links that leave the repository. The build finishes, reads nothing outside the root, and
// says why it left a file out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vesk/engine/api.hpp"
#include "vesk/engine/build.hpp"

namespace fs = std::filesystem;
using namespace vesk;

namespace hostile_tree_test {

// An ofstream does not create missing folders, so the parents are made first and callers may name
// nested paths. The temporary stream closes at the end of its statement, so the text is visible to
// a build started afterwards.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Owns one temporary folder with `repo` and `outside` as siblings, so a link that climbs out of
// `repo` can reach `outside` by a relative path. The process id keeps parallel test processes
// apart. Two objects with the same name in one process would share the folder, so the loops below
// let one die before making the next.
class Scratch {
 public:
  explicit Scratch(std::string_view name)
      : dir_(fs::temp_directory_path() /
             (std::string("vesk_hostile_") + std::string(name) + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "repo");
    fs::create_directories(dir_ / "outside");
  }
  // remove_all deletes links and FIFOs themselves and does not follow or open them, so cleanup
  // cannot reach through a link to a device.
  ~Scratch() { fs::remove_all(dir_); }
  fs::path repo() const { return dir_ / "repo"; }
  fs::path outside() const { return dir_ / "outside"; }

 private:
  fs::path dir_;
};

// A small TypeScript and Python repository, so every reader has something to read.
void lay_sources(const fs::path& repo) {
  write(repo / "web/package.json", R"({"name": "web"})");
  write(repo / "web/src/app.ts", "export function main() { return fetch('/api/orders'); }\n");
  write(repo / "api/pyproject.toml", "[project]\nname = \"api\"\n");
  write(repo / "api/app.py", "def handler():\n    return 1\n");
}

// `finished` tells whether the deadline was met, `ok` whether the build returned a value. A build
// released late may have `ok` true and `finished` false. `nodes` stays 0 when the build fails.
struct Built {
  bool finished = false;
  bool ok = false;
  size_t nodes = 0;
  std::string err;
};

// Runs a build with a deadline; a build blocked on a FIFO is released by writing to it.
Built build_within(const fs::path& repo, std::vector<fs::path> fifos = {}) {
  // std::launch::async forces a thread of its own; a deferred task would never report ready. The
  // stderr capture belongs to the whole process, so only one of these builds may run at a time.
  auto job = std::async(std::launch::async, [repo] {
    Built b;
    testing::internal::CaptureStderr();
    auto r = engine::generate(repo.string(), false, true);
    b.err = testing::internal::GetCapturedStderr();
    b.ok = r.has_value();
    if (r)
      for (const auto& g : r->graph.repos) b.nodes += g.nodes.size();
    return b;
  });
  if (job.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
    Built b = job.get();
    b.finished = true;
    return b;
  }
  // Opening the write end wakes a reader blocked in open, and closing it at once gives that reader
  // end of file; no bytes are sent. O_NONBLOCK makes the open fail instead of hanging when nobody
  // is reading.
  for (const auto& f : fifos) {
    int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // This wait has no deadline, so a test must pass in `fifos` whatever its build could block on.
  Built b = job.get();
  b.finished = false;
  return b;
}

TEST(HostileTree, FifosWhereFilesAreExpectedNeverBlock) {
  const char* kCases[] = {"go.mod", "tsconfig.json", "tsconfig.base.json",
                          ".vesk/docs-snapshot/manifest.jsonl", ".vesk/overlay.toml",
                          ".vesk/cells.jsonl", ".gitignore", "web/src/app.ts"};
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    Scratch s("fifo");
    lay_sources(s.repo());
    fs::path fifo = s.repo() / name;
    // `web/src/app.ts` already exists as a regular file and mkfifo refuses an existing path. For
    // the other names this removes nothing.
    fs::remove(fifo);
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Built b = build_within(s.repo(), {fifo});
    EXPECT_TRUE(b.finished) << "the build blocked on the FIFO";
    EXPECT_TRUE(b.ok) << b.err;
  }
}

TEST(HostileTree, LinkToADeviceIsNotRead) {
  Scratch s("device");
  lay_sources(s.repo());
  // /dev/zero never reaches end of file, so a reader that followed the link would not return.
  // There is no FIFO to release here.
  fs::create_symlink("/dev/zero", s.repo() / "go.mod");
  fs::create_symlink("/dev/zero", s.repo() / "tsconfig.json");
  Built b = build_within(s.repo());
  EXPECT_TRUE(b.finished);
  EXPECT_TRUE(b.ok) << b.err;
  EXPECT_GT(b.nodes, 0u);
}

TEST(HostileTree, VeskFilesBehindLinksOutOfTheRepositoryAreNotApplied) {
  // An outside overlay that would skip the whole walk.
  const std::string kSkipAll = "version = 1\n[walk]\nskip = [\"**\"]\n";
  struct Case {
    const char* name;
    bool link_folder;  // `.vesk` itself, else `.vesk/overlay.toml`
  };
  const Case kCases[] = {{"file link", false}, {"folder link", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Scratch s("escape");
    lay_sources(s.repo());
    write(s.outside() / "overlay.toml", kSkipAll);
    if (c.link_folder) {
      fs::create_symlink(s.outside(), s.repo() / ".vesk");
    } else {
      fs::create_directories(s.repo() / ".vesk");
      // A relative target resolves from the folder holding the link: `repo/.vesk/../../outside` is
      // the sibling `outside`. That is why `.vesk` has to be a real folder in this case.
      fs::create_symlink(fs::path("../../outside/overlay.toml"), s.repo() / ".vesk/overlay.toml");
    }
    Built b = build_within(s.repo());
    ASSERT_TRUE(b.ok) << b.err;
    // If the outside `**` skip took effect the walk would find nothing, so a positive count shows
    // it was ignored.
    EXPECT_GT(b.nodes, 0u) << "the outside skip pattern was applied";
    EXPECT_NE(b.err.find(".vesk/overlay.toml: cannot read: the path leads outside the repository"),
              std::string::npos)
        << b.err;
  }
}

// Every path below `dir` that was opened while `run` ran (inotify reports opens, not looks).
template <class Run>
std::set<std::string> opened_below(const fs::path& dir, Run run) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::map<int, fs::path> watched;
  // An inotify watch covers one folder and not its subfolders, and events carry only the watch
  // number. Hence one watch per folder, and a map back to its path.
  auto watch = [&](const fs::path& p) {
    int wd = ::inotify_add_watch(fd, p.c_str(), IN_OPEN | IN_ACCESS);
    EXPECT_GE(wd, 0) << p;
    watched[wd] = p;
  };
  std::vector<fs::path> dirs{dir};
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_directory()) dirs.push_back(e.path());
  for (const auto& d : dirs) watch(d);
  alignas(inotify_event) char buf[65536];
  while (::read(fd, buf, sizeof buf) > 0) {
  }  // the listing above opened the folders
  run();
  std::set<std::string> out;
  while (true) {
    // With IN_NONBLOCK an empty queue makes read return -1, which ends the loop instead of waiting
    // for more events.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    // Records vary in size: a fixed header, then `len` bytes of padded name. A zero `len` means
    // the event is about the watched folder itself.
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      fs::path base = watched[ev->wd];
      out.insert((ev->len ? base / ev->name : base).string());
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(fd);
  return out;
}

TEST(HostileTree, NothingOutsideIsOpenedWhenEveryLinkLeadsOut) {
  Scratch s("sentinel");
  lay_sources(s.repo());
  // Each outside target is a sentinel: opening it shows in the watch.
  const char* kFiles[] = {"go.mod",          "tsconfig.json", "tsconfig.base.json", ".gitignore",
                          "web/src/leak.ts", "api/leak.py",   "README.md",          "package.json",
                          "Cargo.toml",      "pyproject.toml", "composer.json",     "api/data.json"};
  for (const char* f : kFiles) {
    // The targets share one folder and are named by file name alone, so the names in kFiles must
    // stay distinct. The links must also miss the paths lay_sources wrote, since create_symlink
    // fails on an existing path.
    fs::path target = s.outside() / "files" / fs::path(f).filename();
    write(target, "module example.com/leak\n");
    fs::path link = s.repo() / f;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
  }
  write(s.outside() / "tree/src/deep.ts", "export const x = 1;\n");
  write(s.outside() / "tree/.gitignore", "*.ts\n");
  fs::create_symlink(s.outside() / "tree", s.repo() / "web/linked");
  write(s.outside() / "vesk/overlay.toml", "version = 1\n");
  write(s.outside() / "vesk/cells.jsonl", "\n");
  write(s.outside() / "vesk/vectors.jsonl", "\n");
  write(s.outside() / "vesk/docs-snapshot/manifest.jsonl", "\n");
  fs::create_symlink(s.outside() / "vesk", s.repo() / ".vesk");

  Built b;
  // The sentinels are written before the watch starts, because creating them opens them too.
  auto opened = opened_below(s.outside(), [&] { b = build_within(s.repo()); });
  ASSERT_TRUE(b.ok) << b.err;
  // An empty set of opens would also result from a build that did nothing, so the node count has
  // to be checked as well.
  EXPECT_GT(b.nodes, 0u);
  EXPECT_EQ(opened, std::set<std::string>{});
}

}  // namespace
