// The "strings" section: interned EVIDENCE payloads and CODE bodies stored as spans of the
// repository's source files, and their way back.
//
// Interned EVIDENCE (bytes payload): 01, varint emitter index, varint rule (0 or index + 1),
// varint file (0 or index + 1), varint line (0 or line + 1), basis byte (0 none, 1 site,
// 2 from_node, 3 to_node, 4 file). CODE span (bytes payload): 02, varint file index, varint
// start, varint length, u64 XXH64 of the code. Varints are LEB128, at most 10 bytes. Only
// canonical EVIDENCE JSON is interned, so a load restores the very same bytes.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "archive.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/store/gmap.hpp"

namespace vesk::store::gmap {
namespace {

using code_domain::EvidenceBasis;

// Stored basis bytes put "none" first; the in-memory enum puts it last.
uint8_t basis_byte(EvidenceBasis b) { return static_cast<uint8_t>((static_cast<int>(b) + 1) % 5); }
EvidenceBasis basis_of_byte(uint8_t v) { return static_cast<EvidenceBasis>((v + 4) % 5); }

void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

std::string archive_strings(const std::vector<std::string>& texts, bool& failed) {
  archive::Writer w;
  std::vector<archive::Ref> data;
  data.reserve(texts.size());
  for (const auto& t : texts) data.push_back(w.text_data(t));
  archive::Ref arr = w.begin_array(texts.size(), 8, 4);
  for (size_t i = 0; i < texts.size(); ++i) w.put_text(arr.pos + i * 8, texts[i], data[i]);
  uint64_t root = w.begin_record(8, 4);
  w.put_list(root, arr);
  failed = w.failed();
  return std::move(w.bytes());
}

struct SourceFile {
  std::string bytes;
  std::vector<size_t> line_starts;  // filled on first use
};

std::optional<SourceFile> read_source(const SourceReader& reader, graph::RepoId repo,
                                      const std::string& path) {
  std::optional<SourceFile> f;
  if (auto b = reader(repo, path)) {
    f.emplace();
    f->bytes = std::move(*b);
    f->line_starts.push_back(0);
    for (size_t i = 0; i < f->bytes.size(); ++i)
      if (f->bytes[i] == '\n') f->line_starts.push_back(i + 1);
  }
  return f;
}

const SourceFile* fetch(std::unordered_map<std::string, std::optional<SourceFile>>& cache,
                        const SourceReader& reader, graph::RepoId repo, const std::string& path) {
  auto it = cache.find(path);
  if (it == cache.end()) it = cache.emplace(path, read_source(reader, repo, path)).first;
  return it->second ? &*it->second : nullptr;
}

std::optional<size_t> find_in_line(const SourceFile& f, uint32_t line, std::string_view text) {
  if (line >= f.line_starts.size() || text.empty()) return std::nullopt;
  size_t begin = f.line_starts[line];
  size_t end = line + 1 < f.line_starts.size() ? f.line_starts[line + 1] : f.bytes.size();
  std::string_view b = f.bytes;
  size_t last = end > begin ? end - 1 : begin;  // the line's last byte
  for (size_t p = begin; p <= last && p + text.size() <= b.size(); ++p)
    if (b.compare(p, text.size(), text) == 0) return p;
  return std::nullopt;
}

std::string varint_error(const std::string& msg, std::string_view label, uint64_t v, size_t n) {
  return msg.empty() ? fmt::format("{} index {} outside the {}-entry strings table", label, v, n) : msg;
}

std::expected<code_domain::Evidence, std::string> decode_evidence(
    std::string_view b, const std::vector<std::string>& table) {
  size_t pos = 1;
  auto index = [&](std::string_view label, bool offset_by_one)
      -> std::expected<std::optional<std::string>, std::string> {
    auto v = read_varint(b, pos, label);
    if (!v) return std::unexpected(v.error());
    if (offset_by_one && *v == 0) return std::optional<std::string>();
    uint64_t i = offset_by_one ? *v - 1 : *v;
    if (i >= table.size())
      return std::unexpected(varint_error({}, label, i, table.size()));
    return std::optional<std::string>(table[i]);
  };
  code_domain::Evidence e;
  auto em = index("emitter", false);
  if (!em) return std::unexpected(em.error());
  e.emitter = **em;
  auto rule = index("rule", true);
  if (!rule) return std::unexpected(rule.error());
  e.rule = *rule;
  auto file = index("file", true);
  if (!file) return std::unexpected(file.error());
  e.file = *file;
  auto line = read_varint(b, pos, "line");
  if (!line) return std::unexpected(line.error());
  if (*line != 0) {
    if (*line - 1 > 0xFFFFFFFFull) return std::unexpected(fmt::format("line {} past u32", *line - 1));
    e.line = static_cast<uint32_t>(*line - 1);
  }
  if (pos >= b.size())
    return std::unexpected(fmt::format("truncated payload: no basis byte at byte {}", pos));
  auto basis = static_cast<uint8_t>(b[pos++]);
  if (basis > 4) return std::unexpected(fmt::format("unknown basis byte {}", basis));
  e.basis = basis_of_byte(basis);
  if (pos < b.size()) return std::unexpected(fmt::format("{} trailing byte(s)", b.size() - pos));
  return e;
}

}  // namespace

uint32_t StringTable::intern(std::string_view s) {
  if (auto it = index.find(s); it != index.end()) return it->second;
  auto i = static_cast<uint32_t>(texts.size());
  texts.emplace_back(s);
  index.emplace(std::string(s), i);
  return i;
}

std::expected<uint64_t, std::string> read_varint(std::string_view b, size_t& pos,
                                                 std::string_view label) {
  uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos >= b.size()) return std::unexpected(fmt::format("truncated varint ({}) at byte {}", label, pos));
    auto c = static_cast<uint8_t>(b[pos++]);
    if (i == 9 && c > 1) return std::unexpected(fmt::format("varint ({}) overflows u64", label));
    v |= uint64_t{c & 0x7Fu} << (7 * i);
    if (!(c & 0x80)) return v;
  }
  return std::unexpected(fmt::format("varint ({}) overflows u64", label));
}

