// The VESKGMAP container: writer and opener.
//
// File layout (all integers little-endian):
//   0   8  magic "VESKGMAP"
//   8   4  format version (kFormatVersion)
//   12  4  reserved, written 0, never read
//   16  8  core offset (16-aligned, after the last section; 32 with no section)
//   24  8  core length; the file ends exactly at offset + length
//   32  .. sections in writer order, each at the next multiple of 16, zero gaps
//   core   the archive of one GmapCore (root last, 80 bytes):
//          0 u32 core magic "GMAP", 4 u32 version, 8 text graph type, 16/24/32 lists of
//          registry rows (cell types, edge categories, node kinds), 40 u64 repo, 48 nodes,
//          56 edges, 64 kind rows, 72 section rows.
//   registry row 12 B: u32 id, text name.   node 32 B: u64 id, u64 repo, u8 confidence,
//   list cells at 20.   edge 32 B: u64 from, u64 to, u32 category, u8 confidence, list cells
//   at 24.   cell 16 B: u32 kind, u8 payload tag (text, JSON, bytes), payload at 8.
//   kind row 16 B: u64 node, u32 kind.   section row 24 B: text name, u64 offset, u64 length.
// The opener's checks run in a fixed order with fixed texts; a change to any byte above bumps
// kFormatVersion together with the writer, the reader and their tests.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
// The state struct is only complete under this macro; the streaming API needs it on the stack.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "archive.hpp"
#include "fault.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/store/gmap.hpp"

namespace vesk::store::gmap {
namespace {

using archive::Ref;

constexpr char kMagic[8] = {'V', 'E', 'S', 'K', 'G', 'M', 'A', 'P'};
constexpr std::string_view kNoValidate =
    "archive does not validate (same format version, different layout: a dev build from "
    "another commit, or a damaged file)";

Ref write_cells(archive::Writer& w, std::span<const graph::Cell> cells) {
  std::vector<Ref> data;
  data.reserve(cells.size());
  for (const auto& c : cells)
    c.payload.data.with_text([&](std::string_view t) {
      data.push_back(c.payload.kind == graph::PayloadKind::Bytes ? w.bytes_data(t) : w.text_data(t));
    });
  Ref arr = w.begin_array(cells.size(), 16, 4);
  for (size_t i = 0; i < cells.size(); ++i) {
    uint64_t at = arr.pos + i * 16;
    const auto& c = cells[i];
    w.put_u32(at, static_cast<uint32_t>(c.kind));
    w.put_u8(at + 4, static_cast<uint8_t>(c.payload.kind));
    if (c.payload.kind == graph::PayloadKind::Bytes) w.put_list(at + 8, data[i]);
    else c.payload.data.with_text([&](std::string_view t) { w.put_text(at + 8, t, data[i]); });
  }
  return arr;
}

Ref write_registry(archive::Writer& w, const std::vector<GmapRegistry>& rows) {
  std::vector<Ref> names;
  for (const auto& r : rows) names.push_back(w.text_data(r.name));
  Ref arr = w.begin_array(rows.size(), 12, 4);
  for (size_t i = 0; i < rows.size(); ++i) {
    w.put_u32(arr.pos + i * 12, rows[i].id);
    w.put_text(arr.pos + i * 12 + 4, rows[i].name, names[i]);
  }
  return arr;
}

uint64_t round16(uint64_t v, bool& overflow) {
  if (v > UINT64_MAX - 15) {
    overflow = true;
    return 0;
  }
  return (v + 15) / 16 * 16;
}

// The longer payloads of one chunk of records, gathered into one buffer that their cells
// then share as pieces: a block of its own per payload would cost an allocation each.
struct ChunkText {
  // A payload of up to this many bytes lives inside its cell without any allocation.
  static constexpr size_t kInline = 24;
  std::string bytes;
  std::vector<std::pair<graph::Cell*, std::pair<size_t, size_t>>> cells;  // cell, (offset, length)

