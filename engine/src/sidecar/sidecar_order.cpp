// The order state of a sidecar file, "<name>.order" beside it: how many rows the file holds,
// how far from its start they stand sorted, and how many were appended after that run. With
// it a write of a new key reads a bounded amount: a binary search over the sorted run and a
// scan of the appended rows, never the whole file. The state names the file's device, inode,
// size and times as the writer left them; any other change (a hand edit, a writer of another
// version, a cut append) leaves them behind, and the write then reads the file whole and
// rewrites it sorted, which records a new state. Readers of the sidecar never look at it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "sidecar/json_line.hpp"
#include "sidecar/store.hpp"

namespace vesk::engine::sidecar {

namespace {

using Json = nlohmann::json;

constexpr size_t kChunk = 4096;
// The longest line a probe reads: above any row the writers produce (a vector row of 64 KiB
// in base64 with its names), so a longer one means the file is not what the state says.
constexpr uint64_t kMaxProbeLine = 1u << 20;
// The appended rows are read whole; past this many bytes the file is read the usual way.
constexpr uint64_t kMaxTailBytes = 16u << 20;

fs::path order_path_of(const fs::path& sidecar) {
  fs::path p = sidecar;
  p += ".order";
  return p;
}

int64_t nanos_of(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

void set_identity(SidecarOrder& o, const struct stat& st) {
  o.dev = uint64_t(st.st_dev);
  o.ino = uint64_t(st.st_ino);
  o.size = uint64_t(st.st_size);
  o.mtime_ns = nanos_of(st.st_mtim);
  o.ctime_ns = nanos_of(st.st_ctim);
}

bool same_identity(const SidecarOrder& a, const SidecarOrder& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns &&
         a.ctime_ns == b.ctime_ns;
}

std::optional<SidecarOrder> read_order(const fs::path& path) {
  FdCloser in{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buf[256];
  const ssize_t n = ::pread(in.fd, buf, sizeof buf, 0);
  if (n <= 0 || size_t(n) == sizeof buf) return std::nullopt;
  return parse_sidecar_order(std::string_view(buf, size_t(n)));
}

// The line starting at `at` without its line feed, and the offset after it; none when no line
// feed comes before `end` or a read fails.
std::optional<std::pair<std::string, uint64_t>> line_at(int fd, uint64_t at, uint64_t end) {
  std::string line;
  char buf[kChunk];
  for (uint64_t pos = at; pos < end && line.size() <= kMaxProbeLine;) {
    const ssize_t n = ::pread(fd, buf, std::min<uint64_t>(kChunk, end - pos), off_t(pos));
    if (n <= 0) return std::nullopt;
    if (const void* lf = std::memchr(buf, '\n', size_t(n))) {
      const size_t len = size_t(static_cast<const char*>(lf) - buf);
      line.append(buf, len);
      return std::pair{std::move(line), pos + len + 1};
    }
    line.append(buf, size_t(n));
    pos += uint64_t(n);
  }
  return std::nullopt;
}

// The first line start in [at, end], given that `lo` <= `at` is one: `end` when none is.
std::optional<uint64_t> line_start_from(int fd, uint64_t at, uint64_t lo, uint64_t end) {
  if (at == lo) return at;
  char buf[kChunk];
  for (uint64_t pos = at - 1; pos < end;) {
    const ssize_t n = ::pread(fd, buf, std::min<uint64_t>(kChunk, end - pos), off_t(pos));
    if (n <= 0) return std::nullopt;
    if (const void* lf = std::memchr(buf, '\n', size_t(n)))
      return pos + uint64_t(static_cast<const char*>(lf) - buf) + 1;
    pos += uint64_t(n);
  }
  return end;
}

// The start of the last line of [0, end), whose last byte is its line feed.
std::optional<uint64_t> last_line_start(int fd, uint64_t end) {
  char buf[kChunk];
  uint64_t hi = end - 1;  // the last line's own line feed is not its start
  while (hi > 0) {
    const uint64_t lo = hi > kChunk ? hi - kChunk : 0;
    const ssize_t n = ::pread(fd, buf, size_t(hi - lo), off_t(lo));
    if (n != ssize_t(hi - lo)) return std::nullopt;
    if (const void* lf = ::memrchr(buf, '\n', size_t(n))) return lo + uint64_t(static_cast<const char*>(lf) - buf) + 1;
    if (end - lo > kMaxProbeLine) return std::nullopt;
    hi = lo;
  }
  return 0;
}

template <class Row>
struct Traits;
template <>
struct Traits<CellRow> {
  static std::expected<CellRow, std::string> parse(std::string_view l) { return parse_cell_row(l); }
  static RowKeyView key(const CellRow& r) { return row_key_view(r); }
  static std::string line(const CellRow& r) { return cell_row_line(r); }
};
template <>
struct Traits<VectorRow> {
  static std::expected<VectorRow, std::string> parse(std::string_view l) { return parse_vector_row(l); }
  static RowKeyView key(const VectorRow& r) { return {r.qname, {}, {}, {}}; }
  static std::string line(const VectorRow& r) { return vector_row_line(r); }
};

// What a canonical line of the qname holds: lines are written compact with sorted keys, so a
// row of that qname contains it byte for byte and other lines are skipped unparsed.
std::string qname_needle(std::string_view qname) { return "\"qname\":" + write_json(Json(std::string(qname))); }

// The offset of the first row of the sorted run whose key is not below `target`; none when
// a probed line does not read (the file is then not what its state says).
template <class Row>
std::optional<uint64_t> lower_bound(int fd, uint64_t end, const RowKeyView& target) {
  uint64_t lo = 0, hi = end;
  while (lo < hi) {
    auto start = line_start_from(fd, lo + (hi - lo) / 2, lo, hi);
    if (!start) return std::nullopt;
    const uint64_t at = *start < hi ? *start : lo;
    auto line = line_at(fd, at, hi);
    if (!line) return std::nullopt;
    auto row = Traits<Row>::parse(line->first);
    if (!row) return std::nullopt;
    if (Traits<Row>::key(*row) < target) lo = line->second;
    else hi = at;
  }
  return lo;
}

// The rows, sorted run and appended ones, whose key agrees with `target` in its first
// `parts` parts (1: qname; 3: qname, cell, source; 4: the whole key). None when the file does
// not read as its state says.
template <class Row>
std::optional<std::vector<Row>> matching_rows(const OrderedSidecar& s, const RowKeyView& target, int parts) {
  const auto agrees = [&](const Row& r) {
    const RowKeyView k = Traits<Row>::key(r);
    return std::get<0>(k) == std::get<0>(target) && (parts < 2 || std::get<1>(k) == std::get<1>(target)) &&
           (parts < 3 || std::get<2>(k) == std::get<2>(target)) && (parts < 4 || std::get<3>(k) == std::get<3>(target));
  };
  std::vector<Row> out;
  RowKeyView from = target;
  if (parts < 4) std::get<3>(from) = {};
  if (parts < 3) std::get<2>(from) = {};
  if (parts < 2) std::get<1>(from) = {};
  auto at = lower_bound<Row>(s.fd, s.order.sorted_bytes, from);
  if (!at) return std::nullopt;
  while (*at < s.order.sorted_bytes) {
    auto line = line_at(s.fd, *at, s.order.sorted_bytes);
    if (!line) return std::nullopt;
    auto row = Traits<Row>::parse(line->first);
    if (!row) return std::nullopt;
    if (!agrees(*row)) break;
    out.push_back(std::move(*row));
    *at = line->second;
  }
  const std::string needle = qname_needle(std::get<0>(target));
  std::string_view tail = s.tail;
  while (!tail.empty()) {
    const size_t lf = tail.find('\n');
    const std::string_view line = tail.substr(0, lf);
    tail.remove_prefix(lf == std::string_view::npos ? tail.size() : lf + 1);
    if (line.find(needle) == std::string_view::npos) continue;
    auto row = Traits<Row>::parse(line);
    if (!row) return std::nullopt;
    if (agrees(*row)) out.push_back(std::move(*row));
  }
  return out;
}

// Appended rows out of order that a file may hold before the next write sorts it again: the
// scan of them and the rewrite they save balance near the square root of the rows.
uint64_t append_budget(uint64_t rows) { return std::max<uint64_t>(64, uint64_t(std::sqrt(double(rows)))); }

// One line written at the end in one call and flushed to disk; a short write is cut off again,
// so the file never ends inside a row. The file as it is after.
std::expected<struct stat, std::string> append_line(const OrderedSidecar& s, std::string line) {
  line += '\n';
  const ssize_t n = ::pwrite(s.fd, line.data(), line.size(), off_t(s.order.size));
  if (n != static_cast<ssize_t>(line.size()) || ::fsync(s.fd) != 0) {
    const int err = n < 0 ? errno : EIO;
    [[maybe_unused]] int cut = ::ftruncate(s.fd, off_t(s.order.size));
    return std::unexpected(fmt::format("{}: {}", s.path.string(), std::strerror(err)));
  }
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) return std::unexpected(fmt::format("{}: {}", s.path.string(), std::strerror(errno)));
  return st;
}

template <class Row>
std::expected<std::optional<uint64_t>, store::StoreError> append_row(OrderedSidecar& s, const Row& row) {
  SidecarOrder next = s.order;
  next.rows += 1;
  // A row above the last one of a file without appended rows lengthens the sorted run.
  bool extends = s.order.tail_rows == 0 && s.order.sorted_bytes == s.order.size;
  if (extends && s.order.size > 0) {
    auto start = last_line_start(s.fd, s.order.size);
    auto line = start ? line_at(s.fd, *start, s.order.size) : std::nullopt;
    if (!line) return std::optional<uint64_t>();
    auto last = Traits<Row>::parse(line->first);
    if (!last) return std::optional<uint64_t>();
    extends = Traits<Row>::key(*last) < Traits<Row>::key(row);
  }
  if (!extends && s.order.tail_rows + 1 > append_budget(next.rows)) return std::optional<uint64_t>();
  auto st = append_line(s, Traits<Row>::line(row));
  if (!st) return store::io_error(st.error());
  set_identity(next, *st);
  if (extends) next.sorted_bytes = next.size;
  else next.tail_rows += 1;
  record_order(s.path, next);
  s.order = next;
  return std::optional<uint64_t>(next.rows);
}

}  // namespace

OrderedSidecar::~OrderedSidecar() {
  if (fd >= 0) ::close(fd);
}

void record_order(const fs::path& sidecar, const SidecarOrder& order) {
  const fs::path path = order_path_of(sidecar);
  fs::path tmp = path;
  tmp += ".tmp";
  // Not flushed to disk: a state lost in a crash only costs the next write a whole read.
  ::unlink(tmp.c_str());
  FdCloser out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  const std::string text = sidecar_order_text(order);
  bool ok = out.fd >= 0 && ::write(out.fd, text.data(), text.size()) == ssize_t(text.size());
  if (out.fd >= 0) {
    ok = ::close(out.fd) == 0 && ok;
    out.fd = -1;
  }
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    ::unlink(path.c_str());  // an older state must not outlive this write
  }
}

void record_rewrite(const fs::path& sidecar, uint64_t rows) {
  FdCloser in{::open(sidecar.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::unlink(order_path_of(sidecar).c_str());
    return;
  }
  SidecarOrder o;
  set_identity(o, st);
  o.rows = rows;
  o.sorted_bytes = o.size;
  record_order(sidecar, o);
}

std::optional<OrderedSidecar> open_ordered_sidecar(const fs::path& repo, graph::CellType t) {
  OrderedSidecar s;
  s.path = sidecar_path(repo, t);
  s.vectors = t == graph::CellType::VECTOR;
  auto order = read_order(order_path_of(s.path));
  if (!order) return std::nullopt;
  // Opened for the append as well; a link in its place is left to the whole read, which
  // judges where it leads.
  s.fd = ::open(s.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (s.fd < 0 || ::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  SidecarOrder now;
  set_identity(now, st);
  if (!same_identity(now, *order) || order->size - order->sorted_bytes > kMaxTailBytes) return std::nullopt;
  s.order = *order;
  const uint64_t tail = order->size - order->sorted_bytes;
  s.tail.resize(size_t(tail));
  if (tail > 0 && ::pread(s.fd, s.tail.data(), size_t(tail), off_t(order->sorted_bytes)) != ssize_t(tail))
    return std::nullopt;
  if (!s.tail.empty() && s.tail.back() != '\n') return std::nullopt;
  if (uint64_t(std::count(s.tail.begin(), s.tail.end(), '\n')) != order->tail_rows) return std::nullopt;
  return s;
}

std::optional<std::vector<CellRow>> rows_of_source(const OrderedSidecar& s, std::string_view qname,
                                                    std::string_view cell, std::string_view source) {
  if (s.vectors) return std::nullopt;
  return matching_rows<CellRow>(s, {qname, cell, source, {}}, 3);
}

std::optional<bool> holds_key(const OrderedSidecar& s, const CellRow& row) {
  if (s.vectors) return std::nullopt;
  auto found = matching_rows<CellRow>(s, row_key_view(row), 4);
  if (!found) return std::nullopt;
  return !found->empty();
}

std::optional<bool> holds_key(const OrderedSidecar& s, const VectorRow& row) {
  if (!s.vectors) return std::nullopt;
  auto found = matching_rows<VectorRow>(s, {row.qname, {}, {}, {}}, 1);
  if (!found) return std::nullopt;
  return !found->empty();
}

std::expected<std::optional<uint64_t>, store::StoreError> append_ordered(OrderedSidecar& s, const CellRow& row) {
  return append_row(s, row);
}

std::expected<std::optional<uint64_t>, store::StoreError> append_ordered(OrderedSidecar& s, const VectorRow& row) {
  return append_row(s, row);
}

}  // namespace vesk::engine::sidecar