StoreResult<std::optional<std::string>> build_shard_sections(GmapCore& core,
                                                             const SourceReader* reader,
                                                             SectionCounts& counts,
                                                             RunIndexed run) {
  using graph::CellType;
  using graph::PayloadKind;
  for (size_t i = 0; i < core.edges.size(); ++i)
    for (const auto& c : core.edges[i].cells)
      if (c.kind == CellType::EVIDENCE && c.payload.kind == PayloadKind::Bytes &&
          !c.payload.data.empty() && c.payload.data[0] == 1)
        return invalid_cell_write(fmt::format(
            "edge {} carries an EVIDENCE cell in the store's interned Bytes form (tag 0x01); "
            "EVIDENCE is JSON in memory (code-domain evidence), and read_to_owned's raw form is "
            "only written back through its own file",
            i));
  for (size_t i = 0; i < core.nodes.size(); ++i)
    for (const auto& c : core.nodes[i].cells)
      if (c.kind == CellType::CODE && c.payload.kind == PayloadKind::Bytes &&
          !c.payload.data.empty() && c.payload.data[0] == 2)
        return invalid_cell_write(fmt::format(
            "node {} carries a CODE cell in the store's span Bytes form (tag 0x02); CODE is text "
            "(or code_span JSON) in memory, and read_to_owned's raw form is only written back "
            "through its own file",
            i));
  // Reading an EVIDENCE text is a JSON parse per edge, so the edges are read in chunks side by
  // side; the texts are interned after, in edge order, so the table is the one pass makes.
  std::vector<std::optional<code_domain::Evidence>> read(core.edges.size());
  auto read_edge = [&](size_t i) {
    for (const auto& c : core.edges[i].cells) {
      if (c.kind != CellType::EVIDENCE) continue;
      // One EVIDENCE cell per edge is the rule; an edge with more is read in the pass below.
      if (read[i]) {
        read[i].reset();
        return;
      }
      if (c.payload.kind != PayloadKind::Json) continue;
      auto ev = code_domain::evidence_of(std::span<const graph::Cell>(&c, 1));
      if (ev && code_domain::evidence_json(*ev) == c.payload.data) read[i] = std::move(ev);
    }
  };
  constexpr size_t kChunk = 1024;
  const size_t chunks = (core.edges.size() + kChunk - 1) / kChunk;
  auto read_chunk = [&](size_t k) {
    for (size_t i = k * kChunk; i < std::min(core.edges.size(), (k + 1) * kChunk); ++i) read_edge(i);
  };
  if (run && chunks > 1) run(chunks, read_chunk);
  else
    for (size_t k = 0; k < chunks; ++k) read_chunk(k);
  StringTable table;
  for (size_t i = 0; i < core.edges.size(); ++i) {
    auto& e = core.edges[i];
    size_t evidence_cells = 0;
    for (const auto& c : e.cells) evidence_cells += c.kind == CellType::EVIDENCE;
    for (auto& c : e.cells) {
      if (c.kind != CellType::EVIDENCE) continue;
      if (c.payload.kind != PayloadKind::Json) {
        ++counts.evidence_left;
        continue;
      }
      std::optional<code_domain::Evidence> ev;
      if (evidence_cells == 1) ev = std::move(read[i]);
      else if (auto got = code_domain::evidence_of(std::span<const graph::Cell>(&c, 1));
               got && code_domain::evidence_json(*got) == c.payload.data)
        ev = std::move(got);
      if (!ev) {
        ++counts.evidence_left;
        continue;
      }
      std::string b(1, '\x01');
      put_varint(b, table.intern(ev->emitter));
      put_varint(b, ev->rule ? uint64_t{table.intern(*ev->rule)} + 1 : 0);
      put_varint(b, ev->file ? uint64_t{table.intern(*ev->file)} + 1 : 0);
      put_varint(b, ev->line ? uint64_t{*ev->line} + 1 : 0);
      b.push_back(static_cast<char>(basis_byte(ev->basis)));
      c.payload = {PayloadKind::Bytes, std::move(b)};
      ++counts.evidence_interned;
    }
  }
  // A node's first POSITION with a file and a row places its CODE in that file.
  std::vector<std::optional<graph::PositionCell>> positions(reader ? core.nodes.size() : 0);
  for (size_t i = 0; i < positions.size(); ++i)
    for (const auto& c : core.nodes[i].cells)
      if (c.kind == CellType::POSITION && c.payload.kind != PayloadKind::Bytes)
        if (auto p = graph::decode_position(c); p && !p->file.empty() && p->start_row) {
          positions[i] = std::move(p);
          break;
        }
  std::unordered_map<std::string, std::optional<SourceFile>> files;
  if (reader && run) {
    // The files the CODE texts may lie in are read side by side (each read resolves its path
    // below the root), under the repository of the first node to need each, as `fetch` would.
    std::vector<std::pair<const std::string*, graph::RepoId>> wanted;
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < positions.size(); ++i) {
      if (!positions[i]) continue;
      bool text = false;
      for (const auto& c : core.nodes[i].cells)
        text = text || (c.kind == CellType::CODE && c.payload.kind == PayloadKind::Text);
      if (text && seen.insert(positions[i]->file).second)
        wanted.emplace_back(&positions[i]->file, core.nodes[i].repo);
    }
    std::vector<std::optional<SourceFile>> read(wanted.size());
    run(wanted.size(), [&](size_t k) { read[k] = read_source(*reader, wanted[k].second, *wanted[k].first); });
    for (size_t k = 0; k < wanted.size(); ++k) files.emplace(*wanted[k].first, std::move(read[k]));
  }
  for (size_t i = 0; i < core.nodes.size(); ++i) {
    auto& n = core.nodes[i];
    const std::optional<graph::PositionCell> none;
    const std::optional<graph::PositionCell>& pos = positions.empty() ? none : positions[i];
    for (auto& c : n.cells) {
      if (c.kind != CellType::CODE) continue;
      const SourceFile* f = nullptr;
      if (pos && c.payload.kind == PayloadKind::Text) f = fetch(files, *reader, n.repo, pos->file);
      std::optional<size_t> at;
      if (f) at = find_in_line(*f, *pos->start_row, c.payload.data);
      if (!at) {
        // Code stored as text, not as a place in its file (a component's script block): it is
        // kept as an answer quotes it, its secrets masked.
        if (c.payload.kind == PayloadKind::Text)
          if (code_domain::Redacted r = code_domain::redact_code(
                  c.payload.data.view(), pos ? code_domain::code_syntax_of_path(pos->file) : code_domain::CodeSyntax::any);
              r.count > 0)
            c.payload.data = std::move(r.text);
        ++counts.inline_code;
        continue;
      }
      std::string b(1, '\x02');
      put_varint(b, table.intern(pos->file));
      put_varint(b, *at);
      put_varint(b, c.payload.data.size());
      uint64_t h = graph::xxh64(c.payload.data);
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>(h >> (8 * i)));
      counts.bytes_saved += static_cast<int64_t>(c.payload.data.size()) - static_cast<int64_t>(b.size());
      c.payload = {PayloadKind::Bytes, std::move(b)};
      ++counts.spans;
    }
  }
  if (table.texts.empty()) return std::optional<std::string>();
  bool failed = false;
  std::string bytes = archive_strings(table.texts, failed);
  if (failed) return archive_error("the strings table does not fit one archive");
  counts.strings_section = true;
  return std::optional<std::string>(std::move(bytes));
}