  void take(graph::Cell& c, std::string_view payload) {
    if (payload.size() <= kInline) {
      c.payload.data = payload;
      return;
    }
    cells.push_back({&c, {bytes.size(), payload.size()}});
    bytes.append(payload);
  }
  // Points every gathered cell at the shared buffer; nothing may be added afterwards.
  void share() {
    if (cells.empty()) return;
    auto buf = std::make_shared<const std::string>(std::move(bytes));
    for (auto& [c, at] : cells) c->payload.data = graph::CellData::piece(buf, at.first, at.second);
    cells.clear();
  }
};

// `List` is a node's std::vector or an edge's CellList.
template <class List>
void read_cells(archive::Reader& r, uint64_t at, uint64_t rec, List& out, ChunkText& text) {
  Ref l = r.list(at, rec, 16, 4);
  if (!r.ok) return;
  // Sized once: the cells must not move while the chunk's text still points at them.
  out.resize(l.count);
  for (uint64_t i = 0; i < l.count && r.ok; ++i) {
    uint64_t c = l.pos + i * 16;
    graph::Cell& cell = out[i];
    cell.kind = static_cast<graph::CellType>(r.u32(c));
    uint8_t tag = r.u8(c + 4);
    if (tag > 2) r.ok = false;
    cell.payload.kind = static_cast<graph::PayloadKind>(tag);
    text.take(cell, tag == 2 ? r.bytes_view(c + 8, c) : r.text_view(c + 8, c));
  }
}

graph::Confidence read_confidence(archive::Reader& r, uint64_t at) {
  uint8_t v = r.u8(at);
  if (v > 2) r.ok = false;
  return static_cast<graph::Confidence>(v > 2 ? 0 : v);
}

std::vector<GmapRegistry> read_registry(archive::Reader& r, uint64_t at, uint64_t rec) {
  Ref l = r.list(at, rec, 12, 4);
  std::vector<GmapRegistry> out;
  for (uint64_t i = 0; i < l.count && r.ok; ++i)
    out.push_back({r.u32(l.pos + i * 12), r.text(l.pos + i * 12 + 4, l.pos + i * 12)});
  return out;
}

// Records decode in chunks of this many, each with a cursor of its own.
constexpr uint64_t kRecordChunk = 2048;

// Runs decode(reader, text, i) for i in [0, count) in chunks; false when any read failed.
template <class Decode>
bool decode_records(std::span<const uint8_t> bytes, uint64_t count, RunIndexed run,
                    const Decode& decode) {
  const size_t chunks = static_cast<size_t>((count + kRecordChunk - 1) / kRecordChunk);
  std::vector<uint8_t> ok(chunks, 1);
  auto chunk = [&](size_t k) {
    archive::Reader r(bytes);
    ChunkText text;
    for (uint64_t i = k * kRecordChunk; i < std::min(count, (k + 1) * kRecordChunk) && r.ok; ++i)
      decode(r, text, i);
    text.share();
    ok[k] = r.ok;
  };
  if (run && chunks > 1) run(chunks, chunk);
  else
    for (size_t k = 0; k < chunks && (k == 0 || ok[k - 1]); ++k) chunk(k);
  return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

// Validates the core archive and copies it out.
std::optional<GmapCore> read_core(std::span<const uint8_t> bytes, RunIndexed run) {
  archive::Reader r(bytes);
  uint64_t root = r.root(80, 8);
  GmapCore c;
  c.magic = r.u32(root);
  c.version = r.u32(root + 4);
  c.graph_type = r.text(root + 8, root);
  c.cell_types = read_registry(r, root + 16, root);
  c.edge_categories = read_registry(r, root + 24, root);
  c.node_kinds = read_registry(r, root + 32, root);
  c.repo = r.u64(root + 40);
  // A list's count is checked against the bytes it spans before anything is sized by it.
  Ref nodes = r.list(root + 48, root, 32, 8);
  if (r.ok) {
    c.nodes.resize(nodes.count);
    r.ok = decode_records(bytes, nodes.count, run, [&](archive::Reader& cr, ChunkText& text, uint64_t i) {
      uint64_t n = nodes.pos + i * 32;
      graph::Node& node = c.nodes[i];
      node.id = cr.u64(n);
      node.repo = cr.u64(n + 8);
      node.confidence = read_confidence(cr, n + 16);
      read_cells(cr, n + 20, n, node.cells, text);
    });
  }
  Ref edges = r.list(root + 56, root, 32, 8);
  if (r.ok) {
    c.edges.resize(edges.count);
    r.ok = decode_records(bytes, edges.count, run, [&](archive::Reader& cr, ChunkText& text, uint64_t i) {
      uint64_t e = edges.pos + i * 32;
      graph::Edge& edge = c.edges[i];
      edge.from = cr.u64(e);
      edge.to = cr.u64(e + 8);
      edge.category = static_cast<graph::EdgeCategory>(cr.u32(e + 16));
      edge.confidence = read_confidence(cr, e + 20);
      read_cells(cr, e + 24, e, edge.cells, text);
    });
  }
  Ref kinds = r.list(root + 64, root, 16, 8);
  if (r.ok) c.kinds.reserve(kinds.count);
  for (uint64_t i = 0; i < kinds.count && r.ok; ++i)
    c.kinds.push_back({r.u64(kinds.pos + i * 16), r.u32(kinds.pos + i * 16 + 8)});
  Ref secs = r.list(root + 72, root, 24, 8);
  for (uint64_t i = 0; i < secs.count && r.ok; ++i) {
    uint64_t s = secs.pos + i * 24;
    c.sections.push_back({r.text(s, s), r.u64(s + 8), r.u64(s + 16)});
  }
  if (!r.ok) return std::nullopt;
  return c;
}

}  // namespace

StoreResult<std::vector<GmapRegistry>> registry_rows(std::string_view table,
                                                     std::span<const graph::NameRow> rows) {
  std::vector<GmapRegistry> out;
  for (const auto& r : rows) out.push_back({r.id, std::string(r.name)});
  std::stable_sort(out.begin(), out.end(),
                   [](const GmapRegistry& a, const GmapRegistry& b) { return a.id < b.id; });
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i].id == out[i - 1].id)
      return corrupt(fmt::format("duplicate registry id {} in the {} table ({} and {})", out[i].id,
                                 table, out[i - 1].name, out[i].name));
  return out;
}

