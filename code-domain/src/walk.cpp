// The directory walk, the parallel reads of kept files and the walk's summary lines.
#include "vesk/code_domain/walk.hpp"

#include <fmt/format.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "fs_util.hpp"
#include "text.hpp"
#include "vesk/code_domain/script_files.hpp"
#include "vesk/graph/line_ends.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {

namespace fs = std::filesystem;

namespace {

struct FileRead {
  enum class Kind : uint8_t { Unread, Doc, Json, Source } kind = Kind::Unread;
  std::optional<std::string> text;
  bool over_cap = false;
  uint64_t too_large = 0;  // Source: the size of a file past kMaxWalkedFileBytes; Markdown: past kDocCap
  // The bytes are not UTF-8: a Source keeps them (parsers read bytes), a document or an
  // admitted JSON file is left unread (text none) and named.
  bool invalid_utf8 = false;
  bool minified = false;  // Source: script text packed by a minifier, left out of the build
};

// A source or document read at most up to the cap; past it only its size is kept.
FileRead source_read(std::optional<std::string> bytes, std::optional<uint64_t> size) {
  if (bytes) {
    bool invalid = !text::valid_utf8(*bytes);
    return {FileRead::Kind::Source, std::move(bytes), false, 0, invalid};
  }
  if (size && *size > kMaxWalkedFileBytes) return {FileRead::Kind::Source, std::nullopt, false, *size};
  return {};
}

// Where a kept file is read from: the entry `name` of the open directory `dir_fd`, or (for
// a link, whose target is looked up as its whole path always was) `path`.
struct FileAt {
  int dir_fd = -1;
  const char* name = nullptr;
  const fs::path& path;

