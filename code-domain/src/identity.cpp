// Repository identity from `.git`, `commondir` and `config`, read as plain files.
#include "vesk/code_domain/identity.hpp"

#include "fs_util.hpp"
#include "text.hpp"

namespace vesk::code_domain {

namespace fs = std::filesystem;

namespace {

// Turns a directory into a text key plus the source it came from. The climb from the directory to
// the nearest ancestor with a `.git` entry fixes the work tree, and that entry leads to the git
// directory and its `config`. A usable remote URL in the config is reduced to host and path and
// gives a "git:" key; without one the key takes a directory name under "gitdir:", and with no
// `.git` at all under "dir:". The functions share no state, and each failed step falls through to
// the next weaker source instead of reporting an error.
constexpr int kMaxAncestors = 64;

// The views point into the caller's buffer, so it must outlive them. Empty input gives one empty
// line, and "a\n" gives "a" and "".
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    size_t nl = s.find('\n');
    out.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

// The git directory a `.git` entry names, if any.
std::optional<fs::path> git_dir_of(const fs::path& work_tree, const fs::path& dot_git) {
  if (fs_util::is_dir(dot_git)) return canonical_path(dot_git);
  auto content = fs_util::read_text(dot_git, 1 << 20);
  if (!content) return std::nullopt;
  // The first "gitdir:" line decides; if its value is empty, the later lines are not tried.
  for (auto raw : lines_of(*content)) {
    std::string_view line = text::trim(raw);
    if (!line.starts_with("gitdir:")) continue;
    std::string_view value = text::trim(line.substr(7));
    if (value.empty()) return std::nullopt;
    // A relative value is taken from the work tree, while an absolute one replaces it, as path `/`
    // does.
    fs::path dir = work_tree / fs::path(std::string(value));
    // A linked work tree has its own git directory, whose `commondir` leads to the shared one that
    // holds `config`. With "../.." in /src/app/.git/worktrees/w1 the result is /src/app/.git, so
    // linked trees get the same key as the main one.
    if (auto common = fs_util::read_text(dir / "commondir", 1 << 20)) {
      std::string_view c = text::trim(*common);
      if (!c.empty()) dir = dir / fs::path(std::string(c));
    }
    return canonical_path(dir);
  }
  return std::nullopt;
}

std::string strip_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return std::string(s);
}

// Unquotes a config value and drops a trailing comment, which starts at '#' or ';' only outside
// quotes: `"a#b" # note` gives `a#b`. A backslash keeps the next character as it is, so `\"` does
// not toggle quoting.
std::string config_value(std::string_view v) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      if (i + 1 == v.size()) break;
      quoted = !quoted;
    } else if ((c == '#' || c == ';') && !quoted) {
      break;
    } else if (c == '\\') {
      if (i + 1 == v.size()) break;
      out += v[++i];
    } else {
      out += c;
    }
  }
  return std::string(text::trim(out));
}

// "[user[:password]@]host:path" with user-info: (host, path). The user-info ends at the
// last '@' before the first '/', so a password holding ':' or '@' is dropped whole. A
// one-letter host is a drive letter ("me@C:\\repo"), left to the local-path rule.
std::optional<std::pair<std::string_view, std::string_view>> scp_with_userinfo(std::string_view u) {
  // With "me:p@ss@host:team/x" the search stops at "/x", finds the '@' after "ss", and leaves
  // "host" and "team/x".
  size_t at = u.substr(0, u.find('/')).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = u.substr(at + 1);
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  // A separator before the colon means the colon sits inside a path, as in "me@dir/a:b".
  if (host.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  if (host.size() == 1 && text::is_alpha(host[0])) return std::nullopt;
  return std::pair{host, rest.substr(colon + 1)};
}

}  // namespace

std::string_view identity_source_name(IdentitySource s) {
  switch (s) {
    case IdentitySource::git_remote: return "git-remote";
    case IdentitySource::git_local: return "git-local";
    case IdentitySource::dir: return "dir";
  }
  return "dir";
}

// Resolves symlinks when the path exists; otherwise falls back to a purely textual cleanup, so
// callers get a path either way.
fs::path canonical_path(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (!ec) return c;
  return lexical_path(p);
}

