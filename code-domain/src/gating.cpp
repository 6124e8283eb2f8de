// Directory gating, the gitignore stack, the skip matcher and the shared name tests.
#include "vesk/code_domain/gating.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "fs_util.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "text.hpp"
#include "vesk/graph/line_ends.hpp"

namespace vesk::code_domain {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kToolFolders[] = {".hg", ".vs", ".git", ".svn", ".idea", ".vesk",
                                             ".vscode"};

// None as well when the path is not below the entry's directory.
IgnoreVerdict entry_verdict(const GitignoreEntry& e, std::string_view path, bool is_dir) {
  auto rel = fs_util::rel_under(e.dir, path);
  if (!rel) return IgnoreVerdict::None;
  return ignore_verdict(e.matcher, *rel, is_dir);
}

// A matcher's directory as the walk's paths spell it ("./repo" and "repo" alike).
std::string root_text(const fs::path& p) { return std::string(fs_util::strip_dot_slash(p.native())); }

}  // namespace

std::string_view skip_reason_name(SkipReason r) {
  static constexpr std::string_view kNames[] = {"vendored",  "build_output", "submodule",
                                                "worktree",  "nested_repo",  "excluded"};
  static_assert(std::size(kNames) == 6);
  auto i = static_cast<size_t>(r);
  return i < std::size(kNames) ? kNames[i] : "build_output";
}

uint64_t CollapseCounts::total() const {
  return std::accumulate(by_class.begin(), by_class.end(), uint64_t{0});
}

WalkGating make_walk_gating(const fs::path& root, std::span<const std::string> skip_patterns) {
  WalkGating g;
  std::error_code ec;
  g.root = fs::canonical(root, ec);
  if (ec) g.root = fs::absolute(root, ec).lexically_normal();
  if (!skip_patterns.empty()) {
    GitignoreEntry e{root_text(root), {}};
    uint32_t n = 0;
    for (const auto& p : skip_patterns) (void)add_ignore_line(e.matcher, p, ++n);
    g.skip_patterns = e.matcher.patterns.size();
    if (!e.matcher.patterns.empty()) g.skip = std::move(e);
  }
  return g;
}

bool layout_file_name(std::string_view n) {
  return n == "manifest.json" || n == ".gitignore" || (n.size() > 5 && n.ends_with(".gmap"));
}

LoadedGitignore load_gitignore(const fs::path& root, const fs::path& dir) {
  LoadedGitignore out;
  fs::path file = dir / ".gitignore";
  if (!fs_util::is_regular_file(file)) return out;
  // A link to a file outside the checkout is not read: its lines would reach warnings.
  if (fs_util::is_symlink(file) && !fs_util::resolves_inside(root, file)) return out;
  auto entry = std::make_unique<GitignoreEntry>(GitignoreEntry{root_text(dir), {}});
  GitignoreEntry& e = *entry;
  std::vector<std::string> errors;
  // Capped on the opened file before a byte is read: a planted gigabyte is refused, not held.
  auto bytes = read_repo_file(file, kGitignoreCap);
  if (!bytes) {
    if (bytes.error().kind == RepoReadError::Kind::too_large)
      errors.push_back(fmt::format("{}: cannot read: {}", file.native(), bytes.error().message(kGitignoreCap)));
    else
      errors.push_back(fmt::format("{}: cannot read", file.native()));
  } else if (*bytes == kLayoutGitignore) {
    // Its "*" would hide every source of the folder a layout was misplaced in (a repository's
    // root, even): only the names a layout writes, directly beside it, are ignored.
    uint32_t n = 0;
    for (std::string_view line : {"/manifest.json", "/.gitignore", "/*.gmap"})
      (void)add_ignore_line(e.matcher, line, ++n);
    errors.push_back(fmt::format("{}: a graph layout's own .gitignore outside .vesk/; only the layout's files "
                                 "beside it (manifest.json, *.gmap) are ignored",
                                 file.native()));
  } else {
    std::string_view rest = *bytes;
    uint32_t line_no = 0;
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      ++line_no;
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line_no == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      if (!text::valid_utf8(line)) {
        errors.push_back(fmt::format("{}:{}: not valid UTF-8", file.native(), line_no));
        break;
      }
      if (auto r = add_ignore_line(e.matcher, line, line_no); !r)
        errors.push_back(fmt::format("{}:{}: {}", file.native(), line_no, r.error().message));
    }
  }
  for (const auto& s : errors) out.warning += (out.warning.empty() ? "" : "; ") + s;
  out.counted = true;
  out.patterns = e.matcher.patterns.size();
  if (!e.matcher.patterns.empty()) out.entry = std::move(entry);
  return out;
}