StoreStatus decode_strings(const std::optional<std::vector<std::string>>& table,
                           std::vector<graph::Edge>& edges, RunIndexed run) {
  static const std::vector<std::string> kEmpty;
  const auto& t = table ? *table : kEmpty;
  // Edges are decoded in fixed chunks; the first failing chunk in order names the error, so
  // the message is the one an in-order pass gives.
  constexpr size_t kChunk = 4096;
  const size_t chunks = (edges.size() + kChunk - 1) / kChunk;
  std::vector<std::optional<std::string>> failed(chunks);
  // A chunk's evidence comes back as records sharing the chunk's heads (the text of each
  // is the JSON the fields write, as it was stored); fields with no record form stay text.
  auto decode_chunk = [&](size_t k) {
    code_domain::EvidenceHeads heads;
    for (size_t i = k * kChunk; i < std::min(edges.size(), (k + 1) * kChunk); ++i) {
      for (auto& c : edges[i].cells) {
        if (c.kind != graph::CellType::EVIDENCE || c.payload.kind != graph::PayloadKind::Bytes ||
            c.payload.data.empty() || c.payload.data[0] != 1)
          continue;
        auto ev = decode_evidence(c.payload.data, t);
        if (!ev) {
          failed[k] = fmt::format("interned EVIDENCE of edge {} ({} -> {}): {}", i, edges[i].from,
                                  edges[i].to, ev.error());
          return;
        }
        c = graph::Cell{graph::CellType::EVIDENCE, {graph::PayloadKind::Json, heads.record_of(*ev)}};
      }
    }
  };
  if (run && chunks > 1) run(chunks, decode_chunk);
  else
    for (size_t k = 0; k < chunks; ++k) decode_chunk(k);
  for (auto& f : failed)
    if (f) return corrupt(std::move(*f));
  return {};
}