  std::optional<std::string> bytes(uint64_t cap = UINT64_MAX) const {
    return dir_fd >= 0 ? fs_util::read_file_at(dir_fd, name, cap) : fs_util::read_file(path, cap);
  }
  std::optional<uint64_t> size() const {
    return dir_fd >= 0 ? fs_util::file_size_at(dir_fd, name) : fs_util::file_size(path);
  }
};

bool is_script_path(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && is_script_extension(name.substr(dot + 1));
}

// A text as the build reads it: classic Mac line ends made line feeds, so every line count
// and every grammar's row (which know only '\n') meets the file's own lines.
std::optional<std::string> with_line_feeds(std::optional<std::string> t) {
  if (t) vesk::text::lone_cr_to_lf(*t);
  return t;
}

FileRead read_walked_file(const WalkedFile& f, const FileAt& at, const WalkHooks& hooks) {
  using K = FileRead::Kind;
  switch (f.kind) {
    case WalkKind::Markdown:
    case WalkKind::MarkdownInput: {
      auto t = with_line_feeds(at.bytes(kDocCap));
      if (t && text::valid_utf8(*t)) return {K::Doc, std::move(t), false};
      if (f.kind == WalkKind::Markdown) {
        // Past the cap only the size is kept, so the build can name what it did not read.
        const std::optional<uint64_t> size = t ? std::nullopt : at.size();
        return {K::Unread, std::nullopt, false, size && *size > kDocCap ? *size : 0, t.has_value()};
      }
      if (t) return source_read(std::move(t), std::nullopt);
      t = with_line_feeds(at.bytes(kMaxWalkedFileBytes));
      return source_read(std::move(t), t ? std::nullopt : at.size());
    }
    case WalkKind::JsonCandidate: {
      auto size = at.size();
      if (!size) return {K::Json, std::nullopt, false};
      if (*size > kJsonCap) return {K::Json, std::nullopt, true};
      auto t = with_line_feeds(at.bytes(kJsonCap));
      if (!t) return {K::Json, std::nullopt, false};
      bool admitted =
          (hooks.is_appsettings_file ? hooks.is_appsettings_file : builtin_is_appsettings_file)(f.rel) ||
          (hooks.names_contract_kind ? hooks.names_contract_kind : builtin_names_contract_kind)(*t) ||
          (hooks.is_json_schema ? hooks.is_json_schema : builtin_is_json_schema)(*t);
      if (!admitted) return {K::Json, std::nullopt, false};
      if (!text::valid_utf8(*t)) return {K::Json, std::nullopt, false, 0, true};
      return {K::Json, std::move(t), false};
    }
    case WalkKind::Source: {
      auto t = with_line_feeds(at.bytes(kMaxWalkedFileBytes));
      // A minified library is not the project's code: its one-letter functions would answer
      // for it.
      if (t && is_script_path(f.rel) && is_minified_script(*t))
        return {K::Unread, std::nullopt, false, 0, false, true};
      return source_read(std::move(t), t ? std::nullopt : at.size());
    }
  }
  return {};
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// What one directory of the walk gives: its lines, kept files, regions, roots and counts in
// walk order. Subtrees are walked apart (on the pool when there is one) and appended in entry
// order, so the result never depends on scheduling.
struct Subtree {
  std::vector<std::string> lines;  // stderr lines, in order
  std::vector<WalkedFile> kept;
  std::vector<FileRead> reads;  // reads[i] belongs to kept[i]
  std::vector<SkippedRegion> regions;
  std::vector<ProjectRootEntry> roots;
  std::vector<std::string> reached;  // declared roots met
  CollapseCounts counts;
  uint64_t gitignore_files = 0, gitignore_patterns = 0, gitignored_files = 0, excluded_files = 0;
  uint64_t file_links = 0;  // links to files or folders inside the root, not read through the link
  uint64_t special_files = 0;  // FIFOs, sockets and devices: never opened, so nothing waits on one
  std::vector<std::string> generated;  // a package manager's runtime scripts, by name

  void append(Subtree&& o) {
    auto move_into = [](auto& to, auto& from) {
      if (to.empty()) to = std::move(from);
      else to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    move_into(lines, o.lines);
    move_into(kept, o.kept);
    move_into(reads, o.reads);
    move_into(regions, o.regions);
    move_into(roots, o.roots);
    move_into(reached, o.reached);
    for (size_t i = 0; i < counts.by_class.size(); ++i) counts.by_class[i] += o.counts.by_class[i];
    gitignore_files += o.gitignore_files;
    gitignore_patterns += o.gitignore_patterns;
    gitignored_files += o.gitignored_files;
    excluded_files += o.excluded_files;
    file_links += o.file_links;
    special_files += o.special_files;
    move_into(generated, o.generated);
  }
};

struct WalkContext {
  const WalkHooks& hooks;
  const WalkGating& gating;  // root and skip patterns; its stack and counters stay unused
  const std::set<std::string>& declared;
};

// The path of the walk from the root down to one directory.
struct DirPath {
  std::vector<const GitignoreEntry*> ignores;  // outermost first
  std::vector<IgnoreStatePtr> ignore_states;   // each matcher's state at this directory
  std::vector<DirId> ids;                      // directories from the root down
};

void print_line(const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); }

bool has_language(const WalkHooks& h, std::string_view rel) {
  return h.has_language && h.has_language(rel);
}
bool is_migration(const WalkHooks& h, std::string_view rel) {
  return (h.is_migration_file ? h.is_migration_file : builtin_is_migration_file)(rel);
}

std::optional<DirId> dir_id(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return DirId{st.st_dev, st.st_ino};
}

// `dir / name` spelled as std::filesystem spells it.
std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// An entry the walk cannot look at (a path beyond PATH_MAX, a link loop) is named, never
// dropped in silence; a link to nothing is simply absent.
void unreadable_entry(Subtree& out, const std::string& rel_dir, std::string_view name,
                      const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory) return;
  std::string rel = rel_dir.empty() ? std::string() : rel_dir + "/";
  rel += text::lossy_utf8(name);
  out.lines.push_back(fmt::format("[walk] warning: {}: cannot read: {}", rel, ec.message()));
}

enum class EntryType : uint8_t { Unknown, Dir, Regular, Link, Other };

EntryType type_of_mode(mode_t m) {
  if (S_ISLNK(m)) return EntryType::Link;
  if (S_ISDIR(m)) return EntryType::Dir;
  if (S_ISREG(m)) return EntryType::Regular;
  return EntryType::Other;
}

struct RawEntry {
  std::string name;
  EntryType type = EntryType::Unknown;  // as the listing gives it (DT_*)
};

// One directory read once: its entries in listing order, with the types the listing gives,
// and the directory's own id (links followed) for the cycle check.
struct Listing {
  bool ok = false;
  std::optional<DirId> id;
  std::vector<RawEntry> entries;
  int fd = -1;  // open until the directory's own files are read