bool push_gitignore(WalkGating& g, const fs::path& dir, std::string* warning) {
  LoadedGitignore l = load_gitignore(g.root, dir);
  if (!l.warning.empty()) {
    if (warning) *warning = fmt::format("[walk] warning: {}", l.warning);
    else std::fprintf(stderr, "[walk] warning: %s\n", l.warning.c_str());
  }
  if (!l.counted) return false;
  ++g.gitignore_files;
  g.gitignore_patterns += l.patterns;
  if (!l.entry) return false;
  g.stack.push_back(std::move(*l.entry));
  return true;
}

void pop_gitignore(WalkGating& g) {
  if (!g.stack.empty()) g.stack.pop_back();
}

bool gitignored(const WalkGating& g, const fs::path& path, bool is_dir) {
  for (size_t i = g.stack.size(); i-- > 0;) {
    IgnoreVerdict v = entry_verdict(g.stack[i], path.native(), is_dir);
    if (v == IgnoreVerdict::Ignore) return true;
    if (v == IgnoreVerdict::Whitelist) return false;
  }
  return false;
}

bool gitignored(std::span<const GitignoreEntry* const> stack, std::string_view path, bool is_dir) {
  for (size_t i = stack.size(); i-- > 0;) {
    IgnoreVerdict v = entry_verdict(*stack[i], path, is_dir);
    if (v == IgnoreVerdict::Ignore) return true;
    if (v == IgnoreVerdict::Whitelist) return false;
  }
  return false;
}

namespace {

const GitignoreEntry& entry_of(const GitignoreEntry& e) { return e; }
const GitignoreEntry& entry_of(const GitignoreEntry* e) { return *e; }

template <class Stack>
bool gitignored_at_in(const Stack& stack, std::span<const IgnoreStatePtr> states,
                      std::string_view name, bool is_dir) {
  for (size_t i = std::min(stack.size(), states.size()); i-- > 0;) {
    if (!states[i]) continue;
    IgnoreVerdict v = ignore_verdict_at(entry_of(stack[i]).matcher, *states[i], name, is_dir);
    if (v == IgnoreVerdict::Ignore) return true;
    if (v == IgnoreVerdict::Whitelist) return false;
  }
  return false;
}

template <class Stack>
std::vector<IgnoreStatePtr> enter_dir_in(const Stack& stack, std::span<const IgnoreStatePtr> states,
                                         std::string_view name) {
  std::vector<IgnoreStatePtr> out(states.begin(), states.end());
  for (size_t i = 0; i < out.size() && i < stack.size(); ++i)
    out[i] = ignore_enter_dir(entry_of(stack[i]).matcher, out[i], name);
  return out;
}

}  // namespace

bool gitignored_at(std::span<const GitignoreEntry* const> stack,
                   std::span<const IgnoreStatePtr> states, std::string_view name, bool is_dir) {
  return gitignored_at_in(stack, states, name, is_dir);
}

bool gitignored_at(std::span<const GitignoreEntry> stack, std::span<const IgnoreStatePtr> states,
                   std::string_view name, bool is_dir) {
  return gitignored_at_in(stack, states, name, is_dir);
}

std::vector<IgnoreStatePtr> enter_gitignore_dir(std::span<const GitignoreEntry* const> stack,
                                                std::span<const IgnoreStatePtr> states,
                                                std::string_view name) {
  return enter_dir_in(stack, states, name);
}

std::vector<IgnoreStatePtr> enter_gitignore_dir(std::span<const GitignoreEntry> stack,
                                                std::span<const IgnoreStatePtr> states,
                                                std::string_view name) {
  return enter_dir_in(stack, states, name);
}

bool file_gitignored(WalkGating& g, const fs::path& path) {
  bool r = gitignored(g, path, false);
  if (r) ++g.gitignored_files;
  return r;
}

bool skipped(const WalkGating& g, const fs::path& path, bool is_dir) {
  return skipped_text(g, path.native(), is_dir);
}

bool skipped_text(const WalkGating& g, std::string_view path, bool is_dir) {
  if (!g.skip) return false;
  return entry_verdict(*g.skip, path, is_dir) == IgnoreVerdict::Ignore;
}

bool file_skipped(WalkGating& g, const fs::path& path) {
  bool r = skipped(g, path, false);
  if (r) ++g.excluded_files;
  return r;
}

bool is_tool_folder_name(std::string_view name) {
  for (auto n : kToolFolders)
    if (n == name) return true;
  return false;
}

