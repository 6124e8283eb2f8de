// Wrappers: functions of the analysed code whose calls stand for an HTTP client call, a queue
// send or receive, or a data-store access. They are inferred from Go code (a function that
// hands its parameter to a collection accessor) or declared by `[[wrapper]]` stanzas of the
// overlay, compiled into one table per repository, matched against every walked file, and
// minted into the calling file's record in two passes (HTTP before endpoint folding, queue
// and data-entity sites after the constant rescans). Everything runs on the graft phase's
// thread; a failing file costs a "{path}: PANIC (...)" line and that file only.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "build/colliding_files.hpp"
#include "build/walk_records.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/graph/file_parse.hpp"

namespace vesk::engine::build::grafts {

// The language build's records by language name ("go", "typescript", ...).
using LanguageGroups = std::map<std::string, std::vector<graph::FileParse>>;

// ---- inference ----

struct InferredWrapper {
  // call = the function, kind "data_entity", flavor "nosql", name_arg = the parameter,
  // languages ["go"].
  overlay::WrapperDecl decl;
  std::string def_path;   // "store/repo.go"
  uint32_t def_line = 0;  // 0-based row of the `func` line
  uint8_t level = 1;      // 1 direct, 2 or 3 forwarding
  bool operator==(const InferredWrapper&) const = default;
};

struct InferredWrappers {
  std::vector<InferredWrapper> wrappers;  // by call, then def_path
  uint64_t skipped_ambiguous = 0;
  uint64_t skipped_unparsed = 0;
};

InferredWrappers infer_wrappers(const LanguageGroups& groups, const std::vector<WalkedFile>& files,
                                CollidingFiles& colliding, graph::RepoId repo,
                                std::vector<std::string>& errors);

// The leading run of ASCII letters, digits and '_' of a parameter ("db *mongo.Database" -> "db").
std::string param_name(std::string_view parameter);
bool is_identifier(std::string_view text);

// ---- the table ----

enum class WrapperKind : uint8_t { http = 0, queue_producer = 1, queue_consumer = 2, data_entity = 3 };
inline std::optional<WrapperKind> wrapper_kind(std::string_view kind) {
  if (kind == "http") return WrapperKind::http;
  if (kind == "queue_producer") return WrapperKind::queue_producer;
  if (kind == "queue_consumer") return WrapperKind::queue_consumer;
  if (kind == "data_entity") return WrapperKind::data_entity;
  return std::nullopt;
}

struct WrapperHeader {
  const overlay::WrapperDecl* stanza = nullptr;  // borrowed from the overlay configuration
  uint32_t ordinal = 0;                          // "wrapper#{}": position among written stanzas
  WrapperKind kind = WrapperKind::http;
};
// The head of a declared wrapper; none for a kind outside the four. `index` counts the
// validated stanzas from 0; `dropped` are the lines of the stanzas validation refused.
std::optional<WrapperHeader> overlay_wrapper_header(const overlay::WrapperDecl& stanza, size_t index,
                                                    uint32_t line, std::span<const uint32_t> dropped);
// The overlay line of the wrapper stanza a validation warning drops, or none.
std::optional<uint32_t> wrapper_stanza_line(std::string_view warning);

struct CompiledWrapper {
  std::variant<WrapperHeader, InferredWrapper> source;
  WrapperKind kind = WrapperKind::http;
};
inline const overlay::WrapperDecl& decl_of(const CompiledWrapper& w) {
  if (const auto* h = std::get_if<WrapperHeader>(&w.source)) return *h->stanza;
  return std::get<InferredWrapper>(w.source).decl;
}
inline bool is_declared(const CompiledWrapper& w) { return std::holds_alternative<WrapperHeader>(w.source); }

struct WrapperCounters {
  uint64_t stanzas = 0;  // the inferred block: wrappers kept in the table
  uint64_t sites = 0, minted = 0, duplicate = 0;
  uint64_t skipped_nonliteral = 0, skipped_comment = 0, skipped_invalid = 0;
  uint64_t http = 0, queue_producer = 0, queue_consumer = 0, data_entity = 0, receiver = 0;
  bool operator==(const WrapperCounters&) const = default;
};

struct InferenceCounters {
  uint64_t wrappers = 0, direct = 0, forwarding = 0, shadowed_by_overlay = 0;
  uint64_t skipped_ambiguous = 0, skipped_unparsed = 0;
  bool operator==(const InferenceCounters&) const = default;
};

struct SiteComment {};
struct SiteNonliteral {};
struct SiteInvalid {};
struct SiteHttp {
  std::string method, path;
  std::optional<std::string> raw, template_text;
  bool operator==(const SiteHttp&) const = default;
};
struct SiteTopic {
  std::string topic;
};
struct SiteEntity {
  std::string name;
};
using SiteOutcome = std::variant<SiteComment, SiteNonliteral, SiteInvalid, SiteHttp, SiteTopic, SiteEntity>;

struct WrapperSite {
  SiteOutcome outcome;
  size_t wrapper = 0;      // index into WrapperTable::wrappers
  size_t offset = 0;       // first byte of the name (of the receiver in receiver form)
  uint64_t column = 0;     // 1-based byte column
  uint32_t line = 0;       // 0-based
  bool receiver = false;   // matched as `name.verb(`
};

struct FileSites {
  std::vector<WrapperSite> sites;  // by offset, then wrapper index
  std::string language;
  size_t file = 0;  // index in the walked files
};

struct WrapperTable {
  std::vector<CompiledWrapper> wrappers;  // declared in stanza order, then inferred
  std::vector<FileSites> files;
  WrapperCounters declared, inferred;
  InferenceCounters inference;
  bool overlay = false;  // the overlay holds at least one [[wrapper]] stanza
};
// The counter block of a site's wrapper: declared or inferred.
inline WrapperCounters& block_of(WrapperTable& t, size_t wrapper) {
  return is_declared(t.wrappers[wrapper]) ? t.declared : t.inferred;
}

// The table with every wrapper call of the repository matched, or none when there is nothing
// to do. The table borrows the overlay file, which must outlive it.
std::optional<WrapperTable> compile_wrappers(const overlay::OverlayFile* overlay, InferredWrappers inferred,
                                             const std::vector<WalkedFile>& files,
                                             std::vector<std::string>& errors);
// The matching half: fills `t.files` and the site counters.
void match_wrapper_calls(WrapperTable& t, const std::vector<WalkedFile>& files,
                         std::vector<std::string>& errors);
// The sites one wrapper's calls make in one text (used by the matcher; exposed for tests).
std::vector<WrapperSite> wrapper_sites(std::string_view text, const CompiledWrapper& w, size_t index);

// ---- minting and report ----

enum class WrapperPass : uint8_t { first = 0, second = 1 };

void apply_wrappers(WrapperTable& t, WrapperPass pass, LanguageGroups& groups,
                    const std::vector<WalkedFile>& files, graph::RepoId repo,
                    CollidingFiles& colliding, std::vector<std::string>& errors);
// The report lines (without line feeds), in print order.
std::vector<std::string> report_wrappers(const WrapperTable& t, std::string_view repo_label);

code_domain::Evidence wrapper_evidence(const CompiledWrapper& w, std::string_view path, uint32_t line);
graph::Cell wrapper_origin_cell(const CompiledWrapper& w);
graph::Confidence wrapper_confidence(const CompiledWrapper& w);

// ---- node utilities ----

// Appends minted nodes, giving them the file's IMPORTS cell when its own nodes carry one.
void append_minted_nodes(graph::FileParse& record, std::vector<graph::Node> nodes, std::string_view language);
// The first POSITION start line, then every "line" of the "sites" of the node's CODE cells.
std::vector<uint32_t> site_lines(const graph::Node& node);
using SiteKeys = std::set<std::pair<graph::NodeId, uint64_t>>;
SiteKeys queue_site_keys(const graph::FileParse& record);
SiteKeys endpoint_site_keys(std::span<const graph::Node* const> nodes);
// {"file":"<escaped path>","line":n} for the first `limit` lines.
std::vector<std::string> site_entries_json(std::string_view escaped_path, std::span<const uint32_t> lines,
                                           size_t limit);

}  // namespace vesk::engine::build::grafts
