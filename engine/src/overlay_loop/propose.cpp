// Overlay propose: the gap rows an overlay stanza could close, each with a few lines of the
// source around it read from inside its repository root (masked as the file's cells are), and
// the guide to writing stanzas.
#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

#include "cache/parse_cache.hpp"
#include "held_answers.hpp"
#include "log.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/overlay_loop.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/dispatch.hpp"

namespace vesk::engine::overlay_loop {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSnippetFileCap = 2u << 20;

constexpr std::string_view kGuide =
    "Each row's `suggest` names what could close it (docs/overlay.md): `constants` pins a `${...}` base in [constants] "
    "and `route_prefix` mounts a project's routes under a gateway prefix in [[route_prefix]] (section \"Example\"); "
    "`wrapper` declares the project's own request / publish / collection helper so its call sites mint the sink "
    "(section \"[[wrapper]]: call sites of a project's own helpers\"); `edge` declares one [[edge]] between two qnames "
    "read from the code - a suspected_edge row's `draft` is a paste-ready stanza (section \"Example\"); `entrypoints` "
    "lists a symbol called from outside the build in [entrypoints] (section \"Example\"); `remove` marks an overlay "
    "rule that binds nothing or that the extractor now emits: remove it with `accept` and its gap id (section \"The "
    "loop: gaps -> overlay -> overlay delta\"); `vesk cell ls --check --rekey` repairs a sidecar row, not the overlay. "
    "Write each stanza under a `# gap: <id>` comment naming its row, keep the file loadable (section \"Validation\": a "
    "syntax error or an unknown key ignores the whole file), try the candidate, and accept only what the verdict keeps.";

struct Root {
  std::string given;
  std::optional<fs::path> canonical;
};

// One file's text, decoded once, and its lines as views into it.
struct FileLines {
  std::string text;
  std::vector<std::string_view> lines;
};

struct SnippetContext {
  std::vector<Root> roots;
  uint64_t lines = 3;
  // Node-based, so an entry's views stay valid as the map grows.
  std::unordered_map<std::string, std::optional<FileLines>> files;
  uint64_t ambiguous = 0;
};

bool plain_relative(std::string_view file) {
  const fs::path p(file);
  if (p.has_root_path()) return false;
  for (const fs::path& part : p)
    if (part == "..") return false;
  return !file.empty();
}

// The joined path when the root holds the file as a regular file that does not lead out of it.
std::optional<fs::path> root_holding(const Root& root, std::string_view file) {
  if (!root.canonical) return std::nullopt;
  const fs::path joined = fs::path(root.given) / std::string(file);
  std::error_code ec;
  if (!fs::is_regular_file(joined, ec)) return std::nullopt;
  const fs::path real = fs::canonical(joined, ec);
  if (ec) return std::nullopt;
  auto [r, f] = std::mismatch(root.canonical->begin(), root.canonical->end(), real.begin(), real.end());
  if (r != root.canonical->end()) return std::nullopt;
  return joined;
}

// Invalid UTF-8 becomes U+FFFD, one per bad byte run start. Valid runs are copied whole.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0, run = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok) {
      uint32_t cp = b & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      ok = !((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
             (cp >= 0xD800 && cp <= 0xDFFF));
    }
    if (ok) {
      i += len;
    } else {
      out.append(s.substr(run, i - run));
      out += "\xEF\xBF\xBD";
      run = ++i;
    }
  }
  out.append(s.substr(run));
  return out;
}

// The first 240 characters of a line.
std::string cut_line(std::string_view line) {
  size_t chars = 0, i = 0;
  while (i < line.size() && chars < 240) {
    const auto b = static_cast<unsigned char>(line[i]);
    i += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    ++chars;
  }
  return std::string(line.substr(0, std::min(i, line.size())));
}

const std::optional<FileLines>& file_lines(SnippetContext& c, const fs::path& path, const Root& root) {
  auto [it, fresh] = c.files.try_emplace(path.string());
  if (!fresh) return it->second;
  auto bytes = code_domain::read_repo_file(path, kSnippetFileCap, root.given);
  if (!bytes) return it->second;
  // A snippet shows no value the file's cells mask (a secret default, a token); a file whose
  // masking would move its lines gives no snippet.
  auto quotable = parsers::code::quotable_source(path.string(), lossy_utf8(*bytes));
  if (!quotable) return it->second;
  // Filled in place: the views must point into the text's final home.
  FileLines& f = it->second.emplace();
  f.text = std::move(*quotable);
  const std::string_view text = f.text;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f.lines.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return it->second;
}