GateDecision gate_dir(const fs::path& path, std::string_view name, bool is_gitignored,
                      bool is_skipped, const ListedDir* listed) {
  using K = GateDecision::Kind;
  if (is_tool_folder_name(name)) return {K::Skip};
  // Without a `.git` entry in the listing the look-up below can only find nothing.
  if (!listed || listed->has_git)
    if (auto k = nested_repo_kind(path)) return {K::Collapse, CollapseClass::nested, *k};
  if (is_skipped) return {K::Collapse, CollapseClass::config, SkipReason::excluded};
  if (auto c = dir_name_class(name)) return {K::Collapse, CollapseClass::always, *c};
  if (is_gitignored) return {K::Collapse, CollapseClass::gitignore, SkipReason::build_output};
  if (auto d = dotnet_restore_dir(path, name)) return {K::Collapse, CollapseClass::dotnet, *d};
  if (listed ? listed->hashed_bundle() : is_hashed_bundle_dir(path))
    return {K::Collapse, CollapseClass::bundle, SkipReason::build_output};
  return {K::Descend};
}

bool is_collapsed_dir(const fs::path& path, std::string_view name, const WalkGating& g) {
  return gate_dir(path, name, gitignored(g, path, true), skipped(g, path, true)).kind ==
         GateDecision::Kind::Collapse;
}

std::optional<SkipReason> dir_name_class(std::string_view name) {
  // ".yarn" holds the package manager's own release bundle, plugins and cache: script files
  // megabytes long that no one of the repository wrote.
  static constexpr std::string_view kVendored[] = {".venv", "vendor", "node_modules",
                                                   "site-packages", "bower_components", ".yarn"};
  static constexpr std::string_view kBuild[] = {"out",      "dist",     "build",       ".next",
                                                ".nuxt",    "target",   ".cache",      ".angular",
                                                "coverage", "__pycache__", "TestResults"};
  for (auto n : kVendored)
    if (n == name) return SkipReason::vendored;
  for (auto n : kBuild)
    if (n == name) return SkipReason::build_output;
  return std::nullopt;
}

std::optional<SkipReason> nested_repo_kind(const fs::path& dir) {
  fs::path git = dir / ".git";
  std::error_code ec;
  auto st = fs::status(git, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  if (fs::is_directory(st)) return SkipReason::nested_repo;
  auto content = fs_util::read_text(git, 1 << 20);
  if (!content) return SkipReason::submodule;
  std::string_view rest = *content;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = text::trim(rest.substr(0, nl));
    if (line.starts_with("gitdir:")) {
      std::string_view value = text::trim(line.substr(7));
      return value.find("/worktrees/") != std::string_view::npos ? SkipReason::worktree
                                                                 : SkipReason::submodule;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return SkipReason::submodule;
}

std::optional<SkipReason> dotnet_restore_dir(const fs::path& path, std::string_view name) {
  if (name != "bin" && name != "obj") return std::nullopt;
  if (fs_util::is_regular_file(path / "project.assets.json")) return SkipReason::build_output;
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string n = it->path().filename().native();
    if (n == "Directory.Build.props" || n.ends_with(".sln") || n.ends_with(".csproj") ||
        n.ends_with(".vbproj") || n.ends_with(".fsproj"))
      return SkipReason::build_output;
  }
  return std::nullopt;
}

bool is_hashed_bundle_dir(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  int count = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    auto st = it->symlink_status(e2);
    if (e2 || !fs::is_regular_file(st)) continue;
    if (is_hashed_asset_name(text::lossy_utf8(it->path().filename().native())) && ++count >= 3)
      return true;
  }
  return false;
}

bool is_bundle_asset_kind(std::string_view name) {
  return (name.size() > 2 && name.ends_with(".js")) ||
         (name.size() > 3 && (name.ends_with(".mjs") || name.ends_with(".cjs") ||
                              name.ends_with(".css") || name.ends_with(".map")));
}

bool is_hashed_asset_name(std::string_view name) {
  if (!is_bundle_asset_kind(name)) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    std::string_view piece = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    bool hex = piece.size() >= 8;
    for (char c : piece) hex = hex && text::is_hex(c);
    if (hex) return true;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

bool is_dockerfile(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string name = text::ascii_lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return name == "dockerfile" ||
         (name.size() > 10 && (name.ends_with(".dockerfile") || name.starts_with("dockerfile.")));
}

bool is_generated_runtime_name(std::string_view name) {
  return name == ".pnp.cjs" || name == ".pnp.js" || name == ".pnp.loader.mjs";
}

namespace {

// What a script line leaves open for the next: a block comment or a template literal (the
// worker source a bundle carries between backticks).
enum class Open : uint8_t { None, Block, Template };

// The state at the end of `line` begun in `open`. A quoted string ends with its line; a regular
// expression is not told from a division, so a quote inside one can only hide a backtick
// after it, which leaves the following lines counted as code.
Open scan_script_line(std::string_view line, Open open) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i], next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (open == Open::Block) {
      if (c == '*' && next == '/') {
        open = Open::None;
        ++i;
      }
    } else if (open == Open::Template) {
      if (c == '\\') ++i;
      else if (c == '`') open = Open::None;
    } else if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '`') {
      open = Open::Template;
    } else if (c == '/' && next == '*') {
      open = Open::Block;
      ++i;
    } else if (c == '/' && next == '/') {
      break;
    }
  }
  return open;
}

