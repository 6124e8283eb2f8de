// Entry rules, the entry-list upsert, the qualified-name index and in-memory cell writes.
#include "sidecar/cells.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "sidecar/json_line.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/engine/containers.hpp"
#include "sidecar/rows.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::sidecar {

namespace {

using Json = nlohmann::json;
using graph::CellType;
using graph::NodeId;

// Both limits count Unicode scalars, not bytes: an id of 128 two-byte letters takes 256 bytes and
// still fits.
constexpr size_t kMaxIdChars = 128;
constexpr size_t kMaxConvChars = 4096;
constexpr std::string_view kSources[] = {"api", "overlay", "adr"};
constexpr std::string_view kConstraintKinds[] = {"forbid_edge", "no_cycle", "invariant",
                                                 "allow",       "component", "layer"};

// Decodes valid UTF-8 (entries come from validated lines) into scalars.
std::vector<uint32_t> scalars(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the width. For the bytes C3 A9 it is 2: the lead leaves 0x03,
    // shifted by six bits that is 0xC0, and with the 0x29 of the second byte the scalar is 0xE9.
    size_t w = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is taken byte by byte, which keeps the inner loop
    // from reading past the end.
    if (i + w > s.size()) w = 1;
    uint32_t cp = w == 1 ? c : w == 2 ? (c & 0x1F) : w == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < w; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += w;
  }
  return out;
}

// A text quoted with backslash escapes, as diagnostics show user values.
std::string debug_text(std::string_view s) {
  std::string out = "\"";
  // `i` follows the byte position while the loop runs over scalars, so that printable characters
  // can be copied as their original bytes. The two stay in step because valid UTF-8, a
  // precondition here, gives the same widths in both functions.
  size_t i = 0;
  for (uint32_t cp : scalars(s)) {
    unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t w = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (cp == '"') out += "\\\"";
    else if (cp == '\\') out += "\\\\";
    else if (cp == '\t') out += "\\t";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\n') out += "\\n";
    else if (cp == 0) out += "\\0";
    else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) out += fmt::format("\\u{{{:x}}}", cp);
    else out.append(s.substr(i, w));
    i += w;
  }
  return out + "\"";
}

// (source, id) as views into the entry, for sorts and compares that must not allocate.
using KeyView = std::pair<std::string_view, std::string_view>;
// The views point into the entry and last only as long as it is neither changed nor moved. A part
// that is missing or not a string reads as empty, and so does everything about a value that is no
// object.
KeyView key_view(const Json& entry) {
  KeyView out;
  if (!entry.is_object()) return out;
  if (auto s = entry.find("source"); s != entry.end() && s->is_string()) out.first = s->get_ref<const std::string&>();
  if (auto s = entry.find("id"); s != entry.end() && s->is_string()) out.second = s->get_ref<const std::string&>();
  return out;
}

// Top-level keys that name or classify the entry; everything else is prose or data a user
// typed, and `cells.jsonl` is meant to be committed.
bool keeps_unredacted(std::string_view key) {
  // redact_entry asks this for top-level keys only. A nested member called "id" is redacted like
  // any other text.
  return key == "source" || key == "id" || key == "kind" || key == "status";
}

// Walks down through arrays and objects and changes string values in place; object keys are left
// alone. `count` adds up over the whole walk, and a string without a finding is not rewritten.
void redact_strings(Json& v, uint64_t& count) {
  if (v.is_string()) {
    auto r = code_domain::redact(v.get_ref<const std::string&>());
    if (r.count) {
      count += r.count;
      v = std::move(r.text);
    }
  } else if (v.is_array() || v.is_object()) {
    for (auto& e : v) redact_strings(e, count);
  }
}


// Covers the range below the space, DEL and the block from 0x80 to 0x9F. It works on decoded
// scalars; raw UTF-8 continuation bytes would fall into that last block.
bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool blank(std::string_view s) { return vesk::text::trim(s).empty(); }

// An absent member gives a null pointer, while a member holding JSON null gives a pointer to it.
// Callers that treat the two alike have to test for both.
const Json* member(const Json& o, std::string_view k) {
  auto it = o.find(k);
  return it == o.end() ? nullptr : &*it;
}

