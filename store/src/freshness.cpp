// The freshness check: a layout is served as it is only when its manifest is readable, of this
// schema and this build, records the repository's current external inputs, and no source the
// build would read (nor any directory it would enter) changed after the manifest was written.
// Directory times are compared too, so a deleted or renamed source, or files unpacked with old
// times, still make the layout stale.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <xxhash.h>

#include "fault.hpp"
#include "vesk/code_domain/gating.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::store::layout {
namespace {

constexpr int kMaxDepth = 256;

int64_t ticks(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 10'000'000 + t.tv_nsec / 100;
}

bool under(const fs::path& p, const fs::path& prefix) {
  auto a = p.begin(), b = prefix.begin();
  for (; b != prefix.end(); ++a, ++b) {
    if (b->empty()) continue;  // a trailing separator
    if (a == p.end() || *a != *b) return false;
  }
  return true;
}

// A sidecar's ".order" state is derived from the sidecar it names, so it is no input itself.
bool skipped_input_name(std::string_view n) {
  return n == "manifest.json" || n == "parse_cache.bin" || n == ".gitignore" || n.ends_with(".gmap") ||
         n.ends_with(".lock") || n.ends_with(".tmp") || n.ends_with(".jsonl.order");
}

struct Entry {
  std::string name;
  bool dir = false, link = false, file = false;
  int64_t mtime = 0;
};

std::optional<std::vector<Entry>> list(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<Entry> out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Entry x;
    x.name = std::string(n);
    x.dir = S_ISDIR(st.st_mode);
    x.link = S_ISLNK(st.st_mode);
    x.file = S_ISREG(st.st_mode);
    x.mtime = ticks(st.st_mtim);
    out.push_back(std::move(x));
  }
  ::closedir(d);
  return out;
}

struct Scan {
  std::vector<fs::path> skip;
  fs::path layout;  // canonical layout directory
  int64_t reference = 0;
  gmap::RunIndexed run = nullptr;  // subdirectories side by side near the root, when given
};

// What the scan of one directory found: the verdict, and the counts and gitignore warnings a
// scan in listing order would have made up to it (a scan stops at its first newer source).
struct Found {
  bool stale = false;
  uint64_t gated = 0, files = 0;
  std::vector<std::string> lines;
  void add(Found&& f) {
    stale = f.stale;
    gated += f.gated;
    files += f.files;
    for (auto& l : f.lines) lines.push_back(std::move(l));
  }
};

// Directories this near the root have their subdirectories scanned on the pool: the scan is
// a stat of every entry, and one thread waits on each in turn. Source trees nest deep
// (src/main/kotlin/org/...): at three levels a few whole subtrees were left to one thread.
constexpr int kParallelDepth = 8;

// A directory on the way to the layout directory changes when the save creates that way; its
// own time counts only past the time of the entry the save made in it.
int64_t threshold(const Scan& s, const fs::path& dir) {
  if (!under(s.layout, dir) || s.layout == dir) return s.reference;
  auto rel = s.layout.lexically_relative(dir);
  if (rel.empty() || *rel.begin() == "..") return s.reference;
  auto t = mtime_ticks(dir / *rel.begin());
  return t && *t > s.reference ? *t : s.reference;
}

