// Writing, replacing and strictly reading the EVIDENCE cell of an edge.
#include "vesk/code_domain/evidence.hpp"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>
#include <set>

#include "vesk/graph/json.hpp"

namespace vesk::code_domain {

std::string_view basis_name(EvidenceBasis b) {
  switch (b) {
    case EvidenceBasis::site: return "site";
    case EvidenceBasis::from_node: return "from_node";
    case EvidenceBasis::to_node: return "to_node";
    case EvidenceBasis::file: return "file";
    case EvidenceBasis::none: return "none";
  }
  return "none";
}

std::optional<EvidenceBasis> basis_from_name(std::string_view name) {
  for (auto b : {EvidenceBasis::site, EvidenceBasis::from_node, EvidenceBasis::to_node,
                 EvidenceBasis::file, EvidenceBasis::none})
    if (basis_name(b) == name) return b;
  return std::nullopt;
}

// Written directly (one per edge, so the general writer's bookkeeping showed in builds);
// the bytes are those of json::Writer: keys in this order, strings escaped by escape_into.
std::string evidence_json(std::string_view emitter, std::optional<std::string_view> rule,
                          std::optional<std::string_view> file, std::optional<uint32_t> line,
                          EvidenceBasis basis) {
  std::string out;
  out.reserve(64 + emitter.size() + (rule ? rule->size() : 0) + (file ? file->size() : 0));
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    json::escape_into(out, value);
    out += '"';
  };
  text("{\"emitter\":\"", emitter);
  if (rule) text(",\"rule\":\"", *rule);
  if (file) text(",\"file\":\"", *file);
  if (line) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(*line));
    out += ",\"line\":";
    out.append(buf, r.ptr);
  }
  text(",\"basis\":\"", basis_name(basis));
  out += '}';
  return out;
}

std::string evidence_json(const Evidence& e) {
  return evidence_json(e.emitter, e.rule, e.file, e.line, e.basis);
}

graph::Cell to_cell(const Evidence& e) {
  return graph::json_cell(graph::CellType::EVIDENCE, evidence_json(e));
}

void set_evidence(graph::Edge& edge, const Evidence& e) { set_evidence_cell(edge, to_cell(e)); }

void set_evidence_cell(graph::Edge& edge, graph::Cell cell) {
  const auto kEv = graph::CellType::EVIDENCE;
  // In place: the first EVIDENCE cell takes the new payload, later ones go, the rest keep
  // their order.
  auto& cells = edge.cells;
  auto first = std::find_if(cells.begin(), cells.end(),
                            [&](const graph::Cell& c) { return c.kind == kEv; });
  if (first == cells.end()) {
    cells.push_back(std::move(cell));
    return;
  }
  *first = std::move(cell);
  cells.erase(std::remove_if(std::next(first), cells.end(),
                             [&](const graph::Cell& c) { return c.kind == kEv; }),
              cells.end());
}

std::optional<Evidence> evidence_of(std::span<const graph::Cell> cells) {
  const graph::Cell* c = graph::find_cell(cells, graph::CellType::EVIDENCE);
  if (!c || c->payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  // Reject a member given twice: the parser callback sees every key of every object.
  bool dup = false;
  std::vector<std::set<std::string>> keys;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) keys.emplace_back();
    else if (ev == E::object_end) keys.pop_back();
    else if (ev == E::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      dup = true;
    return true;
  };
  auto doc = nlohmann::json::parse(c->payload.data, cb, /*allow_exceptions=*/false);
  if (dup || !doc.is_object()) return std::nullopt;
  Evidence e;
  auto em = doc.find("emitter");
  if (em == doc.end() || !em->is_string()) return std::nullopt;
  e.emitter = em->get<std::string>();
  for (auto [name, slot] : {std::pair{"rule", &e.rule}, std::pair{"file", &e.file}}) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  if (auto it = doc.find("line"); it != doc.end() && !it->is_null()) {
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0))
      return std::nullopt;
    auto v = it->get<uint64_t>();
    if (v > UINT32_MAX) return std::nullopt;
    e.line = static_cast<uint32_t>(v);
  }
  if (auto it = doc.find("basis"); it != doc.end()) {
    if (!it->is_string()) return std::nullopt;
    auto b = basis_from_name(it->get_ref<const std::string&>());
    if (!b) return std::nullopt;
    e.basis = *b;
  }
  return e;
}

namespace {

bool to_side_kind(graph::NodeKind k) {
  switch (k) {
    case graph::NodeKind::ENDPOINT: case graph::NodeKind::GRPC_CLIENT: case graph::NodeKind::QUEUE_CONSUMER:
    case graph::NodeKind::QUEUE_PRODUCER: case graph::NodeKind::GRAPHQL_OPERATION: case graph::NodeKind::WS_CLIENT:
    case graph::NodeKind::EVENT_EMITTER: case graph::NodeKind::CLI_INVOCATION: case graph::NodeKind::RPC_CALL:
      return true;
    default:
      return false;
  }
}

}  // namespace

SiteSide site_side(EvidenceBasis basis, graph::EdgeCategory category, std::optional<graph::NodeKind> to_kind,
                   bool has_from, bool has_to) {
  bool prefer_to;
  if (basis == EvidenceBasis::from_node) {
    prefer_to = false;
  } else if (basis == EvidenceBasis::to_node) {
    prefer_to = true;
  } else {
    prefer_to = category == graph::EdgeCategory::DEFINES || category == graph::EdgeCategory::CONTAINS ||
                category == graph::EdgeCategory::HAS_ATTRIBUTE || (to_kind && to_side_kind(*to_kind));
  }
  if (prefer_to) return has_to ? SiteSide::to : has_from ? SiteSide::from : SiteSide::none;
  return has_from ? SiteSide::from : has_to ? SiteSide::to : SiteSide::none;
}

void fill_site(Evidence& ev, graph::EdgeCategory category, std::optional<graph::NodeKind> to_kind,
               const graph::NodePosition* from, const graph::NodePosition* to) {
  if (ev.file) return;
  if (ev.line) {
    if (from) ev.file = from->file;
    ev.basis = EvidenceBasis::site;
    return;
  }
  const SiteSide side = site_side(ev.basis, category, to_kind, from != nullptr, to != nullptr);
  if (side == SiteSide::none) {
    ev.basis = EvidenceBasis::none;
    return;
  }
  const graph::NodePosition& p = side == SiteSide::to ? *to : *from;
  ev.file = p.file;
  ev.line = p.row;
  ev.basis = p.row ? (side == SiteSide::to ? EvidenceBasis::to_node : EvidenceBasis::from_node) : EvidenceBasis::file;
}

}  // namespace vesk::code_domain