  Listing() = default;
  Listing(Listing&& o) noexcept : ok(o.ok), id(o.id), entries(std::move(o.entries)), fd(o.fd) {
    o.fd = -1;
  }
  Listing& operator=(Listing&&) = delete;
  ~Listing() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool has(std::string_view name) const {
    for (const auto& e : entries)
      if (e.name == name) return true;
    return false;
  }
};

Listing list_dir(const std::string& path) {
  Listing out;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  out.ok = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0) out.id = DirId{st.st_dev, st.st_ino};
  alignas(8) char buf[32768];
  while (true) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;  // an error ends the listing with what it gave
    for (ssize_t at = 0; at < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + at);
      at += d->d_reclen;
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      EntryType t = EntryType::Unknown;
      switch (d->d_type) {
        case DT_DIR: t = EntryType::Dir; break;
        case DT_REG: t = EntryType::Regular; break;
        case DT_LNK: t = EntryType::Link; break;
        case DT_UNKNOWN: break;
        default: t = EntryType::Other; break;
      }
      out.entries.push_back({std::string(name), t});
    }
  }
  out.fd = fd;
  return out;
}

// Below this depth subdirectories are walked one after the other: the pool's waits nest, and
// a deep tree would pile them onto one worker's stack.
constexpr size_t kParallelDepth = 48;

// Paths this long are asked of the disk as they are, so they fail as they always did.
constexpr size_t kLongPath = 3800;

std::error_code lstat_type(const std::string& path, EntryType& type) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {errno, std::generic_category()};
  type = type_of_mode(st.st_mode);
  return {};
}

// At least three hashed bundle files (regular, not links) among the entries.
bool listed_hashed_bundle(const Listing& l, const std::string& dir) {
  int count = 0;
  for (const auto& e : l.entries) {
    std::string_view n = e.name;
    if (!is_bundle_asset_kind(n)) continue;
    if (!is_hashed_asset_name(text::lossy_utf8(e.name))) continue;
    EntryType t = EntryType::Unknown;
    if (lstat_type(join(dir, e.name), t) || t != EntryType::Regular) continue;
    if (++count >= 3) return true;
  }
  return false;
}

struct Entry {
  std::string raw;   // the file-system name
  std::string name;  // lossy UTF-8
  std::string path;
  bool is_link = false;
  EntryType type = EntryType::Unknown;  // links followed, once looked at
};

Subtree walk_dir(const WalkContext& c, const std::string& dir, const std::string& rel_dir,
                 Listing& listing, const DirPath& at);

