// The directory walk, the parallel reads of kept files and the walk's summary lines.
#include "vesk/code_domain/walk.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "fs_util.hpp"
#include "text.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::code_domain {

namespace fs = std::filesystem;

namespace {

struct FileRead {
  enum class Kind : uint8_t { Unread, Doc, Json, Source } kind = Kind::Unread;
  std::optional<std::string> text;
  bool over_cap = false;
};

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct WalkState {
  const fs::path& root;
  const WalkHooks& hooks;
  WalkGating& gating;
  std::vector<WalkedFile>& kept;
  WalkOutput& out;
  CollapseCounts& counts;
  const std::set<std::string>& declared;
  std::set<std::string>& reached;
  std::vector<DirId> on_path;  // directories from the root down to the current one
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

// An entry the walk cannot look at (a path beyond PATH_MAX, a link loop) is named, never
// dropped in silence; a link to nothing is simply absent.
void unreadable_entry(const std::string& rel_dir, const fs::path& p, const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory) return;
  std::string rel = rel_dir.empty() ? std::string() : rel_dir + "/";
  rel += text::lossy_utf8(p.filename().native());
  print_line(fmt::format("[walk] warning: {}: cannot read: {}", rel, ec.message()));
}

struct Entry {
  std::string name;  // lossy UTF-8
  fs::path path;
  bool is_link = false;
};

void walk_dir(WalkState& s, const fs::path& dir, const std::string& rel_dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  if (!s.declared.empty() && s.declared.contains(rel_dir)) s.reached.insert(rel_dir);
  std::vector<Entry> entries;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    auto lst = it->symlink_status(e2);
    if (e2) {
      unreadable_entry(rel_dir, it->path(), e2);
      continue;
    }
    Entry e{"", it->path(), fs::is_symlink(lst)};
    // A link that leaves the checkout could pull outside files into a saved graph.
    if (e.is_link && !fs_util::resolves_inside(s.gating.root, e.path)) continue;
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.path.filename().native() < b.path.filename().native();
  });
  for (auto& e : entries) e.name = text::lossy_utf8(e.path.filename().native());

  std::vector<std::string> files;
  for (const auto& e : entries)
    if (e.is_link || !fs_util::is_dir(e.path)) files.push_back(e.name);
  if (auto hit = detect_manifest(files, dir))
    s.out.roots.push_back(manifest_root(rel_dir, hit->ecosystem, hit->manifest, hit->label));

  for (const auto& e : entries) {
    if (is_tool_folder_name(e.name)) continue;
    std::string rel = rel_dir;
    if (!rel.empty()) rel += '/';
    rel += e.name;
    std::error_code e2;
    auto st = fs::status(e.path, e2);
    if (e2) {
      unreadable_entry(rel_dir, e.path, e2);
      continue;
    }
    if (fs::is_directory(st)) {
      GateDecision d = gate_dir(e.path, e.name, gitignored(s.gating, e.path, true),
                                skipped(s.gating, e.path, true));
      if (d.kind == GateDecision::Kind::Collapse) {
        ++s.counts.by_class[static_cast<size_t>(d.cls)];
        s.out.regions.push_back({rel, e.name, d.reason});
        continue;
      }
      if (d.kind == GateDecision::Kind::Skip) continue;
      auto id = dir_id(e.path);
      if (!id || std::find(s.on_path.begin(), s.on_path.end(), *id) != s.on_path.end())
        continue;  // a link back to a directory being walked
      s.on_path.push_back(*id);
      bool pushed = push_gitignore(s.gating, e.path);
      walk_dir(s, e.path, rel);
      if (pushed) pop_gitignore(s.gating);
      s.on_path.pop_back();
      continue;
    }
    if (!fs::is_regular_file(st)) continue;
    if (file_skipped(s.gating, e.path) || file_gitignored(s.gating, e.path)) continue;
    std::string lower = text::ascii_lower(rel);
    if (lower.ends_with(".md")) {
      bool input = has_language(s.hooks, rel) || is_build_input(rel, s.hooks);
      s.kept.push_back({rel, e.path, input ? WalkKind::MarkdownInput : WalkKind::Markdown});
    } else if (lower.ends_with(".json") && !is_build_input(rel, s.hooks)) {
      s.kept.push_back({rel, e.path, WalkKind::JsonCandidate});
    } else if (is_migration(s.hooks, rel) && fs_util::file_size(e.path).value_or(0) > kMigrationCap) {
      print_line(fmt::format("[migrations] skipped file={} over_cap={}", rel, kMigrationCap));
    } else if (has_language(s.hooks, rel) || is_build_input(rel, s.hooks)) {
      s.kept.push_back({rel, e.path, WalkKind::Source});
    }
  }
}