// A line of code: begun outside a comment and a template literal, neither blank nor a comment.
bool is_code_line(std::string_view line, Open open) {
  line = vesk::text::trim_ascii(line);
  return open == Open::None && !line.empty() && !line.starts_with("//") && !line.starts_with("/*");
}

// Calls f(line) for each line of a script, ended by '\n' or "\r\n", or by a lone '\r' where
// those are the file's own line ends (a stray one inside a comment or a string ends no line).
// Both ends are found by memchr, the next '\r' only once it is passed, so a file without one
// costs one scan.
template <class F>
void for_each_script_line(std::string_view text, bool lone_cr_ends, F&& f) {
  size_t cr = lone_cr_ends ? text.find('\r') : std::string_view::npos;
  for (size_t at = 0; at < text.size();) {
    if (cr < at) cr = text.find('\r', at);
    size_t end = std::min({text.find('\n', at), cr, text.size()});
    if (end < text.size() && text[end] == '\n' && end > at && text[end - 1] == '\r') --end;
    f(text.substr(at, end - at));
    at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

bool is_minified_script(std::string_view text) {
  constexpr size_t kMinBytes = 1024, kLongLine = 500, kCodeShare = 25, kCallShare = 100;
  // A minifier that wraps its output (at about 500 bytes) still writes no short lines of code.
  constexpr size_t kWideLine = 200;
  // A wrapper's few short lines ("use strict", an IIFE's head and tail) around packed code.
  constexpr size_t kWrapperLines = 3;
  // A loader of any number of short lines beside packed code sixteen times its size or more
  // (an editor build's one packed line, a bundle's chunks between licence banners).
  constexpr size_t kPackedShare = 16;
  if (text.size() < kMinBytes) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const bool lone_cr_ends = vesk::text::lone_cr_line_ends(text);
  size_t long_bytes = 0, long_code = 0, long_calls = 0;
  for_each_script_line(text, lone_cr_ends, [&](std::string_view line) {
    if (line.size() < kLongLine) return;
    long_bytes += line.size();
    for (const char c : line) {
      long_code += c == ';' || c == '{' || c == '}' || c == '(' || c == ')';
      long_calls += c == '(';
    }
  });
  // Most files end here, on the cheap count: their long lines, if any, hold little.
  if (long_bytes == 0 || long_bytes * 2 < text.size() || long_code * kCodeShare < long_bytes ||
      long_calls * kCallShare < long_bytes)
    return false;
  // Packed code, not one pasted or unrolled line of a hand-written file: the code's lines are
  // wide, all of them but a wrapper are, or the short ones hold next to nothing of its bytes.
  size_t wide_lines = 0, narrow_lines = 0, narrow_bytes = 0;
  Open open = Open::None;
  for_each_script_line(text, lone_cr_ends, [&](std::string_view line) {
    if (is_code_line(line, open)) {
      if (line.size() >= kWideLine) {
        ++wide_lines;
      } else {
        ++narrow_lines;
        narrow_bytes += line.size();
      }
    }
    open = scan_script_line(line, open);
  });
  return wide_lines >= narrow_lines || narrow_lines <= kWrapperLines ||
         narrow_bytes * kPackedShare <= long_bytes;
}

std::string collapse_summary(const CollapseCounts& c) {
  const auto& b = c.by_class;
  return fmt::format("collapsed {} regions (always={} gitignore={} bundle={} dotnet={} nested={} config={})",
                     c.total(), b[0], b[1], b[2], b[3], b[4], b[5]);
}

std::string gitignore_summary(const WalkGating& g) {
  return fmt::format("gitignore {} files, {} patterns, skipped {} files", g.gitignore_files,
                     g.gitignore_patterns, g.gitignored_files);
}

std::string skip_summary(const WalkGating& g) {
  return fmt::format("config skip {} patterns, excluded {} files", g.skip_patterns,
                     g.excluded_files);
}

std::vector<std::string> list_dir_files(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    auto st = it->symlink_status(e2);
    if (e2 || fs::is_directory(st)) continue;
    out.push_back(text::lossy_utf8(it->path().filename().native()));
  }
  return out;
}

}  // namespace vesk::code_domain
