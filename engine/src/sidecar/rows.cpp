// Sidecar row readers: whole-file read, byte-order mark, LF split with 1-based numbers,
// per-line UTF-8 check and trim, the strict row parser, and the row conversions.
#include "sidecar/rows.hpp"

#include <limits>

#include <fmt/format.h>

#include "sidecar/cells.hpp"
#include "sidecar/json_line.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::sidecar {

namespace fs = std::filesystem;

namespace {

using Fault = std::unexpected<std::string>;

// Handed to parse_row_object, which faults on a key outside the list; parse_cell_row can therefore
// test for these five names and needs no final else.
constexpr std::string_view kCellFields[] = {"qname", "kind", "hint", "cell", "entry"};
// The last branch of parse_vector_row takes whatever is not qname, b64, dims, kind or hint as
// model, so a key added here needs a branch of its own there.
constexpr std::string_view kVectorFields[] = {"qname", "kind", "hint", "model", "dims", "b64"};

// Where the first invalid sequence starts and how long it is (0: cut off by the end).
struct Utf8Fault {
  // Both a count of good bytes and the 0-based index of the faulty sequence within the line.
  size_t valid_up_to = 0;
  size_t error_len = 0;
};

// Stops at the first fault. "a" followed by E2 82 and the end of the line gives {1, 0}, a cut
// sequence; "a", E2, 82, "(" gives {1, 2}, since two bytes matched before the third failed.
std::optional<Utf8Fault> utf8_fault(std::string_view s) {
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Width 0 covers bytes that cannot lead a sequence: continuations 80..BF, C0 and C1 (overlong
    // forms only), and F5..FF (past U+10FFFF).
    size_t width = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                   : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (width == 0) return Utf8Fault{i, 1};
    for (size_t k = 1; k < width; ++k) {
      // Must come before byte(i + k), which does no bounds check of its own.
      if (i + k >= s.size()) return Utf8Fault{i, 0};
      unsigned char n = byte(i + k);
      unsigned char lo = 0x80, hi = 0xBF;
      // Only the second byte has a narrower range: E0 and F0 would otherwise admit overlong forms,
      // ED the surrogates U+D800..DFFF, and F4 code points above U+10FFFF.
      if (k == 1) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (n < lo || n > hi) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

// Signed and unsigned integers share the default word.
std::string_view json_type_word(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::number_float: return "floating point";
    default: return "integer";
  }
}

Fault wrong_type(const RowMember& m, std::string_view expected) {
  return Fault(at_column(fmt::format("invalid type: {}, expected {}", json_type_word(m.value),
                                     expected),
                         m.column));
}

std::expected<std::string, std::string> required_text(const RowMember& m) {
  if (!m.value.is_string()) return wrong_type(m, "a string");
  return m.value.get<std::string>();
}

// An explicit null gives the same empty optional as a key that is left out; required_text refuses
// null as a wrong type.
std::expected<std::optional<std::string>, std::string> optional_text(const RowMember& m) {
  if (m.value.is_null()) return std::optional<std::string>();
  if (!m.value.is_string()) return wrong_type(m, "a string");
  return std::optional<std::string>(m.value.get<std::string>());
}

// An absent key has no column of its own, so the fault points at the closing brace.
Fault missing(std::string_view key, const RowObject& o) {
  return Fault(at_column(fmt::format("missing field `{}`", key), o.end_column));
}

// A file above its cap is refused, not read.
std::expected<std::string, std::string> read_whole(const fs::path& path, const fs::path& repo_root,
                                                   uint64_t cap, bool& absent) {
  absent = false;
  // The sidecar is repository input: a link (of the file or of `.vesk`) that leads out of
  // the repository would let a checkout make the build read any file.
  auto bytes = code_domain::read_repo_file(path, cap, repo_root);
  if (bytes) return std::move(*bytes);
  if (bytes.error().kind == code_domain::RepoReadError::Kind::absent) {
    absent = true;
    return std::string();
  }
  return Fault(fmt::format("{}: cannot read: {}", path.string(), bytes.error().message(cap)));
}

// A faulty line adds an error and reading goes on, so one bad row does not cost the others. Only a
// failed read of the whole file returns early with a single error.
template <class Row, class Parse>
RowsRead<Row> read_rows(const fs::path& path, const fs::path& repo_root, uint64_t cap, Parse parse) {
  RowsRead<Row> out;
  bool absent = false;
  std::expected<std::string, std::string> data;
  try {
    data = read_whole(path, repo_root, cap, absent);
  } catch (const std::exception& e) {  // allocation of an oversized file
    out.errors.push_back(fmt::format("{}: cannot read: {}", path.string(), e.what()));
    return out;
  }
  if (!data) {
    out.errors.push_back(std::move(data.error()));
    return out;
  }
  if (absent) return out;
  std::string_view text = *data;
  // Stripped at the start of the file only; the same bytes at the start of a later line stay part
  // of that line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string shown = path.string();
  size_t line_no = 0;
  while (true) {
    // Counted before the line is looked at, so blank lines, which give neither row nor error,
    // still keep the numbers in step with the file.
    ++line_no;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Remembered so that the end of the loop can tell whether this very line added an error.
    const size_t faults = out.errors.size();
    // Runs on the untrimmed line, so its index counts from the line's first byte, while the
    // parser's columns count from the first byte left after trimming.
    if (auto bad = utf8_fault(line)) {
      std::string why = bad->error_len
                            ? fmt::format("invalid utf-8 sequence of {} bytes from index {}",
                                          bad->error_len, bad->valid_up_to)
                            : fmt::format("incomplete utf-8 byte sequence from index {}",
                                          bad->valid_up_to);
      out.errors.push_back(fmt::format("{}:{}: not UTF-8: {}", shown, line_no, why));
    } else if (auto trimmed = vesk::text::trim(line); !trimmed.empty()) {
      auto row = parse(trimmed);
      if (row) {
        out.rows.push_back(std::move(*row));
      } else {
        out.errors.push_back(fmt::format("{}:{}: {}", shown, line_no, row.error()));
      }
    }
    // Text after the last line feed is the final piece. With a bad row B, "A\nB" sets torn_tail;
    // "A\nB\n" reports B too, but its final piece is empty and adds no error, so the flag stays
    // false.
    if (nl == std::string_view::npos) {
      out.torn_tail = out.errors.size() > faults;
      break;
    }
    text.remove_prefix(nl + 1);
  }
  return out;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace


std::expected<CellRow, std::string> parse_cell_row(std::string_view line) {
  auto o = parse_row_object(line, kCellFields);
  if (!o) return Fault(o.error());
  CellRow row;
  // Presence needs flags because the values cannot show it: qname may be an empty string and entry
  // may be null, and both count as given.
  bool has_qname = false, has_cell = false, has_entry = false;
  for (auto& m : o->members) {
    if (m.key == "qname") {
      auto v = required_text(m);
      if (!v) return Fault(v.error());
      row.qname = std::move(*v);
      has_qname = true;
    } else if (m.key == "kind" || m.key == "hint") {
      auto v = optional_text(m);
      if (!v) return Fault(v.error());
      (m.key == "kind" ? row.kind : row.hint) = std::move(*v);
    } else if (m.key == "cell") {
      auto v = required_text(m);
      if (!v) return Fault(v.error());
      row.cell = std::move(*v);
      has_cell = true;
    } else if (m.key == "entry") {
      row.entry = std::move(m.value);
      has_entry = true;
    }
  }
  // Checked in declared order, so a row without qname and cell reports qname. The values were
  // moved out of the object by now, but end_column is still intact.
  if (!has_qname) return missing("qname", *o);
  if (!has_cell) return missing("cell", *o);
  if (!has_entry) return missing("entry", *o);
  return row;
}

// The b64 text is only checked to be a string here; decoding and the size checks wait for
// vector_row_into_write.
std::expected<VectorRow, std::string> parse_vector_row(std::string_view line) {
  auto o = parse_row_object(line, kVectorFields);
  if (!o) return Fault(o.error());
  VectorRow row;
  bool has_qname = false, has_b64 = false;
  for (auto& m : o->members) {
    if (m.key == "qname" || m.key == "b64") {
      auto v = required_text(m);
      if (!v) return Fault(v.error());
      (m.key == "qname" ? row.qname : row.b64) = std::move(*v);
      (m.key == "qname" ? has_qname : has_b64) = true;
    } else if (m.key == "dims") {
      if (m.value.is_null()) continue;
      // is_number_integer is also true for unsigned values, hence the paired tests below. -1
      // reports a negative integer, 4294967296 an integer out of range, and 4.0 an invalid type.
      if (!m.value.is_number_unsigned() ||
          m.value.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return m.value.is_number_integer() && !m.value.is_number_unsigned()
                   ? Fault(at_column("invalid value: negative integer, expected u32", m.column))
               : m.value.is_number_unsigned()
                   ? Fault(at_column("invalid value: integer, expected u32", m.column))
                   : wrong_type(m, "u32");
      row.dims = static_cast<uint32_t>(m.value.get<uint64_t>());
    } else {
      auto v = optional_text(m);
      if (!v) return Fault(v.error());
      (m.key == "kind" ? row.kind : m.key == "hint" ? row.hint : row.model) = std::move(*v);
    }
  }
  if (!has_qname) return missing("qname", *o);
  if (!has_b64) return missing("b64", *o);
  return row;
}

RowsRead<CellRow> read_cell_rows(const fs::path& path, const fs::path& repo_root) {
  return read_rows<CellRow>(path, repo_root, kCellsFileCap, parse_cell_row);
}

RowsRead<VectorRow> read_vector_rows(const fs::path& path, const fs::path& repo_root) {
  return read_rows<VectorRow>(path, repo_root, kVectorsFileCap, parse_vector_row);
}

// Text of length 0 decodes to an empty string; whitespace inside the text is an invalid symbol.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return Fault("invalid input length");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t q = 0; q < text.size(); q += 4) {
    bool last = q + 4 == text.size();
    int v[4];
    size_t pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[q + k];
      if (c == '=') {
        // Padding only closes the final quad, as "x=" or "xx==" tails.
        if (!last || k < 2 || (k == 2 && text[q + 3] != '=')) return Fault("invalid padding");
        // Zero keeps the missing symbol's bits clear when the quad is joined; pad then decides how
        // many bytes are emitted.
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return Fault("invalid padding");
      v[k] = base64_value(c);
      if (v[k] < 0)
        return Fault(fmt::format("invalid symbol {}, offset {}", static_cast<int>(static_cast<unsigned char>(c)), q + k));
    }
    // Four 6-bit values make 24 bits, or three bytes. "TWE=" gives 19, 22, 4, 0 and, with one pad,
    // the two bytes 77 and 97, "Ma".
    uint32_t bits = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    // Two pads leave one byte, so the low 4 bits of the second symbol are unused and must be zero;
    // this gives each byte string a single accepted spelling. "TQ==" decodes to "M", while "TR=="
    // fails at offset 1.
    if (pad == 2 && (v[1] & 0x0F) != 0)
      return Fault(fmt::format("invalid last symbol {}, offset {}", static_cast<int>(text[q + 1]), q + 1));
    // Here two bytes remain and the low 2 bits of the third symbol are unused: "TWF=" fails at
    // offset 2 because F is 5.
    if (pad == 1 && (v[2] & 0x03) != 0)
      return Fault(fmt::format("invalid last symbol {}, offset {}", static_cast<int>(text[q + 2]), q + 2));
    out += char(bits >> 16);
    if (pad < 2) out += char((bits >> 8) & 0xFF);
    if (pad < 1) out += char(bits & 0xFF);
  }
  return out;
}

std::expected<EntryWrite, std::string> cell_row_entry(const CellRow& row) {
  auto type = graph::cell_type_from_name(row.cell);
  if (!type) return Fault(fmt::format("unknown cell type {}", row.cell));
  EntryWrite out;
  out.request.qname = row.qname;
  out.request.kind = row.kind;
  out.request.hint = row.hint;
  out.request.cell_type = *type;
  out.request.payload.kind = graph::PayloadKind::Json;
  // Annotation text is free text from the checkout: it enters a cell only redacted.
  out.entry = row.entry;
  // Works on the copy in out, so the caller's row keeps its original entry.
  redact_entry(out.entry);
  return out;
}

std::expected<code_domain::CellRequest, std::string> cell_row_into_write(const CellRow& row) {
  auto w = cell_row_entry(row);
  if (!w) return Fault(std::move(w.error()));
  // The text is written from the entry that cell_row_entry has already redacted; serializing
  // row.entry instead would bypass that.
  w->request.payload = {graph::PayloadKind::Json, write_json(w->entry)};
  return std::move(w->request);
}

std::expected<code_domain::CellRequest, std::string> vector_row_into_write(const VectorRow& row) {
  // Only whitespace around the text is forgiven.
  auto bytes = decode_base64(vesk::text::trim(row.b64));
  if (!bytes) return Fault(fmt::format("b64: {}", bytes.error()));
  if (bytes->empty() || bytes->size() > kMaxVectorBytes)
    return Fault(fmt::format("vector is {} bytes; must be 1..={}", bytes->size(), kMaxVectorBytes));
  // The product is taken in 64 bits: dims of 1073741824 times 4 would wrap to 0 in 32 bits. A row
  // with dims 3 needs exactly 12 bytes.
  if (row.dims && uint64_t(bytes->size()) != uint64_t(*row.dims) * 4)
    return Fault(fmt::format("vector is {} bytes but dims={} needs {} (f32)", bytes->size(),
                             *row.dims, uint64_t(*row.dims) * 4));
  code_domain::CellRequest req;
  req.qname = row.qname;
  req.kind = row.kind;
  req.hint = row.hint;
  req.cell_type = graph::CellType::VECTOR;
  req.payload = {graph::PayloadKind::Bytes, std::move(*bytes)};
  req.model = row.model;
  req.dims = row.dims;
  return req;
}

}  // namespace vesk::engine::sidecar