GmapCore write_registries() {
  GmapCore c;
  auto cells = registry_rows("cell_type", graph::CELL_TYPE_TABLE);
  auto cats = registry_rows("edge_category", graph::EDGE_CATEGORY_TABLE);
  auto kinds = registry_rows("node_kind", graph::NODE_KIND_TABLE);
  // A broken static table leaves all three empty; the write goes on.
  if (cells && cats && kinds) {
    c.cell_types = std::move(*cells);
    c.edge_categories = std::move(*cats);
    c.node_kinds = std::move(*kinds);
  }
  return c;
}

StoreResult<std::string> encode_core(const GmapCore& core) {
  archive::Writer w;
  Ref type = w.text_data(core.graph_type);
  Ref cell_types = write_registry(w, core.cell_types);
  Ref cats = write_registry(w, core.edge_categories);
  Ref kinds_reg = write_registry(w, core.node_kinds);
  std::vector<Ref> node_cells;
  node_cells.reserve(core.nodes.size());
  for (const auto& n : core.nodes) node_cells.push_back(write_cells(w, n.cells));
  Ref nodes = w.begin_array(core.nodes.size(), 32, 8);
  for (size_t i = 0; i < core.nodes.size(); ++i) {
    uint64_t at = nodes.pos + i * 32;
    w.put_u64(at, core.nodes[i].id);
    w.put_u64(at + 8, core.nodes[i].repo);
    w.put_u8(at + 16, static_cast<uint8_t>(core.nodes[i].confidence));
    w.put_list(at + 20, node_cells[i]);
  }
  std::vector<Ref> edge_cells;
  edge_cells.reserve(core.edges.size());
  for (const auto& e : core.edges) edge_cells.push_back(write_cells(w, e.cells));
  Ref edges = w.begin_array(core.edges.size(), 32, 8);
  for (size_t i = 0; i < core.edges.size(); ++i) {
    uint64_t at = edges.pos + i * 32;
    const auto& e = core.edges[i];
    w.put_u64(at, e.from);
    w.put_u64(at + 8, e.to);
    w.put_u32(at + 16, static_cast<uint32_t>(e.category));
    w.put_u8(at + 20, static_cast<uint8_t>(e.confidence));
    w.put_list(at + 24, edge_cells[i]);
  }
  Ref kinds = w.begin_array(core.kinds.size(), 16, 8);
  for (size_t i = 0; i < core.kinds.size(); ++i) {
    w.put_u64(kinds.pos + i * 16, core.kinds[i].node);
    w.put_u32(kinds.pos + i * 16 + 8, core.kinds[i].kind);
  }
  std::vector<Ref> sec_names;
  for (const auto& s : core.sections) sec_names.push_back(w.text_data(s.name));
  Ref secs = w.begin_array(core.sections.size(), 24, 8);
  for (size_t i = 0; i < core.sections.size(); ++i) {
    uint64_t at = secs.pos + i * 24;
    w.put_text(at, core.sections[i].name, sec_names[i]);
    w.put_u64(at + 8, core.sections[i].offset);
    w.put_u64(at + 16, core.sections[i].length);
  }
  uint64_t root = w.begin_record(80, 8);
  w.put_u32(root, core.magic);
  w.put_u32(root + 4, core.version);
  w.put_text(root + 8, core.graph_type, type);
  w.put_list(root + 16, cell_types);
  w.put_list(root + 24, cats);
  w.put_list(root + 32, kinds_reg);
  w.put_u64(root + 40, core.repo);
  w.put_list(root + 48, nodes);
  w.put_list(root + 56, edges);
  w.put_list(root + 64, kinds);
  w.put_list(root + 72, secs);
  if (w.failed())
    return archive_error("the graph does not fit one archive (an offset past 2 GiB or a text of "
                         "2^30 bytes or more)");
  return std::move(w.bytes());
}

