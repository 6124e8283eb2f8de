// Feature-flow files: one YAML file per record and index.json, each written only when its
// bytes change, through an exclusively created temporary sibling and a rename; stale files
// removed only when the previous index listed them. Files already on disk are outside input:
// they are opened without following links, read only when regular and bounded in size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "vesk/engine/feature_flows.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::feature_flows {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxFlowFileBytes = 256u << 20;   // a feature file larger than this counts as different
constexpr size_t kMaxIndexBytes = 64u << 20;       // a larger index.json counts as unreadable

std::string version_text() {
  return store::layout::engine_version() + " (build " + store::layout::build_stamp() + ")";
}

std::string errno_text(std::string_view what, const fs::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(err);
}

// The whole file when it is a regular file of at most `limit` bytes, opened without following
// a link and without blocking on a FIFO; none otherwise.
std::optional<std::string> read_regular_file(const fs::path& p, size_t limit) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= limit) {
    std::string buf(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    char extra;
    if (got == buf.size() && ::read(fd, &extra, 1) == 0) out = std::move(buf);
  }
  ::close(fd);
  return out;
}

Status write_all(int fd, std::string_view bytes, const fs::path& p) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_text("cannot write", p, n < 0 ? errno : EIO));
    done += size_t(n);
  }
  return {};
}

// Lexically normal absolute form: `.` dropped, `..` removes the last component.
fs::path lexical_absolute(const fs::path& p, const fs::path& cwd) {
  fs::path abs = p.is_absolute() ? p : cwd / p;
  fs::path out = abs.root_path();
  for (const fs::path& part : abs.relative_path()) {
    if (part == ".") continue;
    if (part == "..") {
      if (out.has_relative_path()) out = out.parent_path();
      continue;
    }
    if (!part.empty()) out /= part;
  }
  return out;
}

bool is_below_or_equal(const fs::path& p, const fs::path& base) {
  auto pi = p.begin(), bi = base.begin();
  for (; bi != base.end(); ++bi, ++pi)
    if (pi == p.end() || *pi != *bi) return false;
  return true;
}

// The first existing component of `target` below `root` (lexical forms) that is a link.
std::optional<fs::path> link_below_root(const fs::path& target, const fs::path& root) {
  fs::path at = root;
  auto ti = target.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri) ++ti;
  for (; ti != target.end(); ++ti) {
    at /= *ti;
    struct stat st{};
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;  // nothing further exists
    if (S_ISLNK(st.st_mode)) return at;
  }
  return std::nullopt;
}

int weakest_rank(std::string_view w) { return w == "weak" ? 0 : w == "medium" ? 1 : 2; }

void append_step_list(std::string& out, std::string_view indent, std::string_view key,
                      std::span<const FeatureStep> steps) {
  out.append(indent).append(key);
  if (steps.empty()) {
    out += ": []\n";
    return;
  }
  out += ":\n";
  for (const FeatureStep& s : steps) out.append(indent).append("  - ").append(step_json(s)).append("\n");
}

}  // namespace

fs::path default_flows_dir(const fs::path& repo) { return store::layout::default_gmap_dir(repo) / "flows"; }

Result<fs::path> resolve_path(const fs::path& p) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return fail("cannot read the current directory: " + ec.message());
  const fs::path abs = p.is_absolute() ? p : cwd / p;
  std::vector<fs::path> parts(abs.begin(), abs.end());
  for (size_t n = parts.size(); n >= 1; --n) {
    fs::path lead;
    for (size_t i = 0; i < n; ++i) lead /= parts[i];
    fs::path canon = fs::canonical(lead, ec);
    if (ec) continue;
    for (size_t i = n; i < parts.size(); ++i) {
      if (parts[i] == ".") continue;
      if (parts[i] == "..") {
        if (canon.has_relative_path()) canon = canon.parent_path();
        continue;
      }
      if (!parts[i].empty()) canon /= parts[i];
    }
    return canon;
  }
  return abs;
}

