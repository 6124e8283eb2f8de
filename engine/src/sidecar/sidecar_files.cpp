// Rewriting a sidecar file whole (temporary file, flush to disk, one rename), the row order,
// the sidecar read a write starts from, and the CONV id of a new note.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "sidecar/json_line.hpp"
#include "sidecar/store.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::sidecar {

namespace {

using Json = nlohmann::json;
// The threshold at which collected lines go out in one write. The buffer reserves twice as much,
// so a last line of up to 8192 bytes that crosses the threshold still fits without a reallocation.
constexpr size_t kRewriteBuffer = 8192;

std::string errno_text(int err) { return std::strerror(err); }

// A single write may take fewer bytes than it was given, so the loop goes on with the rest until
// none is left. On false, errno still holds the failed write's error, which the callers put into
// their message.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The old file stays complete under its name until the rename, so a failure before that loses no
// rows. It may leave the temporary file behind, which the next rewrite truncates.
template <class Row, class Line>
std::expected<void, std::string> rewrite_file(const fs::path& path, const std::vector<Row>& rows,
                                              const fs::path& repo_root, Line line) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
  }
  // The temporary file sits in the same folder as its target, because rename replaces a file in
  // one step only within one file system.
  fs::path tmp = path;
  tmp += ".tmp";
  if (!repo_root.empty())
    for (const fs::path& p : {path.parent_path(), path, tmp})
      if (auto bad = escaping_link(p, repo_root)) return std::unexpected(*bad);
  // A temporary file left by a failed rewrite is replaced, never written through: a link in
  // its place would otherwise send the rows wherever it points.
  struct stat st {};
  // A failing lstat, usually because nothing is there, simply goes on to the open. A link put
  // there after this check makes the open fail through O_NOFOLLOW.
  if (::lstat(tmp.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(tmp.c_str()) != 0)
    return std::unexpected(fmt::format("{}: {}", tmp.string(), errno_text(errno)));
  FdCloser out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (out.fd < 0) return std::unexpected(fmt::format("{}: {}", tmp.string(), errno_text(errno)));
  std::string buf;
  buf.reserve(kRewriteBuffer * 2);
  for (const Row& row : rows) {
    buf += line(row);
    buf += '\n';
    if (buf.size() >= kRewriteBuffer) {
      if (!write_all(out.fd, buf)) return std::unexpected(fmt::format("{}: {}", tmp.string(), errno_text(errno)));
      buf.clear();
    }
  }
  // Writes what stayed below the threshold; with no rows at all the result is an empty file. The
  // flush has to come before the rename, or a crash could leave the final name on a file whose
  // data never reached the disk.
  if (!write_all(out.fd, buf) || ::fsync(out.fd) != 0)
    return std::unexpected(fmt::format("{}: {}", tmp.string(), errno_text(errno)));
  // The descriptor is taken from its owner first, so that an error from close can be reported and
  // the destructor does not close it a second time.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return std::unexpected(fmt::format("{}: {}", tmp.string(), errno_text(errno)));
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return std::unexpected(fmt::format("rename {} -> {}: {}", tmp.string(), path.string(), errno_text(errno)));
  return {};
}

// The view points into the entry's own string and lives no longer than that. A missing key, a
// value that is not a string and an entry that is not an object all read as empty.
std::string_view top_text(const Json& entry, const char* key) {
  if (!entry.is_object()) return {};
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                              : std::string_view();
}

}  // namespace

// lstat looks at the path itself, so only a link in its last component is judged here;
// rewrite_file therefore passes the folder separately. A path that does not exist is no refusal.
std::optional<std::string> escaping_link(const fs::path& p, const fs::path& root) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  // An error from either canonical call leaves `inside` false, so a link that cannot be resolved
  // is refused.
  fs::path target = ec ? fs::path() : fs::canonical(p, ec);
  bool inside = false;
  if (!ec) {
    // Whole path components are compared, not characters: for the root /a/repo the target
    // /a/repo/x uses up the base and is inside, while /a/repo2/x differs at the last component and
    // is not.
    auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    inside = b == base.end();
  }
  if (inside) return std::nullopt;
  return fmt::format("refused: {} is a symbolic link leading outside the repository {}", p.string(),
                     root.string());
}

bool is_writable(graph::CellType t) {
  return t == graph::CellType::CONSTRAINT || t == graph::CellType::DECISION ||
         t == graph::CellType::CONV || t == graph::CellType::VECTOR;
}

std::string not_writable_error(graph::CellType t) {
  return fmt::format("cell type {} is not writable (WRITABLE: CONSTRAINT | DECISION | CONV | VECTOR); "
                     "every other type is owned by an extractor or a build pass",
                     graph::cell_type_name(t));
}

std::tuple<std::string, std::string, std::string, std::string> row_key(const CellRow& row) {
  return {row.qname, row.cell, std::string(top_text(row.entry, "source")),
          std::string(top_text(row.entry, "id"))};
}

// The row must outlive the key unchanged. Ids compare as text, so "1000000" sorts before "999999";
// next_conv_id looks at every row and does not depend on that order.
RowKeyView row_key_view(const CellRow& row) {
  return {row.qname, row.cell, top_text(row.entry, "source"), top_text(row.entry, "id")};
}