// `states`: each gitignore matcher of `g.stack`'s state at `dir` (the file's own, pushed here,
// starts at its directory), so each entry is judged by one step per pattern at any depth.
Found newer_under(const Scan& s, code_domain::WalkGating& g,
                  std::vector<code_domain::IgnoreStatePtr> states, const fs::path& dir, int depth) {
  Found out;
  auto entries = list(dir);
  if (!entries) return out;
  std::string warning;
  bool pushed = code_domain::push_gitignore(g, dir, &warning);
  if (!warning.empty()) out.lines.push_back(std::move(warning));
  if (pushed) states.push_back(code_domain::ignore_start_state(g.stack.back().matcher));
  // Each entry in listing order is settled here, up to the first one newer on its own; the
  // directories before it are descended into after, in that order, each to its own verdict.
  enum class Step : uint8_t { None, Gated, File, Descend };
  std::vector<Step> steps;
  steps.reserve(entries->size());
  std::vector<fs::path> subdirs;
  bool newer = false;  // the last step is itself newer than the layout
  for (const auto& e : *entries) {
    if (e.link) {
      steps.push_back(Step::None);
      continue;
    }
    fs::path p = dir / e.name;
    Step step = Step::None;
    if (e.dir) {
      bool tool = e.name == ".git" || e.name == ".hg" || e.name == ".svn" || e.name == ".vs" ||
                  e.name == ".vscode" || e.name == ".idea" || e.name == ".vesk";
      bool prefixed = false;
      for (const auto& k : s.skip) prefixed = prefixed || under(p, k);
      if (tool || prefixed) {
        step = Step::Gated;
      } else if (code_domain::gate_dir(p, e.name,
                                       code_domain::gitignored_at(g.stack, states, e.name, true),
                                       code_domain::skipped(g, p, true))
                     .kind == code_domain::GateDecision::Kind::Collapse) {
        step = Step::Gated;
        newer = e.mtime > s.reference;
      } else if (e.mtime > threshold(s, p)) {
        // An entry created, removed or renamed directly inside it.
        newer = true;
      } else if (depth >= kMaxDepth) {
        // Past the depth the scan follows, a directory is judged by its own time, which any
        // entry made, removed or renamed in it changes: what lies further down is not read.
        step = Step::Gated;
      } else {
        step = Step::Descend;
        subdirs.push_back(std::move(p));
      }
    } else if (e.file || !e.dir) {
      if (!code_domain::gitignored_at(g.stack, states, e.name, false) &&
          !code_domain::skipped(g, p, false)) {
        step = Step::File;
        newer = e.mtime > s.reference;
      }
    }
    steps.push_back(step);
    if (newer) break;
  }
  std::vector<Found> below(subdirs.size());
  auto states_in = [&](const fs::path& sub) {
    return code_domain::enter_gitignore_dir(g.stack, states, sub.filename().native());
  };
  if (s.run && depth < kParallelDepth && subdirs.size() > 1) {
    s.run(subdirs.size(), [&](size_t i) {
      code_domain::WalkGating own = g;
      below[i] = newer_under(s, own, states_in(subdirs[i]), subdirs[i], depth + 1);
    });
  } else {
    for (size_t i = 0; i < subdirs.size(); ++i) {
      below[i] = newer_under(s, g, states_in(subdirs[i]), subdirs[i], depth + 1);
      if (below[i].stale) break;
    }
  }
  size_t next = 0;
  for (size_t i = 0; i < steps.size() && !out.stale; ++i) {
    switch (steps[i]) {
      case Step::None: break;
      case Step::Gated: ++out.gated; break;
      case Step::File: ++out.files; break;
      case Step::Descend: out.add(std::move(below[next++])); break;
    }
    if (i + 1 == steps.size() && newer) out.stale = true;
  }
  if (pushed) code_domain::pop_gitignore(g);
  return out;
}

// XXH64 of a regular file, read 1 MiB at a time; none when it cannot be opened or read.
std::optional<uint64_t> stream_hash(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  XXH64_state_t* state = XXH64_createState();
  XXH64_reset(state, 0);
  std::vector<char> buf(size_t{1} << 20);
  bool ok = true;
  for (;;) {
    ssize_t k = ::read(fd, buf.data(), buf.size());
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      ok = false;
      break;
    }
    if (k == 0) break;
    XXH64_update(state, buf.data(), static_cast<size_t>(k));
  }
  uint64_t h = XXH64_digest(state);
  XXH64_freeState(state);
  ::close(fd);
  if (!ok) return std::nullopt;
  return h;
}

}  // namespace

std::optional<int64_t> mtime_ticks(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return ticks(st.st_mtim);
}

fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (!ec) return c;
  fs::path a = fs::absolute(p, ec);
  if (!ec) return a;
  return p;
}

ExternalInputs hash_external_inputs(const fs::path& repo) {
  ExternalInputs out;
  fs::path skip = repo / ".vesk" / "graph";
  std::vector<std::pair<fs::path, std::string>> stack{{repo / ".vesk", ".vesk"}};
  std::error_code ec;
  fs::path root = fs::canonical(repo, ec);
  if (ec) return out;
  while (!stack.empty()) {
    auto [dir, key] = std::move(stack.back());
    stack.pop_back();
    if (stack.size() > 4096) break;
    // A folder (`.vesk` itself among them) that a link leads out of the repository is never
    // opened, not even to be listed.
    std::error_code dec;
    const fs::path real_dir = fs::canonical(dir, dec);
    if (dec || !under(real_dir, root)) continue;
    auto entries = list(dir);
    if (!entries) continue;
    for (const auto& e : *entries) {
      fs::path p = dir / e.name;
      std::string k = key + "/" + e.name;
      if (e.dir) {
        if (p != skip) stack.emplace_back(p, k);
        continue;
      }
      if (e.link) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      } else if (!e.file) {
        continue;
      }
      if (skipped_input_name(e.name)) continue;
      // Links are followed only within the repository.
      std::error_code cec;
      fs::path real = fs::canonical(p, cec);
      if (cec || !under(real, root)) continue;
      if (auto h = stream_hash(real)) out[k] = gmap::hex16(*h);
    }
  }
  return out;
}