StoreResult<std::string> write_container(GmapCore core, const std::vector<NamedBytes>& sections) {
  uint64_t pos = 32;
  std::vector<GmapSection> rows;
  for (const auto& s : sections) {
    for (const auto& r : rows)
      if (r.name == s.name) return corrupt(fmt::format("duplicate section name '{}' in one file", s.name));
    bool overflow = false;
    uint64_t off = round16(pos, overflow);
    if (overflow) return corrupt(fmt::format("file layout overflows at offset {}", pos));
    rows.push_back({s.name, off, s.bytes.size()});
    if (s.bytes.size() > UINT64_MAX - off)
      return corrupt(fmt::format("section '{}' overflows the file layout", s.name));
    pos = off + s.bytes.size();
  }
  bool overflow = false;
  uint64_t core_off = round16(pos, overflow);
  if (overflow) return corrupt(fmt::format("file layout overflows at offset {}", pos));
  core.sections = std::move(rows);
  std::stable_sort(core.kinds.begin(), core.kinds.end(),
                   [](const KindRow& a, const KindRow& b) { return a.node < b.node; });
  auto arch = encode_core(core);
  if (!arch) return std::unexpected(arch.error());
  std::string out;
  out.reserve(core_off + arch->size());
  out.append(kMagic, 8);
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(kFormatVersion, 4);
  put(0, 4);
  put(core_off, 8);
  put(arch->size(), 8);
  for (size_t i = 0; i < sections.size(); ++i) {
    out.resize(core.sections[i].offset, '\0');
    out.append(sections[i].bytes);
  }
  out.resize(core_off, '\0');
  out.append(*arch);
  return out;
}

