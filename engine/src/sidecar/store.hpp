// The cells sidecar on disk: the rewrite of a whole sidecar file, the lock that serialises
// writers across processes, and the fresh default layout a write goes through to. Used by
// the write engines (cell_writes.cpp) only; everything runs on the calling thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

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
// An open descriptor closed on every exit.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// What a sidecar file holds as its last writer left it, kept in "<file>.order" beside it (see
// sidecar_order.cpp): the file's identity, its rows, the sorted run at its start and the rows
// appended after that run.
struct SidecarOrder {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  uint64_t rows = 0;
  uint64_t sorted_bytes = 0;  // [0, sorted_bytes) holds whole rows in row order
  uint64_t tail_rows = 0;     // rows appended after the sorted run, in write order
  bool operator==(const SidecarOrder&) const = default;
};
// The state's one line of text, and its reading (none for anything else).
std::string sidecar_order_text(const SidecarOrder& o);
std::optional<SidecarOrder> parse_sidecar_order(std::string_view text);
// A sidecar file whose order state describes it as it is now, opened for probes and the
// append; the appended rows' lines are read (a bounded amount).
struct OrderedSidecar {
  fs::path path;
  bool vectors = false;
  int fd = -1;
  SidecarOrder order;
  std::string tail;  // the lines after the sorted run
  OrderedSidecar() = default;
  OrderedSidecar(OrderedSidecar&& o) noexcept
      : path(std::move(o.path)), vectors(o.vectors), fd(o.fd), order(o.order), tail(std::move(o.tail)) {
    o.fd = -1;
  }
  OrderedSidecar& operator=(OrderedSidecar&&) = delete;
  OrderedSidecar(const OrderedSidecar&) = delete;
  ~OrderedSidecar();
};
// The file of the cell type with its order state; none when the state is missing or names
// another file, size or time (the caller then reads the file whole).
std::optional<OrderedSidecar> open_ordered_sidecar(const fs::path& repo, graph::CellType t);
// Probes, each reading O(log rows) lines of the sorted run plus the appended ones; none when a
// line read does not parse (the file is not what its state says).
// The cells rows of one (qname, cell, source), for the next CONV id.
std::optional<std::vector<CellRow>> rows_of_source(const OrderedSidecar& s, std::string_view qname,
                                                    std::string_view cell, std::string_view source);
// Whether a row of the row's key (cells) or qname (vectors) is in the file.
std::optional<bool> holds_key(const OrderedSidecar& s, const CellRow& row);
std::optional<bool> holds_key(const OrderedSidecar& s, const VectorRow& row);
// Appends a row of a new key as one line and records the new state: the rows the file holds
// after; none when the appended rows out of order reached their budget (about the square root
// of the rows), so the caller rewrites the file sorted instead (the compaction).
std::expected<std::optional<uint64_t>, store::StoreError> append_ordered(OrderedSidecar& s, const CellRow& row);
std::expected<std::optional<uint64_t>, store::StoreError> append_ordered(OrderedSidecar& s, const VectorRow& row);
// Records the state of a sidecar just rewritten whole (every row sorted); failures are
// ignored: a missing state only costs the next write a whole read.
void record_rewrite(const fs::path& sidecar, uint64_t rows);
void record_order(const fs::path& sidecar, const SidecarOrder& order);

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