std::optional<Snippet> snippet(SnippetContext& c, const gaps::GapRow& row) {
  if (!row.file || !row.line || *row.line < 1 || !plain_relative(*row.file)) return std::nullopt;
  std::optional<fs::path> hit;
  const Root* from = nullptr;
  for (const Root& r : c.roots)
    if (auto p = root_holding(r, *row.file)) {
      if (hit) {
        ++c.ambiguous;
        return std::nullopt;
      }
      hit = p;
      from = &r;
    }
  if (!hit) return std::nullopt;
  const auto& file = file_lines(c, *hit, *from);
  if (!file || uint64_t(*row.line) > file->lines.size()) return std::nullopt;
  const std::vector<std::string_view>& lines = file->lines;
  const uint64_t line = uint64_t(*row.line);
  const uint64_t first = line > c.lines ? line - c.lines : 1;
  const uint64_t last = std::min<uint64_t>(lines.size(), line + c.lines);
  Snippet s{*row.file, first, {}};
  for (uint64_t i = first; i <= last; ++i) s.lines.push_back(cut_line(lines[i - 1]));
  return s;
}

}  // namespace

std::string_view propose_guide() { return kGuide; }

std::expected<ProposeResult, std::string> propose(const std::vector<std::string>& paths, const ProposeOptions& o) {
  if (paths.empty()) return std::unexpected("overlay propose: no repo paths");
  for (const std::string& c : o.categories)
    if (auto bad = gaps::category_error(c)) return std::unexpected(*bad);
  std::vector<std::string> chosen;
  for (std::string_view n : gaps::kCategories)
    if (o.categories.empty() ? n != "wrapped_sink" : std::ranges::find(o.categories, n) != o.categories.end())
      chosen.emplace_back(n);
  const std::string surface = o.surface.empty() ? "engine" : o.surface;
  // The cache is never written back here, so the build only reads it.
  BuildOptions bo;
  bo.save_parse_caches = false;
  Result<BuildOutput> built = [&]() -> Result<BuildOutput> {
    if (paths.size() == 1) {
      cache::ParseCache pc = cache::load_parse_cache(paths[0]);
      return build_repo(paths[0], paths[0], &pc, bo);
    }
    return generate_many_with(paths, false, bo);
  }();
  if (!built) return std::unexpected(built.error().message);
  gaps::GapOptions go;
  go.top_k = o.top_k;
  go.surface = surface;
  auto report = [&] {
    const HeldAnswers held(built->graph);
    return gaps::report(held.answer(), gaps::RepoRoots(built->repo_roots.begin(), built->repo_roots.end()), go);
  }();
  free_graph(built->graph);  // the rows own their texts; the snippets read files, not the graph
  if (!report) return std::unexpected(report.error());

  ProposeResult r;
  r.guide = std::string(kGuide);
  for (const std::string& c : chosen)
    if (auto it = report->counts.find(c); it != report->counts.end()) r.counts[c] = it->second;
  SnippetContext ctx;
  ctx.lines = o.snippet_lines;
  for (const std::string& p : paths) {
    std::error_code ec;
    fs::path canon = fs::canonical(p, ec);
    ctx.roots.push_back({p, ec ? std::nullopt : std::optional<fs::path>(std::move(canon))});
  }
  for (gaps::GapRow& row : report->rows) {
    if (std::ranges::find(chosen, row.category) == chosen.end()) continue;
    ProposeRow pr{std::move(row), std::nullopt};
    pr.snippet = snippet(ctx, pr.row);
    r.snippets += pr.snippet.has_value();
    r.rows.push_back(std::move(pr));
  }
  r.ambiguous_root = ctx.ambiguous;
  log_line(fmt::format("[overlay] propose repo={} rows={} snippets={} ambiguous_root={} surface={}", paths[0], r.rows.size(),
                       r.snippets, r.ambiguous_root, surface));
  return r;
}

}  // namespace vesk::engine::overlay_loop