// One subdirectory met by the walk: gated, collapsed into a region or walked.
Subtree visit_dir(const WalkContext& c, const Entry& e, const std::string& rel, const DirPath& at) {
  Subtree out;
  Listing listing = list_dir(e.path);
  fs::path path(e.path);
  ListedDir listed{listing.has(".git"), [&] { return listed_hashed_bundle(listing, e.path); }};
  GateDecision d = gate_dir(path, e.name, gitignored_at(at.ignores, at.ignore_states, e.raw, true),
                            skipped_text(c.gating, e.path, true),
                            listing.ok ? &listed : nullptr);
  if (d.kind == GateDecision::Kind::Collapse) {
    ++out.counts.by_class[static_cast<size_t>(d.cls)];
    out.regions.push_back({rel, e.name, d.reason});
    return out;
  }
  if (d.kind == GateDecision::Kind::Skip) return out;
  auto id = listing.ok ? listing.id : dir_id(path);
  if (!id || std::find(at.ids.begin(), at.ids.end(), *id) != at.ids.end())
    return out;  // a link back to a directory being walked
  DirPath below;
  below.ids = at.ids;
  below.ids.push_back(*id);
  below.ignores = at.ignores;
  below.ignore_states = enter_gitignore_dir(at.ignores, at.ignore_states, e.raw);
  LoadedGitignore ignore;
  if (!listing.ok || listing.has(".gitignore")) ignore = load_gitignore(c.gating.root, path);
  if (!ignore.warning.empty()) out.lines.push_back("[walk] warning: " + ignore.warning);
  if (ignore.counted) {
    ++out.gitignore_files;
    out.gitignore_patterns += ignore.patterns;
  }
  if (ignore.entry) {
    below.ignores.push_back(ignore.entry.get());
    below.ignore_states.push_back(ignore_start_state(ignore.entry->matcher));
  }
  if (listing.ok) out.append(walk_dir(c, e.path, rel, listing, below));
  return out;
}

// What one file entry gives: kept (and read) or not, and a line.
struct FileSlot {
  std::optional<WalkedFile> kept;
  FileRead read;
  std::string line;
};

void keep_file(const WalkContext& c, Subtree& out, FileSlot& slot, const Entry& e,
               const std::string& rel, const DirPath& at) {
  if (skipped_text(c.gating, e.path, false)) {
    ++out.excluded_files;
    return;
  }
  if (gitignored_at(at.ignores, at.ignore_states, e.raw, false)) {
    ++out.gitignored_files;
    return;
  }
  if (!walk_reads(rel, c.hooks)) return;
  if (is_generated_runtime_name(e.name)) {
    out.generated.push_back(rel);
    return;
  }
  std::string lower = text::ascii_lower(rel);
  const WalkHooks& h = c.hooks;
  if (lower.ends_with(".md")) {
    bool input = has_language(h, rel) || is_build_input(rel, h);
    slot.kept = WalkedFile{rel, fs::path(e.path), input ? WalkKind::MarkdownInput : WalkKind::Markdown};
  } else if (lower.ends_with(".json") && !is_build_input(rel, h)) {
    slot.kept = WalkedFile{rel, fs::path(e.path), WalkKind::JsonCandidate};
  } else if (is_migration(h, rel) && fs_util::file_size(e.path).value_or(0) > kMigrationCap) {
    slot.line = fmt::format("[migrations] skipped file={} over_cap={}", rel, kMigrationCap);
  } else if (has_language(h, rel) || is_build_input(rel, h)) {
    slot.kept = WalkedFile{rel, fs::path(e.path), WalkKind::Source};
  }
}

// At least this many files in one directory are read on the pool rather than in turn.
constexpr size_t kPooledReads = 16;

