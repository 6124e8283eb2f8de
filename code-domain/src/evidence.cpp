// Writing, replacing and strictly reading the EVIDENCE cell of an edge.
#include "vesk/code_domain/evidence.hpp"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>
#include <set>

#include "vesk/graph/json.hpp"

namespace vesk::code_domain {

// The return after the switch answers for a value outside the enum, which a cast from a stored
// integer could produce.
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

// Searches through basis_name, so both directions share one spelling. The match is exact, and an
// unknown name gives none rather than a default.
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
  // Only a size hint: escaping can make the text longer, and the string then grows as usual.
  out.reserve(64 + emitter.size() + (rule ? rule->size() : 0) + (file ? file->size() : 0));
  // The key passed in carries the value's opening quote; the lambda adds the closing one.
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
  // Without an EVIDENCE cell the new one is appended. The early return matters, as the code below
  // dereferences `first` and steps past it.
  if (first == cells.end()) {
    cells.push_back(std::move(cell));
    return;
  }
  *first = std::move(cell);
  cells.erase(std::remove_if(std::next(first), cells.end(),
                             [&](const graph::Cell& c) { return c.kind == kEv; }),
              cells.end());
}

Evidence site_evidence(uint32_t row) {
  Evidence ev;
  ev.line = row;
  ev.basis = EvidenceBasis::site;
  return ev;
}

// Gives emitter and rule to evidence whose emitter is still empty, keeping its file, line and
// basis. Returns true only when the edge was rewritten, so evidence that already has a name is
// never renamed.
bool name_site_evidence(graph::Edge& edge, const Evidence& head) {
  const graph::Cell* c = graph::find_cell(edge.cells, graph::CellType::EVIDENCE);
  // The writer puts the emitter first: a named evidence is told apart without a parse.
  if (!c || c->payload.kind == graph::PayloadKind::Bytes || c->payload.data.evidence_record() ||
      !c->payload.data.starts_with("{\"emitter\":\"\""))
    return false;
  // The prefix test above is only a cheap filter. The text must still pass the strict reader, and
  // malformed evidence is left as it was.
  auto ev = evidence_of(edge.cells);
  if (!ev || !ev->emitter.empty()) return false;
  ev->emitter = head.emitter;
  ev->rule = head.rule;
  set_evidence(edge, *ev);
  return true;
}

// Reads both forms a cell can hold: a record, rebuilt from its shared head and its own line, or
// JSON text, parsed strictly. One member of the wrong type voids the whole result; unknown members
// are ignored.
std::optional<Evidence> evidence_of(std::span<const graph::Cell> cells) {
  const graph::Cell* c = graph::find_cell(cells, graph::CellType::EVIDENCE);
  if (!c || c->payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  if (auto rec = c->payload.data.evidence_record()) {
    const graph::EvidenceHeadParts p = graph::evidence_head_parts(*rec->head);
    Evidence e;
    e.emitter = std::string(p.emitter);
    if (p.rule) e.rule = std::string(*p.rule);
    if (p.file) e.file = std::string(*p.file);
    e.line = rec->line;
    e.basis = static_cast<EvidenceBasis>(p.basis);
    return e;
  }
  // Reject a member given twice: the parser callback sees every key of every object.
  bool dup = false;
  // One key set per open object, so only a repeat within the same object counts:
  // {"a":{"x":1},"x":2} passes, {"x":1,"x":2} does not.
  std::vector<std::set<std::string>> keys;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) keys.emplace_back();
    else if (ev == E::object_end) keys.pop_back();
    else if (ev == E::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      dup = true;
    // The callback only watches; returning false would drop the value from the document.
    return true;
  };
  auto doc = nlohmann::json::parse(c->payload.data, cb, /*allow_exceptions=*/false);
  // With exceptions off, a failed parse yields a discarded value, which is not an object, so this
  // test covers syntax errors too.
  if (dup || !doc.is_object()) return std::nullopt;
  Evidence e;
  auto em = doc.find("emitter");
  if (em == doc.end() || !em->is_string()) return std::nullopt;
  e.emitter = em->get<std::string>();
  // For rule and file, null means the same as a missing member, while a number or an object
  // rejects the evidence.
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
    // Checked before the narrowing cast, which would turn 4294967296 into row 0.
    if (v > UINT32_MAX) return std::nullopt;
    e.line = static_cast<uint32_t>(v);
  }
  // A missing basis keeps the default of Evidence. Unlike rule, file and line, an explicit null is
  // rejected here.
  if (auto it = doc.find("basis"); it != doc.end()) {
    if (!it->is_string()) return std::nullopt;
    auto b = basis_from_name(it->get_ref<const std::string&>());
    if (!b) return std::nullopt;
    e.basis = *b;
  }
  return e;
}