// "`k` must be a string" when present, not null and not a string.
std::optional<std::string> string_check(const Json& o, std::string_view k) {
  // As in all the rule functions here, a returned text is the complaint and an empty result means
  // the check passed. Absent and null both pass, so a required member needs a further check.
  const Json* v = member(o, k);
  if (v && !v->is_null() && !v->is_string()) return fmt::format("`{}` must be a string", k);
  return std::nullopt;
}

// The result is a view into the entry's own string and must not outlive it.
std::optional<std::string_view> text_of(const Json& o, std::string_view k) {
  const Json* v = member(o, k);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

bool non_blank(const Json& o, std::string_view k) {
  auto t = text_of(o, k);
  return t && !blank(*t);
}

bool non_blank_list(const Json& o, std::string_view k) {
  const Json* v = member(o, k);
  // The test for an empty array is needed because std::all_of is true on an empty range.
  if (!v || !v->is_array() || v->empty()) return false;
  return std::all_of(v->begin(), v->end(), [](const Json& e) {
    return e.is_string() && !blank(e.get_ref<const std::string&>());
  });
}

std::string joined(std::span<const std::string_view> words) {
  std::string out;
  for (auto w : words) out += fmt::format("{}{}", out.empty() ? "" : " | ", w);
  return out;
}

// Checks run from `kind` to the members that kind needs and end with `scope` and `categories`,
// which apply to all kinds. The first complaint wins. A no_cycle entry has no members of its own
// to check and goes straight to the shared part.
std::optional<std::string> constraint_rules(const Json& e) {
  if (auto f = string_check(e, "kind")) return f;
  auto kind = text_of(e, "kind");
  if (!kind || std::find(std::begin(kConstraintKinds), std::end(kConstraintKinds), *kind) ==
                   std::end(kConstraintKinds))
    return fmt::format("`kind` {} is not one of {}", debug_text(kind.value_or("")),
                       joined(kConstraintKinds));
  auto needs_text = [&](std::string_view k, std::string msg) -> std::optional<std::string> {
    // The type is checked first, so a number in `from` is answered with "must be a string" rather
    // than with the message that it is needed.
    if (auto f = string_check(e, k)) return f;
    if (!non_blank(e, k)) return msg;
    return std::nullopt;
  };
  if (*kind == "forbid_edge" || *kind == "allow") {
    std::string msg = fmt::format("kind {} needs `from` and `to`", *kind);
    if (auto f = needs_text("from", msg)) return f;
    if (auto f = needs_text("to", msg)) return f;
  } else if (*kind == "invariant") {
    if (auto f = needs_text("text", "kind invariant needs `text`")) return f;
  } else if (*kind == "component") {
    if (auto f = needs_text("name", "kind component needs `name`")) return f;
    if (!non_blank_list(e, "paths"))
      return "kind component needs `paths`: a non-empty array of non-empty strings";
  } else if (*kind == "layer") {
    if (auto f = needs_text("name", "kind layer needs `name`")) return f;
    const Json* rank = member(e, "rank");
    // A negative number or one with a fraction is not an unsigned JSON number and is refused
    // before the range is looked at. The upper bound is the largest 32-bit value: 4294967295
    // passes and 4294967296 does not.
    if (!rank || !rank->is_number_unsigned() || rank->get<uint64_t>() > 0xFFFFFFFFull)
      return "kind layer needs `rank`: an integer 0..=4294967295";
    if (!non_blank_list(e, "components"))
      return "kind layer needs `components`: a non-empty array of non-empty strings";
    const Json* strict = member(e, "strict");
    // Absent and null both pass, so `strict` may be left out.
    if (strict && !strict->is_null() && !strict->is_boolean()) return "`strict` must be a bool";
  }
  if (auto f = string_check(e, "scope")) return f;
  const Json* cats = member(e, "categories");
  if (cats && !cats->is_null()) {
    if (!cats->is_array()) return "`categories` must be an array of edge category names";
    // An empty array passes. The first unknown name ends the check and is quoted as JSON, so an
    // element that is no string can be shown too.
    for (const Json& c : *cats)
      if (!c.is_string() || !graph::category_from_name(c.get_ref<const std::string&>()))
        return fmt::format("category {} is not an edge category name", write_json(c));
  }
  return std::nullopt;
}

std::optional<std::string> decision_rules(const Json& e) {
  if (auto f = string_check(e, "status")) return f;
  if (auto f = string_check(e, "title")) return f;
  // A title with visible text settles the matter, and `text` is then not looked at. It is checked
  // and required when the title is missing, null or blank.
  if (non_blank(e, "title")) return std::nullopt;
  if (auto f = string_check(e, "text")) return f;
  if (!non_blank(e, "text")) return "a DECISION needs `title` or `text`";
  return std::nullopt;
}

std::optional<std::string> conv_rules(const Json& e) {
  if (auto f = string_check(e, "text")) return f;
  auto text = text_of(e, "text");
  size_t chars = text ? scalars(*text).size() : 0;
  // Text made of spaces alone is refused although its count is within the range; three spaces are
  // reported as "got 3". A missing text is reported as "got 0".
  if (!text || chars > kMaxConvChars || blank(*text))
    return fmt::format("`text` must be 1..={} chars (got {})", kMaxConvChars, chars);
  if (auto f = string_check(e, "by")) return f;
  if (auto f = string_check(e, "at")) return f;
  return std::nullopt;
}

std::string lower_case(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool writable(graph::CellType t) {
  return t == graph::CellType::CONSTRAINT || t == graph::CellType::DECISION ||
         t == graph::CellType::CONV || t == graph::CellType::VECTOR;
}

// A refusal travels as an anchor, the normal return value. The error side of the graph writes is
// used for an index that no longer fits its graph.
CellAnchor rejected(std::string message) {
  CellAnchor a;
  a.kind = CellAnchor::Kind::Rejected;
  a.message = std::move(message);
  return a;
}

// The hint step: a node the qname or the hint's identity key names, or none.
struct HintFind {
  NodeId node = 0;
  // False means that the qname itself leads to the node and the hint at most chose between
  // several. True means the qname is gone and the node was found through the hint; `tier` has a
  // meaning in that case alone.
  bool rekeyed = false;
  RekeyTier tier = RekeyTier::SAME_NAME;
};

// Tries the strongest evidence first: the qname alone, then the qname narrowed by the hint, then
// the hint's file, path and kind, and last its content fingerprint. A step that leaves several
// nodes does not pick one of them, so the answer is a single node or none.
std::optional<HintFind> resolve_by_hint(const QnameIndex& ix, std::string_view qname,
                                        std::optional<graph::NodeKind> kind, std::string_view hint) {
  std::vector<NodeId> by_qname;
  if (auto it = ix.identity.by_qname.find(std::string(qname)); it != ix.identity.by_qname.end())
    for (auto [k, id] : it->second)
      if (!kind || k == *kind) by_qname.push_back(id);
  if (by_qname.size() == 1) return HintFind{by_qname[0]};
  auto key = graph::parse_entry_key(hint);
  // A hint that does not parse gives no result, nor does one whose kind contradicts the requested
  // kind.
  if (!key || (kind && key->kind != *kind)) return std::nullopt;
  std::vector<NodeId> names;
  if (auto it = ix.identity.by_key.find({key->file, key->path, key->kind});
      it != ix.identity.by_key.end())
    names = it->second;
  // With several nodes of the qname the hint may choose among them but not lead elsewhere. If the
  // qname is on nodes 4 and 9 and the hint names 9 and 12, the answer is 9; if it names both 4 and
  // 9, there is none.
  if (by_qname.size() >= 2) {
    std::vector<NodeId> both;
    for (NodeId id : by_qname)
      if (std::find(names.begin(), names.end(), id) != names.end()) both.push_back(id);
    if (both.size() == 1) return HintFind{both[0]};
    return std::nullopt;
  }
  if (names.size() == 1) return HintFind{names[0], true, RekeyTier::SAME_NAME};
  // A fingerprint of 0 counts as none. Content that fits several nodes is narrowed by the names
  // found above: content nodes 3, 8, 11 and names 8, 20 leave 8. The binary search needs the
  // content lists in ascending order.
  if (key->fingerprint != 0) {
    auto it = ix.identity.by_content.find({key->kind, key->fingerprint});
    if (it != ix.identity.by_content.end()) {
      if (it->second.size() == 1) return HintFind{it->second[0], true, RekeyTier::IDENTICAL};
      std::vector<NodeId> both;
      for (NodeId id : names)
        if (std::binary_search(it->second.begin(), it->second.end(), id)) both.push_back(id);
      if (both.size() == 1) return HintFind{both[0], true, RekeyTier::IDENTICAL};
    }
  }
  return std::nullopt;
}

}  // namespace

uint64_t redact_entry(Json& entry) {
  uint64_t count = 0;
  if (!entry.is_object()) return 0;
  // The decision to spare a key is made here, on the top level. A spared member is skipped as a
  // whole, whatever it holds.
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (!keeps_unredacted(it.key())) redact_strings(it.value(), count);
  return count;
}

// Returns owned copies, where key_view returns views, so the key stays usable after the entry is
// moved or changed.
std::pair<std::string, std::string> entry_key(const Json& entry) {
  std::pair<std::string, std::string> out;
  if (!entry.is_object()) return out;
  if (auto s = text_of(entry, "source")) out.first = *s;
  if (auto s = text_of(entry, "id")) out.second = *s;
  return out;
}

// Source and id are checked first, as they form the key of all entry types; then the type's own
// rules run. The entry is not changed, so defaults and redaction must be applied before the call.
std::optional<std::string> validate_entry(graph::CellType cell_type, const Json& e) {
  if (!e.is_object()) return "entry must be a JSON object";
  if (auto f = string_check(e, "source")) return f;
  auto source = text_of(e, "source");
  if (!source || std::find(std::begin(kSources), std::end(kSources), *source) == std::end(kSources))
    return fmt::format("`source` {} is not one of {}",
                       source ? fmt::format("Some({})", debug_text(*source)) : "None",
                       joined(kSources));
  const Json* id = member(e, "id");
  // Null counts as missing. Together with the type check that follows, this guarantees a string,
  // without which get_ref would throw.
  if (!id || id->is_null()) return "`id` is required";
  if (auto f = string_check(e, "id")) return f;
  const auto& id_text = id->get_ref<const std::string&>();
  auto id_chars = scalars(id_text);
  if (id_chars.empty() || id_chars.size() > kMaxIdChars ||
      std::any_of(id_chars.begin(), id_chars.end(), is_control))
    return fmt::format("`id` {} must be 1..={} chars with no control chars", debug_text(id_text),
                       kMaxIdChars);
  if (cell_type == graph::CellType::CONSTRAINT) return constraint_rules(e);
  if (cell_type == graph::CellType::DECISION) return decision_rules(e);
  if (cell_type == graph::CellType::CONV) return conv_rules(e);
  if (cell_type == graph::CellType::VECTOR) return "VECTOR takes a vector payload, not an entry";
  return fmt::format("cell type {} takes no external entries", graph::id(cell_type));
}

std::optional<std::string> validate_vector(size_t byte_len, std::optional<uint32_t> dims) {
  if (byte_len == 0 || byte_len > kMaxVectorBytes)
    return fmt::format("vector is {} bytes; must be 1..={}", byte_len, kMaxVectorBytes);
  // Four bytes for each dimension: dims=768 needs 3072 bytes. The product is taken in 64 bits
  // because in 32 bits a large count would wrap, 1073741824 times 4 giving 0. Without dims only
  // the size limit applies.
  if (dims && uint64_t(byte_len) != uint64_t(*dims) * 4)
    return fmt::format("vector is {} bytes but dims={} needs {} (f32)", byte_len, *dims,
                       uint64_t(*dims) * 4);
  return std::nullopt;
}

namespace {

// Stable by (source, id): entries of one key keep their order.
std::vector<Json> sorted_entries(std::vector<Json> entries) {
  // The sort moves small pairs of key and index instead of whole JSON values. It has to be
  // finished before the entries are moved out, since the keys are views into them. Keys (api, b),
  // (adr, z), (api, a) give the order 1, 2, 0.
  std::vector<std::pair<KeyView, size_t>> order;
  order.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) order.emplace_back(key_view(entries[i]), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Json> sorted;
  sorted.reserve(entries.size());
  for (const auto& o : order) sorted.push_back(std::move(entries[o.second]));
  return sorted;
}

}  // namespace

std::string write_entries(std::vector<Json> entries) {
  // Sorting before writing makes the text independent of the order in which entries with different
  // keys were added.
  return write_json(Json(sorted_entries(std::move(entries))));
}

namespace {

constexpr std::string_view kNotEntryArray = "the existing cell is not an entry array";

// The entries of a cell's payload; none when it is no entry array.
std::optional<std::vector<Json>> entry_list_of(const graph::CellPayload& payload) {
  // An empty result means "not an entry array" and differs from an empty list, which "[]" gives.
  // Callers refuse the first, so a payload they cannot read is not overwritten.
  if (payload.kind != graph::PayloadKind::Json) return std::nullopt;
  auto parsed = parse_json_value(payload.data);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return std::move(parsed->get_ref<Json::array_t&>());
}

// The entry replaces every element of its key; the status is kept in lower case.
void upsert_into(std::vector<Json>& list, const Json& entry) {
  Json copy = entry;
  if (copy.is_object())
    if (auto it = copy.find("status"); it != copy.end() && it->is_string())
      *it = lower_case(it->get<std::string>());
  // A missing source or id counts as empty text, so an entry that has neither replaces the others
  // that have neither. The entries left keep their order and the new one goes to the end; sorting
  // is left to the callers.
  const auto key = entry_key(copy);
  std::erase_if(list, [&](const Json& e) { return key_view(e) == KeyView(key.first, key.second); });
  list.push_back(std::move(copy));
}

}  // namespace

std::expected<std::string, std::string> upsert_entry(const graph::CellPayload* existing,
                                                     const Json& entry) {
  std::vector<Json> list;
  // A null `existing` means the cell does not exist yet and starts an empty list. On an error the
  // old payload is untouched, since the work is done on a parsed copy.
  if (existing) {
    auto parsed = entry_list_of(*existing);
    if (!parsed) return std::unexpected(std::string(kNotEntryArray));
    list = std::move(*parsed);
  }
  upsert_into(list, entry);
  return write_entries(std::move(list));
}

std::expected<std::vector<Json>, std::string> upsert_entries(const graph::CellPayload* existing,
                                                           std::span<const Json> entries) {
  std::vector<Json> list;
  if (existing) {
    auto parsed = entry_list_of(*existing);
    if (!parsed) return std::unexpected(std::string(kNotEntryArray));
    list = std::move(*parsed);
  }
  // Entries are applied in the order given, so of two with the same key the later one stays. The
  // list is sorted once at the end rather than after each entry.
  for (const Json& e : entries) upsert_into(list, e);
  return sorted_entries(std::move(list));
}

// An empty result tells the caller to drop the whole cell, because no entry is left; removing the
// one entry of a cell gives this. Payloads that are no entry array come back unchanged, as does
// the set of entries when no key matches.
std::optional<graph::CellPayload> remove_entry(const graph::CellPayload& payload,
                                               std::string_view source, std::string_view id) {
  if (payload.kind == graph::PayloadKind::Bytes) return payload;
  auto parsed = parse_json_value(payload.data);
  if (!parsed || !parsed->is_array()) return payload;
  std::vector<Json> kept;
  for (auto& e : *parsed)
    if (key_view(e) != KeyView(source, id)) kept.push_back(std::move(e));
  if (kept.empty()) return std::nullopt;
  return graph::CellPayload{payload.kind, write_entries(std::move(kept))};
}

QnameIndex build_qname_index(const graph::Graph& g, std::optional<graph::RepoId> repo,
                             bool with_identity, bool defer_identity) {
  // The index stores places as pairs of repository graph and node position. It fits the graph as
  // long as nodes are not added, removed or reordered; changing their cells is fine. `repo` limits
  // both places and qnames to one repository.
  QnameIndex ix;
  ix.deferred = with_identity && defer_identity;
  if (with_identity && !ix.deferred) ix.identity = graph::identity_keys(g);
  ix.with_identity = with_identity;
  for (size_t r = 0; r < g.repos.size(); ++r) {
    const auto& rg = g.repos[r];
    if (repo && rg.repo != *repo) continue;
    for (size_t i = 0; i < rg.nodes.size(); ++i) {
      NodeId id = rg.nodes[i].id;
      ix.positions[id].emplace_back(r, i);
      auto q = rg.nav.qnames.find(id);
      auto k = rg.nav.kinds.find(id);
      // A node without a recorded qname or kind cannot be found by name, yet it keeps its
      // position.
      if (q != rg.nav.qnames.end() && k != rg.nav.kinds.end())
        ix.by_qname[q->second].emplace_back(id, k->second);
    }
  }
  // Ordering by id makes the first candidate the one with the lowest id, whatever the order of the
  // repositories and nodes. An ambiguous answer reports that node.
  for (auto& [q, list] : ix.by_qname)
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  return ix;
}

// A single node with the qname wins outright, then the hint is asked, then the kinds of the tied
// nodes, and what remains is Ambiguous or Orphaned. Nothing is written to the graph; callers act
// on the returned anchor.
CellAnchor find_target_node(const QnameIndex& ix, std::string_view qname,
                            const std::optional<std::string>& kind,
                            const std::optional<std::string>& hint, const graph::Graph* g) {
  std::optional<graph::NodeKind> kind_id;
  if (kind) {
    kind_id = graph::node_kind_from_name(*kind);
    if (!kind_id) return rejected(fmt::format("unknown node kind {}", *kind));
  }
  std::vector<NodeId> candidates;
  std::vector<std::pair<NodeId, graph::NodeKind>> kinds;
  if (auto it = ix.by_qname.find(std::string(qname)); it != ix.by_qname.end())
    for (auto [id, k] : it->second)
      if (!kind_id || k == *kind_id) candidates.push_back(id), kinds.emplace_back(id, k);
  CellAnchor a;
  // The hint is not consulted here, even if it names another node. This also spares the cost of
  // the identity keys for the common case.
  if (candidates.size() == 1) {
    a.kind = CellAnchor::Kind::Bound;
    a.node = candidates[0];
    return a;
  }
  // The identity keys are worked out on the first lookup that needs them and then kept in the
  // index, although it is passed as const. The first such lookup on a deferred index therefore
  // must not run beside others. Without a graph the index stays deferred and the hint is ignored.
  if (hint && ix.with_identity && ix.deferred && g) {
    ix.identity = graph::identity_keys(*g);
    ix.deferred = false;
  }
  if (hint && ix.with_identity && !ix.deferred) {
    if (auto found = resolve_by_hint(ix, qname, kind_id, *hint)) {
      // The identity keys cover the whole graph, while the candidates are limited to the index's
      // repository. This test, and the one on positions below, keep a node of another repository
      // from being chosen.
      if (!found->rekeyed &&
          std::find(candidates.begin(), candidates.end(), found->node) != candidates.end()) {
        a.kind = CellAnchor::Kind::Bound;
        a.node = found->node;
        return a;
      }
      // A rekeyed node is accepted only when nothing carries the qname any more; a hint does not
      // pull a cell away from nodes that still have the name.
      if (found->rekeyed && candidates.empty() && ix.positions.contains(found->node)) {
        a.kind = CellAnchor::Kind::Rekeyed;
        a.node = found->node;
        a.tier = found->tier;
        return a;
      }
    }
  }
  if (candidates.size() >= 2) {
    // The rule holds in every build and write-through alike: it reads kinds only, never
    // degrees or ids that another build may order otherwise.
    std::optional<NodeId> declaration;
    size_t declarations = 0;
    for (auto [id, k] : kinds)
      if (!is_container_kind(k)) ++declarations, declaration = id;
    // One node that is no container beats any number of containers sharing its qname. With two
    // such nodes, or with containers alone, the count is 2 or 0 and the tie stays.
    if (declarations == 1) {
      a.kind = CellAnchor::Kind::Bound;
      a.node = *declaration;
      return a;
    }
    a.kind = CellAnchor::Kind::Ambiguous;
    a.node = candidates[0];
    // The tied nodes go along with their kinds, because tie_message builds its advice from them.
    a.tied = std::move(kinds);
    return a;
  }
  a.kind = CellAnchor::Kind::Orphaned;
  return a;
}

std::string tie_message(std::string_view qname, const CellAnchor& tie) {
  std::string nodes, choices;
  std::vector<graph::NodeKind> seen;
  for (auto [id, k] : tie.tied) {
    nodes += fmt::format("{}{} (node {})", nodes.empty() ? "" : ", ", graph::node_kind_name(k), id);
    if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
  }
  for (graph::NodeKind k : seen)
    choices += fmt::format("{}kind=\"{}\"", choices.empty() ? "" : " or ", graph::node_kind_name(k));
  std::string out = fmt::format("{} names {} nodes: {}", json::quote(qname), tie.tied.size(), nodes);
  // The advice depends on how far a kind can tell the nodes apart. Two nodes of two kinds: any
  // kind settles it. Three nodes of two kinds: a kind may settle it, but one of them is shared.
  // One kind for all: passing a kind would not help.
  if (seen.size() == tie.tied.size()) return out + "; pass " + choices + " to write one of them";
  if (seen.size() > 1) return out + "; pass " + choices + "; nodes of one kind are not told apart by a qname";
  return out + "; they share one kind, so no kind= tells them apart";
}

namespace {

std::optional<CellAnchor> unwritable(graph::CellType type) {
  if (writable(type)) return std::nullopt;
  return rejected(fmt::format("cell type {} is not externally writable", graph::cell_type_name(type)));
}

CellAnchor misfit_payload(graph::CellType type) {
  return rejected(fmt::format(
      "cell type {} does not take this payload (VECTOR takes a vector, the others an entry)",
      graph::cell_type_name(type)));
}

// Finds the node and writes the checked entry, or without one the request's vector bytes,
// at every position of its id.
std::expected<CellAnchor, std::string> write_at_node(graph::Graph& g, const QnameIndex& ix,
                                                     const code_domain::CellRequest& req,
                                                     const Json* entry, EntryBatch* batch) {
  const graph::CellType type = req.cell_type;
  // The missing entry is what marks a vector write, so the entry callers must pass a pointer that
  // is not null.
  const bool is_vector = entry == nullptr;
  CellAnchor anchor = find_target_node(ix, req.qname, req.kind, req.hint, &g);
  // Ambiguous, Orphaned and Rejected go back to the caller as they are, with the graph unchanged.
  if (anchor.kind != CellAnchor::Kind::Bound && anchor.kind != CellAnchor::Kind::Rekeyed)
    return anchor;
  auto at = ix.positions.find(anchor.node);
  if (at == ix.positions.end()) return anchor;
  for (auto [r, i] : at->second) {
    // The stored place is compared with the node's id before it is used, so an index built before
    // nodes were moved gives an error instead of a write to another node.
    if (r >= g.repos.size() || i >= g.repos[r].nodes.size() ||
        g.repos[r].nodes[i].id != anchor.node)
      return std::unexpected(
          fmt::format("stale QnameIndex: node {} is not at graph {} node {}", anchor.node, r, i));
    auto& cells = g.repos[r].nodes[i].cells;
    auto cell = std::find_if(cells.begin(), cells.end(),
                             [&](const graph::Cell& c) { return c.kind == type; });
    if (is_vector) {
      if (cell != cells.end())
        cell->payload = req.payload;
      else
        cells.push_back(graph::Cell{type, req.payload});
      continue;
    }
    if (batch) {
      // The first entry for a place parses the cell's payload once, and later ones work on the
      // parsed list. Until flush_entry_batch runs, the payload in the graph is the old one or the
      // "[]" put in here.
      auto [it, fresh] = batch->lists.try_emplace({r, i, type});
      EntryBatch::List& list = it->second;
      if (fresh) {
        if (cell == cells.end()) {
          cells.push_back(graph::json_cell(type, "[]"));  // its place in the node, filled at flush
        } else if (auto parsed = entry_list_of(cell->payload)) {
          list.entries = std::move(*parsed);
        } else {
          // The refusal is remembered, so later entries for this place are rejected without
          // parsing again, and the flush leaves the payload alone.
          list.refused = true;
        }
      }
      if (list.refused) return rejected(std::string(kNotEntryArray));
      upsert_into(list.entries, *entry);
      continue;
    }
    // Without a batch the payload is parsed, merged, sorted and written for each call, so the
    // graph is up to date on return.
    auto merged = upsert_entry(cell != cells.end() ? &cell->payload : nullptr, *entry);
    if (!merged) return rejected(merged.error());
    if (cell != cells.end())
      cell->payload = {graph::PayloadKind::Json, std::move(*merged)};
    else
      cells.push_back(graph::json_cell(static_cast<CellType>(type), std::move(*merged)));
  }
  return anchor;
}

}  // namespace

std::expected<CellAnchor, std::string> set_graph_cell(graph::Graph& g, const QnameIndex& ix,
                                                      const code_domain::CellRequest& req,
                                                      EntryBatch* batch) {
  const graph::CellType type = req.cell_type;
  if (auto no = unwritable(type)) return *no;
  const bool is_vector = type == graph::CellType::VECTOR;
  // Checked before the payload is read, so that bytes are not parsed as JSON and a JSON text is
  // not stored as a vector.
  if (is_vector != (req.payload.kind == graph::PayloadKind::Bytes)) return misfit_payload(type);
  if (is_vector) {
    if (auto bad = validate_vector(req.payload.data.size(), req.dims)) return rejected(*bad);
    return write_at_node(g, ix, req, nullptr, batch);
  }
  auto parsed = parse_json_value(req.payload.data);
  if (!parsed) return rejected(fmt::format("entry is not JSON: {}", parsed.error()));
  if (auto bad = validate_entry(type, *parsed)) return rejected(*bad);
  return write_at_node(g, ix, req, &*parsed, batch);
}

std::expected<CellAnchor, std::string> set_graph_entry(graph::Graph& g, const QnameIndex& ix,
                                                       const code_domain::CellRequest& req,
                                                       const Json& entry, EntryBatch* batch) {
  // For callers that hold the entry already parsed. The request supplies the qname, kind, hint and
  // type; its payload is not read. Vectors are refused because they have no entry.
  const graph::CellType type = req.cell_type;
  if (auto no = unwritable(type)) return *no;
  if (type == graph::CellType::VECTOR) return misfit_payload(type);
  if (auto bad = validate_entry(type, entry)) return rejected(*bad);
  return write_at_node(g, ix, req, &entry, batch);
}

// Must run after the last batched write and before the graph is read or saved, with the nodes
// still in their places. The lists are moved out and the batch is emptied, so it can be used
// again.
void flush_entry_batch(graph::Graph& g, EntryBatch& batch) {
  for (auto& [at, list] : batch.lists) {
    auto [r, i, type] = at;
    // A refused list was never filled from the cell, and writing it would replace the payload that
    // could not be read.
    if (list.refused || r >= g.repos.size() || i >= g.repos[r].nodes.size()) continue;
    auto& cells = g.repos[r].nodes[i].cells;
    auto cell = std::find_if(cells.begin(), cells.end(), [&](const graph::Cell& c) { return c.kind == type; });
    if (cell != cells.end()) cell->payload = {graph::PayloadKind::Json, write_entries(std::move(list.entries))};
  }
  batch.lists.clear();
}

CellAnchor remove_graph_cell(graph::Graph& g, const QnameIndex& ix, const CellRemoval& removal) {
  const graph::CellType type = removal.cell_type;
  if (!writable(type))
    return rejected(fmt::format("cell type {} is not externally writable",
                                graph::cell_type_name(type)));
  // The graph is passed along so that an index with deferred identity keys can still follow the
  // hint.
  CellAnchor anchor = find_target_node(ix, removal.qname, removal.kind, removal.hint, &g);
  if (anchor.kind != CellAnchor::Kind::Bound && anchor.kind != CellAnchor::Kind::Rekeyed)
    return anchor;
  // Goes over all nodes with the id, not over the index's positions, so a node held by several
  // repository graphs loses the entry in each. A Bound anchor says that the node was found, not
  // that it had the cell or the entry.
  for (auto& rg : g.repos)
    for (auto& n : rg.nodes) {
      if (n.id != anchor.node) continue;
      auto cell = std::find_if(n.cells.begin(), n.cells.end(),
                               [&](const graph::Cell& c) { return c.kind == type; });
      if (cell == n.cells.end()) continue;
      if (type == graph::CellType::VECTOR) {
        n.cells.erase(cell);
        continue;
      }
      // An empty result means the last entry went, and the cell is erased with it rather than left
      // behind as an empty array.
      if (auto left = remove_entry(cell->payload, removal.source, removal.entry_id))
        cell->payload = std::move(*left);
      else
        n.cells.erase(cell);
    }
  return anchor;
}

}  // namespace vesk::engine::sidecar