Subtree walk_dir(const WalkContext& c, const std::string& dir, const std::string& rel_dir,
                 Listing& listing, const DirPath& at) {
  Subtree out;
  if (!c.declared.empty() && c.declared.contains(rel_dir)) out.reached.push_back(rel_dir);
  std::vector<Entry> entries;
  entries.reserve(listing.entries.size());
  // The listing's types stand for a look at each entry once one look has shown the
  // directory searchable; until then, and for long paths, each entry is looked at itself.
  bool searchable = false;
  for (const auto& r : listing.entries) {
    Entry e{r.name, {}, join(dir, r.name), false, r.type};
    bool long_path = e.path.size() >= kLongPath;
    if (e.type == EntryType::Unknown || !searchable || long_path) {
      if (auto ec = lstat_type(e.path, e.type)) {
        unreadable_entry(out, rel_dir, e.raw, ec);
        continue;
      }
      if (!long_path) searchable = true;
    }
    e.is_link = e.type == EntryType::Link;
    // A link that leaves the checkout could pull outside files into a saved graph.
    if (e.is_link && !fs_util::resolves_inside(c.gating.root, fs::path(e.path))) continue;
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.raw < b.raw; });
  for (auto& e : entries) e.name = text::lossy_utf8(e.raw);

  std::vector<std::string> files;
  for (const auto& e : entries)
    if (e.type != EntryType::Dir) files.push_back(e.name);
  if (auto hit = detect_manifest(files, fs::path(dir)))
    out.roots.push_back(manifest_root(rel_dir, hit->ecosystem, hit->manifest, hit->label));

  // Links are followed here, in entry order, so their warnings keep their place.
  std::vector<std::string> warnings(entries.size());
  std::vector<size_t> subdirs;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    if (is_tool_folder_name(e.name)) continue;
    if (e.is_link) {
      struct stat st {};
      if (::stat(e.path.c_str(), &st) != 0) {
        Subtree w;
        unreadable_entry(w, rel_dir, e.raw, {errno, std::generic_category()});
        if (!w.lines.empty()) warnings[i] = std::move(w.lines[0]);
        e.type = EntryType::Unknown;
        continue;
      }
      e.type = type_of_mode(st.st_mode);
      // The target is walked where it lies; read again through the link it would be a second
      // module holding a copy of every symbol, which also defeats unique-name binding. A link
      // to a folder would copy a whole subtree that way, so it is an alias too.
      if (e.type == EntryType::Regular || e.type == EntryType::Dir) {
        ++out.file_links;
        e.type = EntryType::Unknown;
        continue;
      }
    }
    if (e.type == EntryType::Dir) subdirs.push_back(i);
    if (e.type == EntryType::Other) ++out.special_files;
  }
  auto rel_of = [&](const Entry& e) { return rel_dir.empty() ? e.name : rel_dir + "/" + e.name; };
  bool pooled = c.hooks.run_indexed && at.ids.size() < kParallelDepth;

  // This directory's files are kept and read while it is open; its subdirectories after.
  std::vector<FileSlot> slots(entries.size());
  std::vector<size_t> to_read;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (is_tool_folder_name(e.name) || e.type != EntryType::Regular) continue;
    keep_file(c, out, slots[i], e, rel_of(e), at);
    if (slots[i].kept) to_read.push_back(i);
  }
  auto read = [&](size_t j) {
    const Entry& e = entries[to_read[j]];
    FileSlot& slot = slots[to_read[j]];
    try {
      FileAt where{e.is_link ? -1 : listing.fd, e.raw.c_str(), slot.kept->path};
      slot.read = read_walked_file(*slot.kept, where, c.hooks);
    } catch (...) {
      slot.read = {};  // one unreadable file never stops the walk
    }
  };
  if (pooled && to_read.size() >= kPooledReads) {
    c.hooks.run_indexed(to_read.size(), read);
  } else {
    for (size_t j = 0; j < to_read.size(); ++j) read(j);
  }
  listing.close();

  std::vector<Subtree> below(subdirs.size());
  auto visit = [&](size_t j) {
    const Entry& e = entries[subdirs[j]];
    below[j] = visit_dir(c, e, rel_of(e), at);
  };
  if (pooled && subdirs.size() > 1) {
    c.hooks.run_indexed(subdirs.size(), visit);
  } else {
    for (size_t j = 0; j < subdirs.size(); ++j) visit(j);
  }

  size_t next_dir = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!warnings[i].empty()) out.lines.push_back(std::move(warnings[i]));
    if (next_dir < subdirs.size() && subdirs[next_dir] == i) {
      out.append(std::move(below[next_dir++]));
      continue;
    }
    FileSlot& slot = slots[i];
    if (!slot.line.empty()) out.lines.push_back(std::move(slot.line));
    if (slot.kept) {
      out.kept.push_back(std::move(*slot.kept));
      out.reads.push_back(std::move(slot.read));
    }
  }
  return out;
}