namespace {

// Well-formed UTF-8 as a strict JSON reader takes it: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    // These bounds apply to the second byte only; later bytes take the full 0x80 to 0xBF. After
    // 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above 0x9F a
    // surrogate.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else return false;
    // Refuses a sequence cut off by the end: for the two bytes E2 82, i + n is 2, which equals the
    // size.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

constexpr std::string_view kLineKey = ",\"line\":";

// The `,"basis":"..."}` ending of a writer's text, or empty.
std::string_view basis_suffix(std::string_view text) {
  // One ending for each name basis_name can give. A basis added there needs its ending here too,
  // or EvidenceHeads keeps its evidence as plain text.
  static constexpr std::string_view kSuffixes[] = {
      ",\"basis\":\"site\"}", ",\"basis\":\"from_node\"}", ",\"basis\":\"to_node\"}",
      ",\"basis\":\"file\"}", ",\"basis\":\"none\"}"};
  for (std::string_view s : kSuffixes)
    if (text.ends_with(s)) return text.substr(text.size() - s.size());
  return {};
}

}  // namespace

// Walks the text once with the cursor `i`, taking the members in the order evidence_json writes
// them; any other order, or a space between members, fails.
std::optional<Evidence> writer_form_evidence(std::string_view p) {
  Evidence ev;
  size_t i = 0;
  // The cursor moves only on a match, so a failed test for an optional member leaves it in place
  // for the next key.
  auto key = [&](std::string_view k) {
    if (p.substr(i, k.size()) != k) return false;
    i += k.size();
    return true;
  };
  auto str = [&]() -> std::optional<std::string> {
    return i < p.size() && p[i] == '"' ? json::read_string(p, i) : std::nullopt;
  };
  if (!key("{\"emitter\":")) return std::nullopt;
  auto em = str();
  if (!em) return std::nullopt;
  ev.emitter = std::move(*em);
  if (key(",\"rule\":") && !(ev.rule = str())) return std::nullopt;
  if (key(",\"file\":") && !(ev.file = str())) return std::nullopt;
  if (key(kLineKey)) {
    // The loop takes at most eleven digits, so v cannot overflow 64 bits. The largest row,
    // 4294967295, has ten; longer runs fail either the range check or the comparison at the end.
    uint64_t v = 0;
    size_t start = i;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9' && i - start < 11) v = v * 10 + uint64_t(p[i++] - '0');
    if (i == start || v > UINT32_MAX) return std::nullopt;
    ev.line = uint32_t(v);
  }
  if (!key(",\"basis\":")) return std::nullopt;
  auto basis = str();
  if (!basis) return std::nullopt;
  auto b = basis_from_name(*basis);
  if (!b) return std::nullopt;
  ev.basis = *b;
  if (!key("}") || i != p.size()) return std::nullopt;
  // Written back byte for byte: no escape spelled another way, no leading zero, no raw
  // control byte.
  if (evidence_json(ev) != p) return std::nullopt;
  return ev;
}

std::optional<Evidence> canonical_evidence(std::string_view p) {
  // Valid UTF-8 too, which the strict reader asks of every string.
  if (!valid_utf8(p)) return std::nullopt;
  return writer_form_evidence(p);
}

