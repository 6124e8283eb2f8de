// The cells sidecar on disk: the rewrite of a whole sidecar file, the lock that serialises
// writers across processes, and the fresh default layout a write goes through to. Used by
// the write engines (cell_writes.cpp) only; everything runs on the calling thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "sidecar/cells.hpp"
#include "sidecar/rows.hpp"
#include "vesk/engine/cells.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine::sidecar {

namespace fs = std::filesystem;

// The writable cell types: CONSTRAINT, DECISION, CONV, VECTOR.
bool is_writable(graph::CellType t);
// "cell type DOC is not writable (WRITABLE: CONSTRAINT | DECISION | CONV | VECTOR); ..."
std::string not_writable_error(graph::CellType t);

// The refusal when `p` is a symbolic link whose target is not inside `root` (a dangling one
// included); none for anything else.
std::optional<std::string> escaping_link(const fs::path& p, const fs::path& root);
// <repo>/.vesk/vectors.jsonl for VECTOR, <repo>/.vesk/cells.jsonl for every other type.
fs::path sidecar_path(const fs::path& repo, graph::CellType t);

// (qname, cell, entry source, entry id); the last two "" when absent or not strings.
std::tuple<std::string, std::string, std::string, std::string> row_key(const CellRow& row);
// The same key as views into the row, for comparing many rows without copies.
using RowKeyView = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
RowKeyView row_key_view(const CellRow& row);

// Replace the file by the rows in the order given, through "<name>.tmp" and one rename.
// `repo_root` (when not empty) is what the folder, the file and the temporary file may not
// lead out of through a symbolic link.
std::expected<void, std::string> write_cells_file(const fs::path& path, const std::vector<CellRow>& rows,
                                                  const fs::path& repo_root = {});
std::expected<void, std::string> write_vectors_file(const fs::path& path,
                                                    const std::vector<VectorRow>& rows,
                                                    const fs::path& repo_root = {});
// The compact sorted-key line of a row, without its line feed.
std::string cell_row_line(const CellRow& row);
std::string vector_row_line(const VectorRow& row);

struct SidecarRows {
  fs::path path;                                             // <repo>/.vesk/cells.jsonl
  std::variant<std::vector<CellRow>, std::vector<VectorRow>> rows;
};
// The file of the cell type (vectors.jsonl for VECTOR); a refusal when a line is unreadable.
std::expected<SidecarRows, store::StoreError> read_sidecar(const fs::path& repo, graph::CellType t);
// Sorts (stable: cells by row_key, vectors by qname) and rewrites; the rows written.
std::expected<uint64_t, store::StoreError> write_sidecar(SidecarRows& rows, const fs::path& repo);
// Puts a row of a new key into the file read as `rows`: appended as one line when the file
// ends with a line feed and holds few rows out of order, else the rows are sorted and the file
// rewritten (the compaction). Appending spares rewriting every other row; readers take rows
// in any order. The rows the file holds after.
std::expected<uint64_t, store::StoreError> add_sidecar_row(SidecarRows& rows, const fs::path& repo);

// The id of a new CONV entry: one above the largest all-digit id of that qname and source,
// at least six digits ("000001").
std::string next_conv_id(const std::vector<CellRow>& rows, std::string_view qname,
                         std::string_view source);

// The held lock: the file this writer created, known by its inode so that release never
// deletes a lock another writer made after this one's was taken away. The file stays open
// while held, so its inode number cannot pass to another file meanwhile.
struct CellsLock {
  fs::path path;
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
  CellsLock() = default;
  CellsLock(fs::path p, dev_t d, ino_t i, int f) : path(std::move(p)), dev(d), ino(i), fd(f) {}
  CellsLock(CellsLock&& o) noexcept : path(std::move(o.path)), dev(o.dev), ino(o.ino), fd(o.fd) {
    o.path.clear();
    o.fd = -1;
  }
  CellsLock& operator=(CellsLock&&) = delete;
  CellsLock(const CellsLock&) = delete;
  ~CellsLock();
};
// Takes `<repo>/.vesk/cells.lock`, polling every 25 ms for at most `wait` (the default covers
// a queue of write-throughs on a large layout); a lock whose pid is no live process, an empty
// one older than 5 s and one older than 30 s are stale and taken over at once. The refusal
// names the holder's pid.
inline constexpr std::chrono::milliseconds kLockBudget{20'000};
std::expected<CellsLock, store::StoreError> acquire_lock(const fs::path& repo,
                                                         std::chrono::milliseconds wait = kLockBudget);
// Moves the held lock's modification time to now, so a long write is not taken for stale.
void refresh_lock(const CellsLock& lock);

// The default layout read for a write-through, or why there is none.
struct LoadedForWrite {
  fs::path dir;
  graph::Graph graph;
  std::vector<store::layout::RepoMeta> repos;
  std::vector<std::string> parse_errors;
  QnameIndex index;
};
struct FreshLayout {
  std::optional<LoadedForWrite> layout;
  WriteThrough reason = WriteThrough::no_gmap;  // when there is no layout
};
// `hinted`: the change carries a hint, so the index gets its identity tables.
FreshLayout load_default_layout_if_fresh(const fs::path& repo, const fs::path& layout_dir,
                                         std::optional<graph::RepoId> filter, bool hinted);
std::expected<WriteThrough, store::StoreError> save_default_layout(FreshLayout& fresh,
                                                                   const std::optional<CellAnchor>& anchor);

// Target, tier and node from an anchor.
void set_anchor(CellWriteOutcome& o, const CellAnchor& a);

}  // namespace vesk::engine::sidecar