// The declared [[project]] roots, after the tree has been read.
void resolve_declared(const WalkOverlay& overlay, const std::set<std::string>& reached,
                      WalkOutput& out) {
  uint64_t declared = 0, shadowed = 0, missing = 0;
  for (const auto& decl : overlay.projects) {
    std::string p = normalize_decl_path(decl.path);
    if (reached.contains(p)) {
      auto prev = std::find_if(out.roots.begin(), out.roots.end(),
                               [&](const ProjectRootEntry& r) { return r.path == p; });
      if (prev != out.roots.end()) {
        print_line(fmt::format("[roots] declared root {} shadowed by {} manifest {}", p,
                               prev->ecosystem, prev->manifest));
        ++shadowed;
        continue;
      }
      ProjectRootEntry e = declared_root(p, decl.label);
      if (decl.label && std::string(text::trim(*decl.label)) != e.label)
        print_line(fmt::format(
            "[roots] declared root {} label {} rejected (a label holds no `::`, `${{` or control "
            "chars, at most 200 chars): using {}",
            p, json::quote(*decl.label), json::quote(e.label)));
      out.roots.push_back(std::move(e));
      ++declared;
      continue;
    }
    std::string reason = "not a directory the walk reads (absent, a file, or under a skipped directory)";
    for (const auto& r : out.regions) {
      if (p == r.path || (p.starts_with(r.path) && p.size() > r.path.size() && p[r.path.size()] == '/')) {
        reason = fmt::format("inside region {} ({})", r.path, skip_reason_name(r.reason));
        break;
      }
    }
    print_line(fmt::format("[roots] declared root {} skipped: {}", p, reason));
    ++missing;
  }
  print_line(fmt::format("[roots] declared={} shadowed={} missing={}", declared, shadowed, missing));
}

}  // namespace

bool walk_reads(std::string_view rel, const WalkHooks& hooks) {
  std::string lower = text::ascii_lower(rel);
  return lower.ends_with(".md") || lower.ends_with(".json") || has_language(hooks, rel) || is_build_input(rel, hooks);
}