// has_line is part of the hash because the same prefix and suffix with and without a line are two
// different heads.
size_t EvidenceHeads::KeyHash::operator()(const Key& k) const noexcept {
  size_t h = std::hash<std::string_view>()(k.prefix);
  h ^= std::hash<std::string_view>()(k.suffix) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ size_t(k.has_line);
}

// The source's tables are emptied explicitly, since the standard does not promise that a
// moved-from map is empty. Entries left there would have their heads released a second time by its
// destructor.
EvidenceHeads::EvidenceHeads(EvidenceHeads&& o) noexcept
    : heads_(std::move(o.heads_)), by_fields_(std::move(o.by_fields_)) {
  o.heads_.clear();
  o.by_fields_.clear();
}
EvidenceHeads& EvidenceHeads::operator=(EvidenceHeads&& o) noexcept {
  if (this != &o) {
    // Releases this object's own heads before their table is overwritten; the self-assignment test
    // keeps that from destroying the contents being assigned.
    clear();
    heads_ = std::move(o.heads_);
    by_fields_ = std::move(o.by_fields_);
    o.heads_.clear();
    o.by_fields_.clear();
  }
  return *this;
}
EvidenceHeads::~EvidenceHeads() { clear(); }
// by_fields_ goes first: its keys view text inside the heads and its pointers hold no reference of
// their own. Each head is then released once, for the reference heads_ holds. Records handed out
// earlier have their own.
void EvidenceHeads::clear() noexcept {
  by_fields_.clear();
  for (auto& [k, h] : heads_) graph::release_evidence_head(h);
  heads_.clear();
}

std::optional<graph::CellData> EvidenceHeads::record_of(std::string_view text) {
  // The text is prefix [,"line":N] suffix; the line's digits sit right before the suffix.
  const std::string_view suffix = basis_suffix(text);
  if (suffix.empty()) return std::nullopt;
  std::string_view body = text.substr(0, text.size() - suffix.size());
  size_t d = body.size();
  while (d > 0 && body[d - 1] >= '0' && body[d - 1] <= '9') --d;
  bool has_line = false;
  uint32_t line = 0;
  std::string_view prefix = body;
  if (d < body.size() && body.substr(0, d).ends_with(kLineKey)) {
    std::string_view digits = body.substr(d);
    uint64_t v = 0;
    // These checks cannot be left to the strict reader, which runs only for a new head. With the
    // head known, "07" would otherwise become 7 and the original bytes would be lost. Ten digits
    // at most also keep v from overflowing.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    for (char c : digits) v = v * 10 + uint64_t(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
    has_line = true;
    line = uint32_t(v);
    prefix = body.substr(0, d - kLineKey.size());
  }
  const Key probe{prefix, suffix, has_line};
  auto it = heads_.find(probe);
  if (it == heads_.end()) {
    // A new head: the whole text must be the writer's exact form, read the way the strict
    // reader reads it; later texts with this head differ from this one only in the line.
    auto ev = canonical_evidence(text);
    // The split was made from the end of the text, so the full read must agree with it on whether
    // there is a line and on its value before the head is kept.
    if (!ev || ev->line.has_value() != has_line || (has_line && *ev->line != line)) return std::nullopt;
    graph::EvidenceHeadParts parts;
    parts.prefix = prefix;
    parts.suffix = suffix;
    parts.emitter = ev->emitter;
    if (ev->rule) parts.rule = *ev->rule;
    if (ev->file) parts.file = *ev->file;
    parts.basis = static_cast<uint8_t>(ev->basis);
    const graph::EvidenceHead* h = graph::make_evidence_head(parts);
    // The key must view the head's own copy of the strings: `prefix` and `suffix` point into the
    // caller's text, which may be gone by the next look-up.
    const graph::EvidenceHeadParts kept = graph::evidence_head_parts(*h);
    it = heads_.emplace(Key{kept.prefix, kept.suffix, has_line}, h).first;
  }
  // Takes a further reference for the record being returned; the table keeps its own until
  // clear().
  graph::retain_evidence_head(it->second);
  return graph::CellData::evidence(it->second, has_line, line);
}