std::expected<CodeSpanRef, std::string> decode_code_span_ref(std::string_view b, size_t table_size) {
  if (b.empty() || b[0] != 2)
    return std::unexpected(
        fmt::format("not a CODE span payload (tag {})", b.empty() ? 0 : static_cast<uint8_t>(b[0])));
  size_t pos = 1;
  auto file = read_varint(b, pos, "file");
  if (!file) return std::unexpected(file.error());
  if (*file >= table_size)
    return std::unexpected(
        fmt::format("file index {} outside the {}-entry strings table", *file, table_size));
  auto start = read_varint(b, pos, "start");
  if (!start) return std::unexpected(start.error());
  auto len = read_varint(b, pos, "len");
  if (!len) return std::unexpected(len.error());
  if (*len > UINT64_MAX - *start) return std::unexpected(fmt::format("range {}+{} past u64", *start, *len));
  if (b.size() - pos < 8)
    return std::unexpected(fmt::format("truncated payload: no 8-byte xxh64 at byte {}", pos));
  if (b.size() - pos > 8) return std::unexpected(fmt::format("{} trailing byte(s)", b.size() - pos - 8));
  uint64_t h = 0;
  for (int i = 7; i >= 0; --i) h = (h << 8) | static_cast<uint8_t>(b[pos + i]);
  return CodeSpanRef{*file, *start, *start + *len, h};
}

