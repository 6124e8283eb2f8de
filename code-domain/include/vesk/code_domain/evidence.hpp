// The Evidence record every edge carries in its single EVIDENCE cell: who made the edge
// ("parser:python", "graph:calls", "resolver:http", ...), by which rule, and where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/graph/model.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::code_domain {

enum class EvidenceBasis : uint8_t { site = 0, from_node, to_node, file, none };
std::string_view basis_name(EvidenceBasis b);
std::optional<EvidenceBasis> basis_from_name(std::string_view name);

struct Evidence {
  std::string emitter;              // class word ':' name, e.g. "extractor:queues"
  std::optional<std::string> rule;  // e.g. "import_binding"
  std::optional<std::string> file;  // repository-relative path
  std::optional<uint32_t> line;
  EvidenceBasis basis = EvidenceBasis::none;

  bool operator==(const Evidence&) const = default;
};

// Compact JSON: emitter, rule?, file?, line?, basis; absent fields left out.
std::string evidence_json(const Evidence& e);
// The same text from views of the fields.
std::string evidence_json(std::string_view emitter, std::optional<std::string_view> rule,
                          std::optional<std::string_view> file, std::optional<uint32_t> line,
                          EvidenceBasis basis);
graph::Cell to_cell(const Evidence& e);
// Gives the edge exactly one EVIDENCE cell, at the position of its first one.
void set_evidence(graph::Edge& edge, const Evidence& e);
// The same with the cell given (an EVIDENCE cell).
void set_evidence_cell(graph::Edge& edge, graph::Cell cell);
// Evidence of a call site whose producer is a helper shared by many emitters (the client
// endpoint minting of every parser, the site anchoring of the extractors): the 0-based row
// of that call, basis site, and no emitter yet. The stamper of the emitter names it
// (`name_site_evidence`); the finalize pass gives it the caller's file. Without it, every
// caller of one shared node would be placed at that node's own, first site.
Evidence site_evidence(uint32_t row);
// When the edge's evidence is such an unnamed site, gives it the emitter and rule of `head`
// (its site stays) and returns true; any other edge is left alone (false).
bool name_site_evidence(graph::Edge& edge, const Evidence& head);
// Strict read of the first EVIDENCE cell: duplicate keys, wrong types or trailing text
// give none. A record cell is read from its fields, with no parse.
std::optional<Evidence> evidence_of(std::span<const graph::Cell> cells);

// ---- evidence held as records ----

// The reading of `text` when it is exactly what evidence_json writes for it (and valid
// UTF-8, so evidence_of reads the same), else none.
std::optional<Evidence> canonical_evidence(std::string_view text);
// The same without the UTF-8 check: bytes that are not UTF-8 are taken as they are.
std::optional<Evidence> writer_form_evidence(std::string_view text);

// The heads records share, interned by their bytes: one table per run of cells made
// together (a chunk of edges), owning a reference to each head. Not thread-safe.
class EvidenceHeads {
 public:
  EvidenceHeads() = default;
  EvidenceHeads(const EvidenceHeads&) = delete;
  EvidenceHeads& operator=(const EvidenceHeads&) = delete;
  EvidenceHeads(EvidenceHeads&& o) noexcept;
  EvidenceHeads& operator=(EvidenceHeads&& o) noexcept;
  ~EvidenceHeads();

  // A record cell payload for the canonical evidence text `text`, or none when the text is
  // not in the writer's exact form (then the text stays as it is).
  std::optional<graph::CellData> record_of(std::string_view text);
  // The payload for the fields: a record, found by the fields without writing the text when
  // this table made one for them before; the text when the fields have no record form.
  graph::CellData record_of(std::string_view emitter, std::optional<std::string_view> rule,
                            std::optional<std::string_view> file, std::optional<uint32_t> line,
                            EvidenceBasis basis);
  graph::CellData record_of(const Evidence& e);

 private:
  // The bytes around the line; a stored key views its head's own bytes.
  struct Key {
    std::string_view prefix, suffix;
    bool has_line = false;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept;
  };
  std::unordered_map<Key, const graph::EvidenceHead*, KeyHash> heads_;
  // The same heads by their decoded fields (views of the head's bytes); heads_ holds the
  // references.
  struct Fields {
    std::string_view emitter;
    std::optional<std::string_view> rule, file;
    EvidenceBasis basis = EvidenceBasis::none;
    bool has_line = false;
    bool operator==(const Fields&) const = default;
  };
  struct FieldsHash {
    size_t operator()(const Fields& f) const noexcept;
  };
  std::unordered_map<Fields, const graph::EvidenceHead*, FieldsHash> by_fields_;
  void clear() noexcept;
};

// Turns an EVIDENCE cell held as text into a record when its text is in the writer's exact
// form; any other cell is left alone. The cell's bytes stay the same.
void hold_as_record(graph::Cell& c, EvidenceHeads& heads);

// ---- the placement rule for evidence that names no file ----

// The end of an edge whose place explains evidence without a file: the basis hint's side,
// else the target's for containment categories and for call-site kinds (endpoints, clients,
// producers...), else the source's; the other side when the chosen one has no place.
enum class SiteSide : uint8_t { none, from, to };
SiteSide site_side(EvidenceBasis basis, graph::EdgeCategory category, std::optional<graph::NodeKind> to_kind,
                   bool has_from, bool has_to);
// Places `ev` from the ends' positions when it names no file: a line already given keeps
// its line and takes the source's file (basis site); otherwise the chosen side's file and
// start row (basis from_node / to_node, or file without a row, or none without a side).
void fill_site(Evidence& ev, graph::EdgeCategory category, std::optional<graph::NodeKind> to_kind,
               const graph::NodePosition* from, const graph::NodePosition* to);

}  // namespace vesk::code_domain