ExternalInputs recorded_inputs_for(const Manifest& m, const fs::path& gmap_dir,
                                   const fs::path& repo_path) {
  if (m.external_inputs_by_repo.empty()) return m.external_inputs;
  fs::path want = canonical_or_given(repo_path);
  for (const auto& r : m.repos) {
    if (!r.root) continue;
    if (canonical_or_given(gmap_dir / *r.root) == want) {
      auto it = m.external_inputs_by_repo.find(r.id);
      return it == m.external_inputs_by_repo.end() ? ExternalInputs{} : it->second;
    }
  }
  return m.external_inputs;
}

std::optional<std::string> first_changed_input(const ExternalInputs& recorded,
                                               const ExternalInputs& current) {
  for (const auto& [k, v] : recorded) {
    auto it = current.find(k);
    if (it == current.end() || it->second != v) return k;
  }
  for (const auto& [k, v] : current)
    if (!recorded.contains(k)) return k;
  return std::nullopt;
}

bool scan_sources_newer(const fs::path& repo_path, const fs::path& gmap_dir, int64_t reference,
                        gmap::RunIndexed run) {
  fs::path root = canonical_or_given(repo_path);
  Scan s;
  s.reference = reference;
  s.layout = canonical_or_given(gmap_dir);
  s.skip = {s.layout, root / ".vesk" / "graph", root / ".ai" / "repo-graph"};
  s.run = run;
  code_domain::WalkGating g = code_domain::make_walk_gating(root, {});
  Found found;
  struct stat st {};
  // The root's own time: an entry added, removed or renamed at the top level.
  if (::stat(root.c_str(), &st) == 0 && ticks(st.st_mtim) > threshold(s, root)) found.stale = true;
  if (!found.stale) found = newer_under(s, g, {}, root, 0);
  for (const auto& line : found.lines) std::fprintf(stderr, "%s\n", line.c_str());
  const char* v = std::getenv("VESK_STORE_VERBOSE");
  if (v && std::string_view(v) == "1")
    std::fprintf(stderr, "[gmap] stale-scan: gated=%llu files=%llu verdict=%s\n",
                 static_cast<unsigned long long>(found.gated), static_cast<unsigned long long>(found.files),
                 found.stale ? "stale" : "fresh");
  return found.stale;
}

bool is_stale(const fs::path& gmap_dir, const fs::path& repo_path, gmap::RunIndexed run) {
  auto when = mtime_ticks(gmap_dir / "manifest.json");
  if (!when) return true;
  auto bytes = gmap::read_capped(AT_FDCWD, (gmap_dir / "manifest.json").string(), gmap::kMaxManifestBytes);
  if (!bytes) return true;
  auto v = probe_manifest_schema(*bytes);
  if (!v) return true;
  if (*v != kManifestSchema) {
    std::fprintf(stderr, "[gmap] stale: manifest schema %u != %u - regenerating\n", *v, kManifestSchema);
    return true;
  }
  auto m = parse_manifest(*bytes);
  if (!m) return true;
  if (m->engine_version != engine_version() || m->build_stamp != build_stamp()) {
    std::fprintf(stderr, "[gmap] stale: build stamp mismatch (manifest=%s+%s build=%s) \u2014 regenerating\n",
                 m->engine_version.c_str(), m->build_stamp.c_str(), build_stamp().c_str());
    return true;
  }
  if (auto e = layout_disagreement(gmap_dir, *m)) {
    std::fprintf(stderr, "[gmap] stale: layout files and manifest disagree (%s) - regenerating\n",
                 rebuild_reason(*e).value_or(display(*e)).c_str());
    return true;
  }
  ExternalInputs current = hash_external_inputs(repo_path);
  if (auto k = first_changed_input(recorded_inputs_for(*m, gmap_dir, repo_path), current)) {
    std::fprintf(stderr, "[gmap] stale: external input changed (%s) - regenerating\n", k->c_str());
    return true;
  }
  return scan_sources_newer(repo_path, gmap_dir, *when, run);
}

}  // namespace vesk::store::layout