FileRead read_walked_file(const WalkedFile& f, const WalkHooks& hooks) {
  using K = FileRead::Kind;
  switch (f.kind) {
    case WalkKind::Markdown:
    case WalkKind::MarkdownInput: {
      if (auto t = fs_util::read_text(f.path, kDocCap)) return {K::Doc, std::move(t), false};
      if (f.kind == WalkKind::Markdown) return {};
      if (auto t = fs_util::read_text(f.path)) return {K::Source, std::move(t), false};
      return {};
    }
    case WalkKind::JsonCandidate: {
      auto size = fs_util::file_size(f.path);
      if (!size) return {K::Json, std::nullopt, false};
      if (*size > kJsonCap) return {K::Json, std::nullopt, true};
      auto t = fs_util::read_text(f.path, kJsonCap);
      if (!t) return {K::Json, std::nullopt, false};
      bool admitted =
          (hooks.is_appsettings_file ? hooks.is_appsettings_file : builtin_is_appsettings_file)(f.rel) ||
          (hooks.names_contract_kind ? hooks.names_contract_kind : builtin_names_contract_kind)(*t) ||
          (hooks.is_json_schema ? hooks.is_json_schema : builtin_is_json_schema)(*t);
      if (!admitted) t.reset();
      return {K::Json, std::move(t), false};
    }
    case WalkKind::Source:
      if (auto t = fs_util::read_text(f.path)) return {K::Source, std::move(t), false};
      return {};
  }
  return {};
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

WalkOutput walk_repo(const fs::path& root, const WalkOverlay& overlay, const WalkHooks& hooks) {
  WalkOutput out;
  WalkGating gating = make_walk_gating(root, overlay.skip);
  std::set<std::string> declared, reached;
  for (const auto& d : overlay.projects) declared.insert(normalize_decl_path(d.path));
  std::vector<WalkedFile> kept;
  CollapseCounts counts;
  WalkState state{root, hooks, gating, kept, out, counts, declared, reached, {}};
  if (auto id = dir_id(root)) state.on_path.push_back(*id);
  bool pushed = push_gitignore(gating, root);
  walk_dir(state, root, "");
  if (pushed) pop_gitignore(gating);

  std::vector<FileRead> reads(kept.size());
  auto read = [&](size_t i) {
    try {
      reads[i] = read_walked_file(kept[i], hooks);
    } catch (...) {
      reads[i] = {};  // one unreadable file never stops the walk
    }
  };
  size_t threads = 1;
  if (hooks.run_indexed) {
    threads = hooks.run_indexed(kept.size(), read);
  } else {
    for (size_t i = 0; i < kept.size(); ++i) read(i);
  }

  uint64_t md = 0, json = 0, source = 0, sniffed = 0, admitted = 0, over_cap = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    switch (kept[i].kind) {
      case WalkKind::Markdown:
      case WalkKind::MarkdownInput: ++md; break;
      case WalkKind::JsonCandidate: ++json; break;
      case WalkKind::Source: ++source; break;
    }
    FileRead& r = reads[i];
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
      case FileRead::Kind::Source: out.files.push_back({kept[i].rel, std::move(*r.text)}); break;
      case FileRead::Kind::Unread: break;
    }
  }
  print_line(fmt::format("[parallel] walk {}: read {} files on {} threads (md {}, json {}, source {})",
                         root.native(), md + json + source, threads, md, json, source));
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