// Works without touching the disk: "/a/b/../c" becomes "/a/c". A ".." with nothing left to pop is
// dropped.
fs::path lexical_path(const fs::path& p) {
  fs::path out = p.root_path();
  std::vector<fs::path> parts;
  for (const auto& part : p.relative_path()) {
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (const auto& part : parts) out /= part;
  return out;
}

std::vector<std::string> normal_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p.relative_path()) {
    if (part.empty() || part == "." || part == "..") continue;
    out.push_back(text::lossy_utf8(part.native()));
  }
  return out;
}

std::string path_name_text(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty()) name = p.parent_path().filename();  // "a/b/" names b
  if (name.empty()) return text::lossy_utf8(p.native());
  return text::lossy_utf8(name.native());
}

std::optional<std::string> remote_url_from_config(std::string_view config) {
  std::vector<std::pair<std::string, std::string>> urls;  // remote -> first url, file order
  // Unset outside a remote section, which differs from a remote whose name is empty.
  std::optional<std::string> current;
  for (auto raw : lines_of(config)) {
    std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;
    if (line.starts_with('[')) {
      std::string_view inner = line.substr(1);
      inner = text::trim(inner.substr(0, inner.find(']')));
      std::string_view section;
      std::string sub;
      size_t ws = std::string_view::npos;
      for (size_t i = 0; i < inner.size(); ++i)
        if (text::is_ascii_ws(inner[i])) {
          ws = i;
          break;
        }
      // Two header spellings are read: `[remote "origin"]` splits at the first whitespace,
      // `[remote.origin]` at the first dot.
      if (ws != std::string_view::npos) {
        section = inner.substr(0, ws);
        sub = strip_quotes(text::trim(inner.substr(ws)));
      } else {
        size_t dot = inner.find('.');
        section = inner.substr(0, dot);
        sub = dot == std::string_view::npos ? "" : std::string(inner.substr(dot + 1));
      }
      // Any other section must clear the name, or its `url` lines would be credited to the remote
      // before it.
      if (text::iequals(section, "remote")) current = sub;
      else current.reset();
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!text::iequals(text::trim(line.substr(0, eq)), "url")) continue;
    std::string value = config_value(text::trim(line.substr(eq + 1)));
    // Skipped before the duplicate check, so an empty url does not take the place of a later real
    // one.
    if (value.empty()) continue;
    bool seen = false;
    for (const auto& [name, url] : urls) seen = seen || name == *current;
    if (!seen) urls.emplace_back(*current, std::move(value));
  }
  // "origin" wins wherever it stands; failing that, the remote whose url came first in the file.
  for (const auto& [name, url] : urls)
    if (name == "origin") return url;
  if (!urls.empty()) return urls.front().second;
  return std::nullopt;
}

std::optional<std::string> normalize_remote_url(std::string_view url) {
  std::string_view u = text::trim(url);
  std::string_view host, path;
  if (size_t sep = u.find("://"); sep != std::string_view::npos) {
    std::string_view rest = u.substr(sep + 3);
    // The user-info may hold '/' (an unencoded password), so the authority can end after
    // the last '@'. An '@' is the path's own only when a '/' comes before it and no
    // "user:" (other than a "host:port") does.
    size_t from = 0;
    std::string_view head = rest.substr(0, rest.find_first_of("?#"));
    if (size_t at = head.rfind('@'); at != std::string_view::npos) {
      std::string_view before = head.substr(0, at);
      size_t slash = before.find('/'), colon = before.find(':');
      bool userinfo = slash == std::string_view::npos;
      // In "host:8080/a@b" the text between colon and slash is all digits, hence a port, and the
      // '@' belongs to the path. In "me:p/w@host/x" it is "p", so the host starts after the '@'.
      if (!userinfo && colon < slash) {
        std::string_view port = before.substr(colon + 1, slash - colon - 1);
        bool digits = !port.empty();
        for (char c : port) digits = digits && text::is_digit(c);
        userinfo = !digits;
      }
      if (userinfo) from = at + 1;
    }
    // Searching from `from` skips a '/' inside the password.
    size_t slash = rest.find('/', from);
    host = rest.substr(from, slash == std::string_view::npos ? slash : slash - from);
    path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  } else if (auto scp = scp_with_userinfo(u)) {
    host = scp->first;
    path = scp->second;
  } else {
    size_t colon = u.find(':');
    // No colon, a '/' before the colon ("./a:b") or a one-letter host ("C:\repo") means a local
    // path; "host:team/repo" is remote.
    bool local = colon == std::string_view::npos;
    if (!local) {
      std::string_view before = u.substr(0, colon);
      size_t at = before.find('@');
      local = before.find('/') != std::string_view::npos ||
              (before.size() == 1 && text::is_alpha(before[0])) ||
              (at != std::string_view::npos && before.size() - at - 1 == 1 &&
               text::is_alpha(before[at + 1]));
    }
    if (local) {
      path = u;
    } else {
      host = u.substr(0, colon);
      path = u.substr(colon + 1);
    }
  }
  // Credentials never survive: everything up to the last '@' of the host part goes, so a
  // password holding '@' or a bare token leaves nothing behind.
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  // Only an all-digit tail is cut, so a bracketed IPv6 host such as "[::1]" stays whole.
  if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    bool port = true;
    for (char c : host.substr(colon + 1)) port = port && text::is_digit(c);
    if (port) host = host.substr(0, colon);
  }
  path = path.substr(0, path.find_first_of("?#"));
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  while (path.ends_with(".git") && path.size() > 3) {
    path.remove_suffix(4);
    while (path.ends_with('/')) path.remove_suffix(1);
  }
  std::string out;
  // A local path is its own key, without outer slashes: "/srv/app.git" gives "srv/app". With
  // nothing left, the caller moves on to a name-based key.
  if (host.empty()) {
    if (path.empty()) return std::nullopt;
    out = std::string(path);
  } else if (!path.empty()) {
    out = std::string(host) + "/" + std::string(path);
  } else {
    out = std::string(host);
  }
  return text::ascii_lower(out);
}