size_t EvidenceHeads::FieldsHash::operator()(const Fields& f) const noexcept {
  auto mix = [](size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); };
  std::hash<std::string_view> hs;
  size_t h = hs(f.emitter);
  h = mix(h, f.rule ? hs(*f.rule) : 1);
  h = mix(h, f.file ? hs(*f.file) : 2);
  // Doubling the basis leaves the low bit for has_line, so each pair of the two gives its own
  // number.
  return mix(h, size_t(f.basis) * 2 + size_t(f.has_line));
}

// Looks the fields up first, so repeated evidence that differs only in its line needs no JSON
// text. A miss writes the text and goes through the text overload, so both tables point at the
// same head.
graph::CellData EvidenceHeads::record_of(std::string_view emitter, std::optional<std::string_view> rule,
                                         std::optional<std::string_view> file,
                                         std::optional<uint32_t> line, EvidenceBasis basis) {
  const Fields probe{emitter, rule, file, basis, line.has_value()};
  if (auto it = by_fields_.find(probe); it != by_fields_.end()) {
    graph::retain_evidence_head(it->second);
    return graph::CellData::evidence(it->second, line.has_value(), line.value_or(0));
  }
  std::string text = evidence_json(emitter, rule, file, line, basis);
  auto rec = record_of(text);
  // Text the other overload refuses is returned as plain cell data, and nothing is remembered for
  // these fields.
  if (!rec) return graph::CellData(std::move(text));
  const graph::EvidenceHead* h = rec->evidence_record()->head;
  const graph::EvidenceHeadParts kept = graph::evidence_head_parts(*h);
  // No reference is taken for this entry: heads_ keeps the head alive until clear(), which empties
  // this table first. The key views the head's strings, as the arguments may not outlive the call.
  by_fields_.emplace(Fields{kept.emitter, kept.rule, kept.file, basis, line.has_value()}, h);
  return std::move(*rec);
}

graph::CellData EvidenceHeads::record_of(const Evidence& e) {
  return record_of(e.emitter, e.rule, e.file, e.line, e.basis);
}

// Converts JSON evidence in place. Other cell kinds, byte payloads, existing records and text that
// record_of refuses stay unchanged.
void hold_as_record(graph::Cell& c, EvidenceHeads& heads) {
  if (c.kind != graph::CellType::EVIDENCE || c.payload.kind != graph::PayloadKind::Json ||
      c.payload.data.is_record())
    return;
  if (auto rec = heads.record_of(c.payload.data.view())) c.payload.data = std::move(*rec);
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

// A basis naming a node decides the preferred side; otherwise the edge category or the target's
// kind does. The preference yields to what is available: a CALLS edge to an ENDPOINT prefers `to`,
// but with only `from` present it gives `from`.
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

// Completes evidence that has no file; evidence with one is left alone. `from` and `to` may each
// be null.
void fill_site(Evidence& ev, graph::EdgeCategory category, std::optional<graph::NodeKind> to_kind,
               const graph::NodePosition* from, const graph::NodePosition* to) {
  if (ev.file) return;
  // A known line is taken to lie in the file of the `from` node. Without that node the file stays
  // empty, yet the basis still becomes site.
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
  // The dereference relies on site_side returning a side only when its flag was true, that is,
  // when its pointer is not null.
  const graph::NodePosition& p = side == SiteSide::to ? *to : *from;
  ev.file = p.file;
  ev.line = p.row;
  // A position without a row can cite only its file, so the basis drops to file whichever side was
  // chosen.
  ev.basis = p.row ? (side == SiteSide::to ? EvidenceBasis::to_node : EvidenceBasis::from_node) : EvidenceBasis::file;
}

}  // namespace vesk::code_domain