WalkOutput walk_repo(const fs::path& root, const WalkOverlay& overlay, const WalkHooks& hooks) {
  WalkOutput out;
  WalkGating gating = make_walk_gating(root, overlay.skip);
  std::set<std::string> declared, reached;
  for (const auto& d : overlay.projects) declared.insert(normalize_decl_path(d.path));
  WalkContext c{hooks, gating, declared};
  Subtree tree;
  {
    const std::string& top = root.native();
    Listing listing = list_dir(top);
    DirPath at;
    if (auto id = listing.ok ? listing.id : dir_id(root)) at.ids.push_back(*id);
    LoadedGitignore ignore;
    if (!listing.ok || listing.has(".gitignore")) ignore = load_gitignore(gating.root, root);
    if (!ignore.warning.empty()) tree.lines.push_back("[walk] warning: " + ignore.warning);
    if (ignore.counted) {
      ++tree.gitignore_files;
      tree.gitignore_patterns += ignore.patterns;
    }
    if (ignore.entry) {
      at.ignores.push_back(ignore.entry.get());
      at.ignore_states.push_back(ignore_start_state(ignore.entry->matcher));
    }
    if (listing.ok) tree.append(walk_dir(c, top, "", listing, at));
  }
  for (const auto& line : tree.lines) print_line(line);
  std::vector<WalkedFile> kept = std::move(tree.kept);
  out.regions = std::move(tree.regions);
  out.roots = std::move(tree.roots);
  reached.insert(tree.reached.begin(), tree.reached.end());
  const CollapseCounts& counts = tree.counts;
  gating.gitignore_files = tree.gitignore_files;
  gating.gitignore_patterns = tree.gitignore_patterns;
  gating.gitignored_files = tree.gitignored_files;
  gating.excluded_files = tree.excluded_files;

  std::vector<FileRead>& reads = tree.reads;
  // The files were read on the pool as the tree was walked; the line names the pool's size.
  size_t threads = hooks.run_indexed ? hooks.run_indexed(0, [](size_t) {}) : 1;

  uint64_t md = 0, json = 0, source = 0, sniffed = 0, admitted = 0, over_cap = 0, invalid_utf8 = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    switch (kept[i].kind) {
      case WalkKind::Markdown:
      case WalkKind::MarkdownInput: ++md; break;
      case WalkKind::JsonCandidate: ++json; break;
      case WalkKind::Source: ++source; break;
    }
    FileRead& r = reads[i];
    if (r.minified) out.minified.push_back(kept[i].rel);
    if (r.invalid_utf8) {
      ++invalid_utf8;
      if (!r.text) out.not_utf8.push_back(kept[i].rel);
    }
    switch (r.kind) {
      case FileRead::Kind::Doc: out.docs.push_back({kept[i].rel, std::move(*r.text)}); break;
      case FileRead::Kind::Json:
        ++sniffed;
        if (r.over_cap) ++over_cap;
        if (r.text) {
          ++admitted;
          out.files.push_back({kept[i].rel, std::move(*r.text)});
        }
        break;
      case FileRead::Kind::Source:
        if (r.text) out.files.push_back({kept[i].rel, std::move(*r.text), 0, r.invalid_utf8});
        else out.files.push_back({kept[i].rel, {}, r.too_large});
        break;
      case FileRead::Kind::Unread:
        if (r.too_large > 0) out.docs_too_large.push_back({kept[i].rel, {}, r.too_large});
        break;
    }
  }
  std::string line =
      fmt::format("[parallel] walk {}: read {} files on {} threads (md {}, json {}, source {})",
                  root.native(), md + json + source, threads, md, json, source);
  if (invalid_utf8 > 0) line += fmt::format(" invalid_utf8={}", invalid_utf8);
  out.file_links_skipped = tree.file_links;
  if (tree.file_links > 0) line += fmt::format(" file_links_skipped={}", tree.file_links);
  out.special_files_skipped = tree.special_files;
  if (tree.special_files > 0) line += fmt::format(" special_files_skipped={}", tree.special_files);
  out.generated = std::move(tree.generated);
  if (!out.generated.empty()) line += fmt::format(" generated_skipped={}", out.generated.size());
  if (!out.minified.empty()) line += fmt::format(" minified_skipped={}", out.minified.size());
  if (!out.docs_too_large.empty()) line += fmt::format(" docs_over_cap={}", out.docs_too_large.size());
  print_line(line);
  if (!overlay.projects.empty()) resolve_declared(overlay, reached, out);
  if (json > 0) print_line(fmt::format("[contract] json sniffed={} admitted={}", sniffed, admitted));
  if (over_cap > 0)
    print_line(fmt::format("[contract] json over_cap={} cap_bytes={}", over_cap, kJsonCap));
  std::stable_sort(out.roots.begin(), out.roots.end(),
                   [](const ProjectRootEntry& a, const ProjectRootEntry& b) { return a.path < b.path; });
  if (!out.roots.empty()) print_line(fmt::format("[roots] {}", roots_summary(out.roots)));
  if (counts.total() > 0) print_line(fmt::format("[walk] {}", collapse_summary(counts)));
  if (gating.gitignore_files > 0) print_line(fmt::format("[walk] {}", gitignore_summary(gating)));
  if (gating.skip) print_line(fmt::format("[walk] {}", skip_summary(gating)));
  return out;
}

Result<PreparedInput> prepare_input(const fs::path& root, const fs::path& source,
                                    const WalkOverlay& overlay, const WalkHooks& hooks) {
  if (!fs_util::is_dir(root)) return fail(fmt::format("not a directory: {}", root.native()));
  PreparedInput in;
  auto start = std::chrono::steady_clock::now();
  in.walk = walk_repo(root, overlay, hooks);
  in.walk_time = std::chrono::steady_clock::now() - start;
  in.identity = repo_identity(source);
  return in;
}

}  // namespace vesk::code_domain