RepoIdentity repo_identity(const fs::path& root) {
  std::error_code ec;
  fs::path abs = fs::canonical(root, ec);
  if (ec) {
    abs = fs::absolute(root, ec);
    if (ec) abs = root;
  }
  std::optional<fs::path> work_tree, git_dir;
  fs::path dir = abs;
  // Tries the starting directory and its ancestors, at most kMaxAncestors in all.
  for (int i = 0; i < kMaxAncestors; ++i) {
    fs::path dot_git = dir / ".git";
    std::error_code e2;
    auto st = fs::status(dot_git, e2);
    if (!e2 && fs::exists(st)) {
      // Set even when `git_dir_of` finds nothing: an unreadable `.git` still ends the climb, and
      // the key then uses the work tree's name.
      work_tree = dir;
      git_dir = git_dir_of(dir, dot_git);
      break;
    }
    fs::path parent = dir.parent_path();
    // The root is its own parent, and a one-part relative path has an empty one; both end the
    // climb.
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  if (!work_tree) return {"dir:" + path_name_text(abs), IdentitySource::dir};
  std::string sub;
  {
    // The work tree is an ancestor of `abs`, so the components past its count are the
    // subdirectory: /src/app/lib/x under /src/app gives "lib/x". Subdirectories of one repository
    // thus get different keys.
    auto a = normal_components(abs), w = normal_components(*work_tree);
    for (size_t i = w.size(); i < a.size(); ++i) sub += (sub.empty() ? "" : "/") + a[i];
  }
  auto with_sub = [&](std::string key) { return sub.empty() ? key : key + "/" + sub; };
  if (git_dir) {
    if (auto config = fs_util::read_file(*git_dir / "config", 16 << 20)) {
      if (auto url = remote_url_from_config(*config)) {
        if (auto norm = normalize_remote_url(*url))
          return {with_sub("git:" + *norm), IdentitySource::git_remote};
      }
    }
  }
  std::string name;
  // For /src/app/.git the name is "app", taken from the git directory and not the work tree, so
  // linked trees agree. Otherwise the directory names itself, with "app.git" shortened to "app".
  if (git_dir && git_dir->filename() == ".git") {
    fs::path parent = git_dir->parent_path();
    name = parent.empty() || parent == *git_dir ? path_name_text(*work_tree) : path_name_text(parent);
  } else if (git_dir) {
    name = path_name_text(*git_dir);
    if (name.size() > 4 && name.ends_with(".git")) name.resize(name.size() - 4);
  } else {
    name = path_name_text(*work_tree);
  }
  return {with_sub("gitdir:" + name), IdentitySource::git_local};
}

}  // namespace vesk::code_domain