StoreResult<CoreRange> read_preamble(std::span<const uint8_t> b) {
  uint64_t n = b.size();
  auto le = [&](size_t at, int w) {
    uint64_t v = 0;
    for (int i = w - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
  };
  if (n < 8 || !std::equal(b.begin(), b.begin() + 8, kMagic)) {
    StoreError e;
    e.kind = StoreErrorKind::OldFormat;
    return std::unexpected(e);
  }
  if (n < 32) return corrupt(fmt::format("truncated preamble ({} of {} bytes)", n, 32));
  auto version = static_cast<uint32_t>(le(8, 4));
  if (version != kFormatVersion) {
    StoreError e;
    e.kind = version < kFormatVersion ? StoreErrorKind::OldFormat : StoreErrorKind::NewerFormat;
    e.version = version;
    return std::unexpected(e);
  }
  uint64_t off = le(16, 8), len = le(24, 8);
  if (len > UINT64_MAX - off || off + len > n || off < 32)
    return corrupt(fmt::format("core range {}+{} lies outside the {}-byte file", off, len, n));
  if (off % 16 != 0) return corrupt(fmt::format("core offset {} is not {}-byte aligned", off, 16));
  return CoreRange{off, off + len};
}

StoreResult<GmapFile> open_container(std::span<const uint8_t> bytes, RunIndexed run) {
  auto range = read_preamble(bytes);
  if (!range) return std::unexpected(range.error());
  if (range->end > bytes.size())
    return corrupt(fmt::format("core range {}..{} outside the mapped file", range->start, range->end));
  auto core = read_core(bytes.subspan(range->start, range->end - range->start), run);
  if (!core) return corrupt(std::string(kNoValidate));
  if (core->magic != kCoreMagic) return bad_magic(kCoreMagic, core->magic);
  if (core->version != kFormatVersion) return unsupported_version(core->version, kFormatVersion);
  GmapFile f;
  f.bytes = bytes;
  f.core_start = range->start;
  f.core_end = range->end;
  uint64_t end = 32;
  for (const auto& s : core->sections) {
    auto bad = [&](std::string reason) {
      return corrupt(fmt::format("section '{}' at {}+{} {}", s.name, s.offset, s.length, reason));
    };
    if (s.length > UINT64_MAX - s.offset) return bad("lies outside the file");
    if (s.offset < end || s.offset + s.length > range->start)
      return bad(fmt::format("is not between the previous section (ending {}) and the core (at {})",
                             end, range->start));
    if (s.offset % 16 != 0) return bad(fmt::format("is not {}-byte aligned", 16));
    for (const auto& seen : f.sections)
      if (seen.name == s.name) return bad("repeats a section name");
    f.sections.push_back({s.name, s.offset, s.offset + s.length});
    end = s.offset + s.length;
  }
  f.core = std::move(*core);
  return f;
}

StoreResult<GmapCore> take_core(GmapFile& f) {
  if (!f.core) return decode_core(f);
  GmapCore c = std::move(*f.core);
  f.core.reset();
  return c;
}

StoreResult<GmapCore> decode_core(const GmapFile& f) {
  if (f.core) return *f.core;
  if (f.core_end > f.bytes.size() || f.core_start > f.core_end)
    return corrupt(fmt::format("core range {}..{} outside the mapped file", f.core_start, f.core_end));
  auto core = read_core(f.bytes.subspan(f.core_start, f.core_end - f.core_start), nullptr);
  if (!core) return corrupt(std::string(kNoValidate));
  return std::move(*core);
}

StoreResult<std::optional<std::vector<std::string>>> strings_section(const GmapFile& f) {
  for (const auto& s : f.sections) {
    if (s.name != "strings") continue;
    if (s.end > f.bytes.size() || s.start > s.end)
      return corrupt(fmt::format("section '{}' range {}..{} outside the mapped file", s.name,
                                 s.start, s.end));
    archive::Reader r(f.bytes.subspan(s.start, s.end - s.start));
    uint64_t root = r.root(8, 4);
    Ref l = r.list(root, root, 8, 4);
    std::vector<std::string> out;
    if (r.ok) out.reserve(l.count);
    for (uint64_t i = 0; i < l.count && r.ok; ++i) out.push_back(r.text(l.pos + i * 8, l.pos + i * 8));
    if (!r.ok) return corrupt(fmt::format("section '{}': {}", s.name, kNoValidate));
    return std::optional<std::vector<std::string>>(std::move(out));
  }
  return std::optional<std::vector<std::string>>();
}

std::string hex16(uint64_t v) { return fmt::format("{:016x}", v); }
std::string content_hash(std::string_view bytes) { return hex16(graph::xxh64(bytes)); }

std::string content_hash_blanked(std::string_view bytes, uint64_t at, uint64_t len) {
  at = std::min<uint64_t>(at, bytes.size());
  len = std::min<uint64_t>(len, bytes.size() - at);
  XXH64_state_t st;
  XXH64_reset(&st, 0);
  XXH64_update(&st, bytes.data(), at);
  static constexpr char kZeros[64] = {};
  for (uint64_t left = len; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof kZeros));
    XXH64_update(&st, kZeros, n);
    left -= n;
  }
  XXH64_update(&st, bytes.data() + at + len, bytes.size() - at - len);
  return hex16(XXH64_digest(&st));
}

namespace {

// A buffer filled by read() would otherwise take a page fault per page; below this size it
// faults in a few pages anyway.
void populate(char* p, size_t n) {
  constexpr size_t kWorthIt = 256 * 1024;
  if (n >= kWorthIt) code_domain::prefault(p, n);
}

// The whole file, refused unread when the opened file holds more than `cap` bytes (and when it
// grows past them while read); with a state, each piece read is hashed while it is still in the
// cache. Relative to a folder descriptor (not AT_FDCWD) a link is not followed.
StoreResult<std::string> read_whole(int dirfd, const std::string& path, XXH64_state_t* hash,
                                    uint64_t cap = UINT64_MAX) {
  // O_NONBLOCK: a FIFO planted in a layout directory must not hang the reader.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (dirfd == AT_FDCWD ? 0 : O_NOFOLLOW);
  int fd = ::openat(dirfd, path.c_str(), flags);
  if (fd < 0) return io_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    return io_error(S_ISREG(st.st_mode) ? std::strerror(err) : "not a regular file");
  }
  auto too_large = [&] {
    ::close(fd);
    return io_error(fmt::format("larger than {} bytes", cap));
  };
  if (static_cast<uint64_t>(st.st_size) > cap) return too_large();
  // Read straight into the string, sized from the metadata; a file that grew meanwhile is
  // read on to its end, one that shrank ends where the reads do.
  constexpr size_t kPiece = size_t{1} << 20;
  std::string out;
  size_t have = 0;
  size_t want = static_cast<size_t>(st.st_size) + 1;  // +1: finding the end takes no extra read
  for (;;) {
    if (have == want) want += std::max<size_t>(want / 2, size_t{1} << 16);
    if (out.size() != want) {
      out.resize_and_overwrite(want, [](char*, size_t n) { return n; });
      populate(out.data() + have, want - have);
    }
    ssize_t k = ::read(fd, out.data() + have, hash ? std::min(want - have, kPiece) : want - have);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      int err = errno;
      ::close(fd);
      return io_errno(err);
    }
    if (k == 0) break;
    if (hash) XXH64_update(hash, out.data() + have, static_cast<size_t>(k));
    have += static_cast<size_t>(k);
    if (have > cap) return too_large();
  }
  ::close(fd);
  out.resize(have);
  return out;
}

}  // namespace

