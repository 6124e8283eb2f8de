// The quick EVIDENCE reader: the compact form, checked by writing it back.
#include "passes/evidence_read.hpp"

namespace vesk::engine::passes {
namespace {

// The compact form the evidence writer makes, read without building a JSON document and
// accepted only when writing it back gives the same bytes. Unlike the record check it takes
// bytes that are not UTF-8 as they are, as the plain reader below does, so the two keep
// agreeing on such texts. Anything else goes to the strict reader.
std::optional<code_domain::Evidence> read_canonical(const graph::Cell& cell) {
  return code_domain::writer_form_evidence(cell.payload.data);
}

// The text of a string at p[i] == '"' when it holds no escape and no control byte, so its
// decoded value and its written form are both its own bytes; i moves past the closing quote.
std::optional<std::string_view> plain_string(std::string_view p, size_t& i) {
  if (i >= p.size() || p[i] != '"') return std::nullopt;
  size_t start = ++i;
  for (; i < p.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"') return p.substr(start, i++ - start);
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

code_domain::Evidence EvidenceText::owned() const {
  code_domain::Evidence ev;
  ev.emitter = std::string(emitter);
  if (rule) ev.rule = std::string(*rule);
  if (file) ev.file = std::string(*file);
  ev.line = line;
  ev.basis = basis;
  return ev;
}

std::optional<EvidenceText> read_plain_evidence(const graph::Cell& cell) {
  // read_edge_evidence gives the canonical reading of such a cell: its texts need no decoding
  // and the writer prints them and the line (no leading zero) back byte for byte.
  if (cell.kind != graph::CellType::EVIDENCE || cell.payload.kind == graph::PayloadKind::Bytes)
    return std::nullopt;
  // A record's fields are views of its head, read as they are.
  if (auto rec = cell.payload.data.evidence_record()) {
    const graph::EvidenceHeadParts h = graph::evidence_head_parts(*rec->head);
    EvidenceText ev;
    ev.emitter = h.emitter;
    ev.rule = h.rule;
    ev.file = h.file;
    ev.line = rec->line;
    ev.basis = static_cast<code_domain::EvidenceBasis>(h.basis);
    return ev;
  }
  std::string_view p = cell.payload.data;
  EvidenceText ev;
  size_t i = 0;
  auto key = [&](std::string_view k) {
    if (p.substr(i, k.size()) != k) return false;
    i += k.size();
    return true;
  };
  if (!key("{\"emitter\":")) return std::nullopt;
  auto em = plain_string(p, i);
  if (!em) return std::nullopt;
  ev.emitter = *em;
  if (key(",\"rule\":") && !(ev.rule = plain_string(p, i))) return std::nullopt;
  if (key(",\"file\":") && !(ev.file = plain_string(p, i))) return std::nullopt;
  if (key(",\"line\":")) {
    size_t start = i;
    uint64_t v = 0;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9' && i - start < 10) v = v * 10 + uint64_t(p[i++] - '0');
    if (i == start || v > UINT32_MAX || (p[start] == '0' && i - start > 1)) return std::nullopt;
    ev.line = uint32_t(v);
  }
  if (!key(",\"basis\":")) return std::nullopt;
  auto basis = plain_string(p, i);
  if (!basis) return std::nullopt;
  auto b = code_domain::basis_from_name(*basis);
  if (!b) return std::nullopt;
  ev.basis = *b;
  if (!key("}") || i != p.size()) return std::nullopt;
  return ev;
}

std::optional<code_domain::Evidence> read_edge_evidence(std::span<const graph::Cell> cells) {
  const graph::Cell* c = graph::find_cell(cells, graph::CellType::EVIDENCE);
  if (!c) return std::nullopt;
  // A record is read from its fields by the strict reader itself.
  if (c->payload.kind != graph::PayloadKind::Bytes && !c->payload.data.is_record())
    if (auto ev = read_canonical(*c)) return ev;
  return code_domain::evidence_of(cells);
}

}  // namespace vesk::engine::passes