// Appended lines come from here too, and the probe of appended rows searches them for the exact
// bytes of the qname member. A change of the format here must be matched in qname_needle. Absent
// optional fields are left out, not written as null.
std::string cell_row_line(const CellRow& row) {
  Json o = Json::object();
  o["qname"] = row.qname;
  o["cell"] = row.cell;
  o["entry"] = row.entry;
  if (row.kind) o["kind"] = *row.kind;
  if (row.hint) o["hint"] = *row.hint;
  return write_json(o);
}

std::string vector_row_line(const VectorRow& row) {
  Json o = Json::object();
  o["qname"] = row.qname;
  o["b64"] = row.b64;
  if (row.kind) o["kind"] = *row.kind;
  if (row.hint) o["hint"] = *row.hint;
  if (row.model) o["model"] = *row.model;
  if (row.dims) o["dims"] = *row.dims;
  return write_json(o);
}

std::expected<void, std::string> write_cells_file(const fs::path& path, const std::vector<CellRow>& rows,
                                                  const fs::path& repo_root) {
  return rewrite_file(path, rows, repo_root, cell_row_line);
}

std::expected<void, std::string> write_vectors_file(const fs::path& path,
                                                    const std::vector<VectorRow>& rows,
                                                    const fs::path& repo_root) {
  return rewrite_file(path, rows, repo_root, vector_row_line);
}

fs::path sidecar_path(const fs::path& repo, graph::CellType t) {
  return repo / ".vesk" / (t == graph::CellType::VECTOR ? "vectors.jsonl" : "cells.jsonl");
}

std::expected<SidecarRows, store::StoreError> read_sidecar(const fs::path& repo, graph::CellType t) {
  SidecarRows out;
  out.path = sidecar_path(repo, t);
  fs::path tmp = out.path;
  tmp += ".tmp";
  for (const fs::path& p : {out.path, tmp})
    if (auto bad = escaping_link(p, repo)) return store::io_error(*bad);
  auto refuse = [&](const std::vector<std::string>& errors) {
    return store::invalid_cell_write(fmt::format(
        "{} has {} unreadable line(s) (first: {}); fix or remove them before writing",
        out.path.string(), errors.size(), errors.front()));
  };
  // A torn last line is dropped: the rewrite that follows a write of this file removes it.
  if (t == graph::CellType::VECTOR) {
    auto read = read_vector_rows(out.path, repo);
    if (read.torn_tail) read.errors.pop_back();
    if (!read.errors.empty()) return refuse(read.errors);
    out.rows = std::move(read.rows);
  } else {
    auto read = read_cell_rows(out.path, repo);
    // This relies on the torn line's error being the last in the list. When it was the only one,
    // the list is now empty and the read succeeds.
    if (read.torn_tail) read.errors.pop_back();
    if (!read.errors.empty()) return refuse(read.errors);
    out.rows = std::move(read.rows);
  }
  return out;
}

std::expected<uint64_t, store::StoreError> write_sidecar(SidecarRows& s, const fs::path& repo) {
  std::expected<void, std::string> written;
  uint64_t count = 0;
  if (auto* cells = std::get_if<std::vector<CellRow>>(&s.rows)) {
    const auto by_key = [](const CellRow& a, const CellRow& b) { return row_key_view(a) < row_key_view(b); };
    // The sort works on the caller's rows in place and is skipped when they already stand in
    // order. Rows with equal keys keep their relative order.
    if (!std::is_sorted(cells->begin(), cells->end(), by_key)) std::stable_sort(cells->begin(), cells->end(), by_key);
    written = write_cells_file(s.path, *cells, repo);
    count = cells->size();
  } else {
    auto& vectors = std::get<std::vector<VectorRow>>(s.rows);
    std::stable_sort(vectors.begin(), vectors.end(),
                     [](const VectorRow& a, const VectorRow& b) { return a.qname < b.qname; });
    written = write_vectors_file(s.path, vectors, repo);
    count = vectors.size();
  }
  if (!written) return store::io_error(written.error());
  // The recorded state declares the whole file sorted and names its inode, size and times, so it
  // may only follow the sort and a successful rename.
  record_rewrite(s.path, count);
  return count;
}

// For example, the ids "000007", "12" and "x3" give 12 as the largest, and the result is "000013".
// Without a usable id the result is "000001".
std::string next_conv_id(const std::vector<CellRow>& rows, std::string_view qname,
                         std::string_view source) {
  std::optional<uint64_t> top;
  for (const CellRow& r : rows) {
    if (r.qname != qname || r.cell != "CONV" || top_text(r.entry, "source") != source) continue;
    std::string_view id = top_text(r.entry, "id");
    // The test for empty is needed because all_of is true for an empty range, which would then
    // count as the id 0.
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    uint64_t v = 0;
    bool overflow = false;
    for (char c : id) {
      // Checks before multiplying whether v * 10 plus the digit still fits. At v =
      // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes, while a 6 lowers the
      // limit to 1844674407370955160 and counts as overflow; such an id is ignored.
      if (v > (UINT64_MAX - uint64_t(c - '0')) / 10) {
        overflow = true;
        break;
      }
      v = v * 10 + uint64_t(c - '0');
    }
    if (!overflow) top = std::max(top.value_or(0), v);
  }
  uint64_t next = !top ? 1 : *top == UINT64_MAX ? UINT64_MAX : *top + 1;
  return fmt::format("{:06}", next);
}

}  // namespace vesk::engine::sidecar