bool is_file_safe_key(std::string_view key) {
  if (key.empty() || key[0] == '.') return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

std::string render_yaml(const FeatureFlow& f, FeatureGrouping g) {
  std::string out = "# generated by vesk " + version_text() + " - vesk flows; do not edit\n";
  out += "feature: " + json::quote(f.feature) + "\n";
  out += "grouping: " + std::string(grouping_word(g)) + "\n";
  json::Writer services;
  services.begin_array();
  for (const auto& s : f.services) services.value(s);
  services.end_array();
  out += "services: " + services.str() + "\n";
  out += f.entries.empty() ? "entries: []\n" : "entries:\n";
  for (const FeatureEntryRow& e : f.entries) {
    out += "  - entry: " + step_json(e.entry) + "\n";
    out += "    weakest: " + e.weakest + "\n";
    append_step_list(out, "    ", "callers", e.callers);
    append_step_list(out, "    ", "steps", e.steps);
  }
  if (f.data_sources.empty()) {
    out += "data_sources: []\n";
  } else {
    out += "data_sources:\n";
    for (const FeatureDataSource& d : f.data_sources) out += "  - " + data_source_json(d) + "\n";
  }
  return out;
}

std::string render_index(std::span<const FeatureFlow> flows, FeatureGrouping g) {
  nlohmann::ordered_json index;
  index["generator"] = "vesk " + version_text();
  index["grouping"] = std::string(grouping_word(g));
  index["features"] = nlohmann::ordered_json::array();
  for (const FeatureFlow& f : flows) {
    uint64_t callers = 0, steps = 0;
    int weakest = 2;
    for (const FeatureEntryRow& e : f.entries) {
      callers += e.callers.size(), steps += e.steps.size();
      weakest = std::min(weakest, weakest_rank(e.weakest));
    }
    nlohmann::ordered_json entry;
    entry["feature"] = f.feature;
    entry["file"] = f.feature + ".yaml";
    entry["entries"] = f.entries.size();
    entry["callers"] = callers;
    entry["steps"] = steps;
    entry["data_sources"] = f.data_sources.size();
    entry["weakest"] = weakest == 0 ? "weak" : weakest == 1 ? "medium" : "strong";
    index["features"].push_back(std::move(entry));
  }
  return index.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Result<bool> write_via_temp(const fs::path& dir, const std::string& name, std::string_view bytes) {
  const fs::path target = dir / name;
  if (auto have = read_regular_file(target, kMaxFlowFileBytes); have && *have == bytes) return false;
  const fs::path tmp = dir / ("." + name + ".tmp");
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), flags, 0644);
  if (fd < 0 && errno == EEXIST) {
    // A leftover (or planted) entry of that name: removed as an entry, never followed.
    ::unlink(tmp.c_str());
    fd = ::open(tmp.c_str(), flags, 0644);
  }
  if (fd < 0) return fail(errno_text("cannot create", tmp, errno));
  Status st = write_all(fd, bytes, tmp);
  if (::close(fd) != 0 && st) st = fail(errno_text("cannot write", tmp, errno));
  if (!st) {
    ::unlink(tmp.c_str());
    return std::unexpected(st.error());
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text("cannot rename onto", target, err));
  }
  return true;
}

Result<FlowsWriteReport> write_feature_flows(std::span<const fs::path> roots, const fs::path& out_dir,
                                             std::span<const FeatureFlow> records, FeatureGrouping g) {
  const std::string shown = out_dir.string();
  // The system would cut such a path at the NUL and write somewhere the caller never named.
  if (shown.find('\0') != std::string::npos) {
    std::string seen;
    for (char c : shown) seen += c == '\0' ? std::string("\\0") : std::string(1, c);
    return fail("feature flows: the out_dir " + seen + " holds a NUL byte; nothing written");
  }
  auto target = resolve_path(out_dir);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const fs::path lexical = lexical_absolute(out_dir, cwd);
  for (const fs::path& root : roots) {
    auto resolved_root = resolve_path(root);
    if (!resolved_root) return std::unexpected(resolved_root.error());
    const std::string refusal = "feature flows: refusing to write to " + shown + ": it is inside the repo " +
                                root.string() + " and not under its .vesk/, so the next build would walk the files " +
                                "as sources; use " + default_flows_dir(root).string() + " or a dir outside the repo";
    if (is_below_or_equal(*target, *resolved_root) && !is_below_or_equal(*target, *resolved_root / ".vesk"))
      return fail(refusal);
    // A link inside the repository (a committed .vesk link, say) would carry the writes out of it.
    for (const fs::path& base : {lexical_absolute(root, cwd), *resolved_root}) {
      if (!is_below_or_equal(lexical, base)) continue;
      if (auto link = link_below_root(lexical, base))
        return fail("feature flows: refusing to write to " + shown + ": " + link->string() +
                    " is a symbolic link inside the repo " + root.string());
    }
  }
  std::set<std::string> names;
  for (const FeatureFlow& f : records) {
    if (!is_file_safe_key(f.feature))
      return fail("feature flows: `" + f.feature + "` is not a file-safe feature key; nothing written to " + shown);
    if (!names.insert(f.feature + ".yaml").second)
      return fail("feature flows: feature `" + f.feature + "` appears twice; nothing written to " + shown);
  }
  fs::create_directories(out_dir, ec);
  if (ec) return fail("cannot create " + shown + ": " + ec.message());

  std::set<std::string> previous;
  if (auto text = read_regular_file(out_dir / "index.json", kMaxIndexBytes)) previous = previous_flow_files(*text);

  FlowsWriteReport report;
  for (const FeatureFlow& f : records) {
    auto wrote = write_via_temp(out_dir, f.feature + ".yaml", render_yaml(f, g));
    if (!wrote) return std::unexpected(wrote.error());
    ++(*wrote ? report.written : report.unchanged);
  }
  for (const std::string& stale : previous) {
    if (names.contains(stale)) continue;
    const fs::path p = out_dir / stale;
    if (::unlink(p.c_str()) == 0) {
      ++report.removed;
    } else if (errno != ENOENT) {
      return fail(errno_text("cannot remove", p, errno));
    }
  }
  auto index = write_via_temp(out_dir, "index.json", render_index(records, g));
  if (!index) return std::unexpected(index.error());
  std::fprintf(stderr, "[feature-flows] wrote %s written=%llu unchanged=%llu removed=%llu\n", shown.c_str(),
               static_cast<unsigned long long>(report.written), static_cast<unsigned long long>(report.unchanged),
               static_cast<unsigned long long>(report.removed));
  return report;
}

}  // namespace vesk::engine::feature_flows