StoreResult<std::string> read_file(const std::string& path) { return read_whole(AT_FDCWD, path, nullptr); }
StoreResult<std::string> read_file_in(int dirfd, const std::string& name) {
  return read_whole(dirfd, name, nullptr);
}
StoreResult<std::string> read_capped(int dirfd, const std::string& path, uint64_t cap) {
  return read_whole(dirfd, path, nullptr, cap);
}

StoreResult<std::string> read_file_hashed(const std::string& path, std::string& hash) {
  XXH64_state_t st;
  XXH64_reset(&st, 0);
  // A container never passes the archive's 2 GiB: a larger file is refused before it is read.
  auto bytes = read_whole(AT_FDCWD, path, &st, archive::kMaxArchive);
  if (bytes) hash = hex16(XXH64_digest(&st));
  return bytes;
}

namespace {

// The folder of `path`, opened to write relative to it.
StoreResult<int> open_parent(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return io_errno(errno);
  return dfd;
}

}  // namespace

StoreStatus write_atomic(const std::string& path, std::string_view bytes) {
  return write_atomic_with(path, bytes, nullptr);
}

StoreStatus write_atomic_with(const std::string& path, std::string_view bytes, FaultPlan* fault) {
  auto dfd = open_parent(path);
  if (!dfd) return std::unexpected(dfd.error());
  std::string name = std::filesystem::path(path).filename().string();
  auto done = write_atomic_in(*dfd, name, bytes, fault);
  ::close(*dfd);
  return done;
}

StoreStatus write_atomic_in(int dirfd, const std::string& name, std::string_view bytes, FaultPlan* fault) {
  auto tmp = stage_atomic(dirfd, name, bytes, fault);
  if (!tmp) return std::unexpected(tmp.error());
  return commit_atomic(dirfd, *tmp, name);
}

bool has_container_magic(std::string_view head) {
  return head.size() >= sizeof kMagic && std::equal(kMagic, kMagic + sizeof kMagic, head.begin());
}

StoreResult<std::string> stage_atomic(int dirfd, const std::string& name, std::string_view bytes,
                                      FaultPlan* fault) {
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  // A name of its own per writer: two processes rewriting one layout never share a temporary.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = fmt::format("{}.{}.{:08x}.tmp", name, ::getpid(), rd());
    fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) return io_errno(errno);
  }
  if (fd < 0) return io_errno(EEXIST);
  auto give_up = [&](int err) {
    ::close(fd);
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return io_errno(err);
  };
  if (fault_hit(fault)) return give_up(EIO);
  size_t done = 0;
  while (done < bytes.size()) {
    size_t chunk = std::min<size_t>(bytes.size() - done, size_t{1} << 16);
    ssize_t k = ::write(fd, bytes.data() + done, chunk);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return give_up(errno);
    done += static_cast<size_t>(k);
    if (fault_hit(fault)) return give_up(EIO);
  }
  if (::fsync(fd) != 0) return give_up(errno);
  if (fault_hit(fault)) return give_up(EIO);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return io_errno(err);
  }
  if (fault_hit(fault)) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return io_errno(EIO);
  }
  return tmp;
}

StoreStatus commit_atomic(int dirfd, const std::string& tmp, const std::string& name) {
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return io_errno(err);
  }
  // The rename is durable only once the directory entry is.
  ::fsync(dirfd);
  return {};
}

}  // namespace vesk::store::gmap