std::expected<CodeSpan, std::string> decode_code_span(std::string_view b,
                                                      std::span<const std::string> table) {
  auto s = decode_code_span_ref(b, table.size());
  if (!s) return std::unexpected(s.error());
  return CodeSpan{table[s->file], s->start, s->end, s->xxh64};
}

namespace {

// True when position `at` of valid UTF-8 text starts a character (or is its end).
bool at_boundary(std::string_view text, uint64_t at) {
  return at >= text.size() || (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80;
}

// The span's text when the file still holds it: in range, same digest, valid UTF-8.
std::optional<std::string_view> span_text(uint64_t start, uint64_t end, uint64_t xxh64,
                                          std::string_view file, bool file_utf8 = false) {
  if (start > end || end > file.size()) return std::nullopt;
  std::string_view code = file.substr(start, end - start);
  if (graph::xxh64(code) != xxh64) return std::nullopt;
  bool utf8 = file_utf8 ? code.empty() || (at_boundary(file, start) && at_boundary(file, end))
                        : vesk::text::valid_utf8(code);
  if (!utf8) return std::nullopt;
  return code;
}

// Below this a text lives inside the cell itself; a piece would save nothing.
constexpr size_t kMinSharedBytes = 16;

}  // namespace

std::optional<std::string> rehydrate_span(const CodeSpan& s, std::string_view file) {
  auto code = span_text(s.start, s.end, s.xxh64, file);
  if (!code) return std::nullopt;
  return std::string(*code);
}

std::optional<graph::CellData> rehydrate_span_shared(const CodeSpan& s,
                                                     const graph::CellData::Buffer& file,
                                                     bool file_utf8) {
  return rehydrate_span_in({0, s.start, s.end, s.xxh64}, file, 0, file->size(), file_utf8);
}

std::optional<graph::CellData> rehydrate_span_in(const CodeSpanRef& s,
                                                 const graph::CellData::Buffer& buf, uint64_t at,
                                                 uint64_t size, bool file_utf8) {
  if (at > buf->size() || size > buf->size() - at) return std::nullopt;
  auto code = span_text(s.start, s.end, s.xxh64, std::string_view(*buf).substr(at, size), file_utf8);
  if (!code) return std::nullopt;
  // A piece's offset is 32 bits wide.
  if (code->size() < kMinSharedBytes || at + s.end > UINT32_MAX) return graph::CellData(*code);
  return graph::CellData::piece(buf, at + s.start, code->size());
}

std::string unresolved_span_json(const CodeSpan& s) {
  return fmt::format("{{\"code_span\":{{\"file\":{},\"start\":{},\"end\":{},\"xxh64\":\"{}\"}}}}",
                     json::quote(s.file), s.start, s.end, hex16(s.xxh64));
}

}  // namespace vesk::store::gmap
