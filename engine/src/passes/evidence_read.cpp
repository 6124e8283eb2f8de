// The quick EVIDENCE reader: the compact form, checked by writing it back.
#include "passes/evidence_read.hpp"

#include "vesk/graph/json.hpp"

namespace vesk::engine::passes {
namespace {

// The compact form the evidence writer makes (keys emitter, rule?, file?, line?, basis in that
// order), read without building a JSON document; accepted only when writing the result back
// gives the same bytes, so it answers exactly what the strict reader would. Anything else
// goes to the strict reader.
std::optional<code_domain::Evidence> read_canonical(const graph::Cell& cell) {
  std::string_view p = cell.payload.data;
  code_domain::Evidence ev;
  size_t i = 0;
  auto key = [&](std::string_view k) {
    if (p.substr(i, k.size()) != k) return false;
    i += k.size();
    return true;
  };
  auto str = [&]() -> std::optional<std::string> { return i < p.size() ? json::read_string(p, i) : std::nullopt; };
  if (!key("{\"emitter\":")) return std::nullopt;
  auto em = str();
  if (!em) return std::nullopt;
  ev.emitter = std::move(*em);
  if (key(",\"rule\":")) {
    ev.rule = str();
    if (!ev.rule) return std::nullopt;
  }
  if (key(",\"file\":")) {
    ev.file = str();
    if (!ev.file) return std::nullopt;
  }
  if (key(",\"line\":")) {
    uint64_t v = 0;
    size_t start = i;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9' && i - start < 11) v = v * 10 + uint64_t(p[i++] - '0');
    if (i == start || v > UINT32_MAX) return std::nullopt;
    ev.line = uint32_t(v);
  }
  if (!key(",\"basis\":")) return std::nullopt;
  auto basis = str();
  if (!basis) return std::nullopt;
  auto b = code_domain::basis_from_name(*basis);
  if (!b) return std::nullopt;
  ev.basis = *b;
  if (!key("}") || i != p.size()) return std::nullopt;
  if (code_domain::evidence_json(ev) != p) return std::nullopt;
  return ev;
}

}  // namespace

std::optional<code_domain::Evidence> read_edge_evidence(std::span<const graph::Cell> cells) {
  const graph::Cell* c = graph::find_cell(cells, graph::CellType::EVIDENCE);
  if (!c) return std::nullopt;
  if (c->payload.kind != graph::PayloadKind::Bytes)
    if (auto ev = read_canonical(*c)) return ev;
  return code_domain::evidence_of(cells);
}

}  // namespace vesk::engine::passes
