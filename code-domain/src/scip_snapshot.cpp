// The SCIP snapshot an outside indexer leaves under .vesk/scip-snapshot: its record codecs,
// the structural verifier and the reader that hands over a folder only when every check
// holds. Nothing here writes to the folder.
#include <fmt/format.h>

#include "snapshot_json.hpp"
#include "snapshot_rows.hpp"
#include "vesk/code_domain/snapshots.hpp"

namespace vesk::code_domain::snapshots {

namespace fs = std::filesystem;

namespace {

using sj::Json;

// Decodes the three snapshot files into typed rows and accepts them as a whole or not at all.
// read_scip_snapshot drives it: meta.json first, then the raw bytes of both row files, whose hash
// is checked before any row is parsed, then the row counts, then the rules between rows. Each
// decoder asks sj::members for one slot per field in shape order, rejects missing required fields,
// and converts the slots by index. Decoders judge a single record; ranges and sort order need the
// neighbouring rows or the symbol count and belong to the verify functions.
constexpr std::string_view kMetaFields[] = {"version",      "generator", "tool",    "tool_version",     "project_root",
                                            "documents",    "symbols",   "skipped_documents", "data_hash"};
// A name's position is the index its decoder reads, here and in the other field lists, so
// inserting or moving a name needs the same change in the decoder.
constexpr std::string_view kDocumentFields[] = {"path", "language", "source_hash", "defs", "refs"};
constexpr std::string_view kDefFields[] = {"s", "line", "name"};
// Only the first two are required. Optional names have to stay at the end, because first_missing
// checks a leading run of fields.
constexpr std::string_view kRefFields[] = {"s", "line", "call", "write", "import"};
constexpr std::string_view kSymbolFields[] = {"id", "symbol", "implements"};
const sj::RecordShape kMetaShape{"struct ScipMeta", kMetaFields, 9};
const sj::RecordShape kDocumentShape{"struct ScipDocumentRecord", kDocumentFields, 5};
const sj::RecordShape kDefShape{"struct ScipDefRow", kDefFields, 3};
const sj::RecordShape kRefShape{"struct ScipRefRow", kRefFields, 2};
const sj::RecordShape kSymbolShape{"struct ScipSymbolRecord", kSymbolFields, 2};

// The limit passed to get_u64 is what keeps the narrowing cast from losing bits.
sj::Got<uint32_t> scip_u32(const Json& v) {
  auto x = sj::get_u64(v, UINT32_MAX);
  if (!x) return std::unexpected(x.error());
  return static_cast<uint32_t>(*x);
}

// Every member of the shape up to `required` must be present.
std::optional<std::string> first_missing(const std::vector<const Json*>& m, const sj::RecordShape& shape,
                                         size_t required) {
  // Runs before the decoders dereference their slots, and reports the first gap in field order.
  // Slots past `required` are left for the caller to test.
  for (size_t i = 0; i < required; ++i)
    if (auto miss = sj::missing(m[i], shape.fields[i])) return miss;
  return std::nullopt;
}

// Stops at the first element that fails and passes its error on as it is, so one bad element
// rejects the whole list. `what` only serves the message for a value that is not an array.
template <class T, class Decode>
sj::Got<std::vector<T>> list_of(const Json& v, std::string_view what, Decode&& decode) {
  if (!v.is_array()) return std::unexpected(fmt::format("invalid type: expected a sequence of {}", what));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& x : v) {
    auto got = decode(x);
    if (!got) return std::unexpected(std::move(got.error()));
    out.push_back(std::move(*got));
  }
  return out;
}

// All nine fields are required. The version is only decoded here; read_scip_snapshot decides
// whether it can be read.
sj::Got<ScipMeta> decode_meta(const Json& v) {
  auto m = sj::members(v, kMetaShape);
  if (!m) return std::unexpected(m.error());
  if (auto miss = first_missing(*m, kMetaShape, 9)) return std::unexpected(*miss);
  ScipMeta r;
  SNAP_TRY(r.version, scip_u32(*(*m)[0]));
  SNAP_TRY(r.generator, sj::get_text(*(*m)[1]));
  SNAP_TRY(r.tool, sj::get_text(*(*m)[2]));
  SNAP_TRY(r.tool_version, sj::get_text(*(*m)[3]));
  SNAP_TRY(r.project_root, sj::get_text(*(*m)[4]));
  SNAP_TRY(r.documents, sj::get_u64(*(*m)[5], UINT64_MAX));
  SNAP_TRY(r.symbols, sj::get_u64(*(*m)[6], UINT64_MAX));
  SNAP_TRY(r.skipped_documents, sj::get_u64(*(*m)[7], UINT64_MAX));
  SNAP_TRY(r.data_hash, sj::get_text(*(*m)[8]));
  return r;
}

// `s` is not checked against the symbols here, since one row cannot know how many there are;
// verify_document does that.
sj::Got<ScipDefRow> decode_def(const Json& v) {
  auto m = sj::members(v, kDefShape);
  if (!m) return std::unexpected(m.error());
  if (auto miss = first_missing(*m, kDefShape, 3)) return std::unexpected(*miss);
  ScipDefRow r;
  SNAP_TRY(r.s, scip_u32(*(*m)[0]));
  SNAP_TRY(r.line, scip_u32(*(*m)[1]));
  SNAP_TRY(r.name, sj::get_text(*(*m)[2]));
  return r;
}

sj::Got<ScipRefRow> decode_ref(const Json& v) {
  auto m = sj::members(v, kRefShape);
  if (!m) return std::unexpected(m.error());
  if (auto miss = first_missing(*m, kRefShape, 2)) return std::unexpected(*miss);
  ScipRefRow r;
  SNAP_TRY(r.s, scip_u32(*(*m)[0]));
  SNAP_TRY(r.line, scip_u32(*(*m)[1]));
  // An absent flag leaves the member as ScipRefRow initialises it; a flag that is present but not
  // a boolean fails the row.
  if ((*m)[2]) SNAP_TRY(r.call, sj::get_bool(*(*m)[2]));
  if ((*m)[3]) SNAP_TRY(r.write, sj::get_bool(*(*m)[3]));
  if ((*m)[4]) SNAP_TRY(r.import, sj::get_bool(*(*m)[4]));
  return r;
}

// The nested lists use the row decoders above, so one malformed def or ref fails its whole
// document.
sj::Got<ScipDocumentRecord> decode_document(const Json& v) {
  auto m = sj::members(v, kDocumentShape);
  if (!m) return std::unexpected(m.error());
  if (auto miss = first_missing(*m, kDocumentShape, 5)) return std::unexpected(*miss);
  ScipDocumentRecord r;
  SNAP_TRY(r.path, sj::get_text(*(*m)[0]));
  SNAP_TRY(r.language, sj::get_text(*(*m)[1]));
  SNAP_TRY(r.source_hash, sj::get_text(*(*m)[2]));
  SNAP_TRY(r.defs, list_of<ScipDefRow>(*(*m)[3], kDefShape.name, decode_def));
  SNAP_TRY(r.refs, list_of<ScipRefRow>(*(*m)[4], kRefShape.name, decode_ref));
  return r;
}

sj::Got<ScipSymbolRecord> decode_symbol(const Json& v) {
  auto m = sj::members(v, kSymbolShape);
  if (!m) return std::unexpected(m.error());
  if (auto miss = first_missing(*m, kSymbolShape, 2)) return std::unexpected(*miss);
  ScipSymbolRecord r;
  SNAP_TRY(r.id, scip_u32(*(*m)[0]));
  SNAP_TRY(r.symbol, sj::get_text(*(*m)[1]));
  // Without the field the list stays empty, which verify_symbol accepts.
  if ((*m)[2]) SNAP_TRY(r.implements, list_of<uint32_t>(*(*m)[2], "u32", scip_u32));
  return r;
}

// Gives the sort order of defs, line first, which differs from the field order in the record.
// std::tie holds references, so a key must not outlive its row.
auto def_key(const ScipDefRow& d) { return std::tie(d.line, d.s, d.name); }
// The three flags take part in the order, false before true, so two refs to one symbol on the same
// line still have a fixed order.
auto ref_key(const ScipRefRow& r) { return std::tie(r.line, r.s, r.call, r.write, r.import); }

// Formats ids for an error message: 3 and 1 give "[3, 1]".
std::string id_list(const std::vector<uint32_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", ids[i]);
  return out + "]";
}

// `k` counts from 0 while the message counts rows from 1. `prev` is null for the first row, which
// has nothing to sort after.
std::optional<std::string> verify_symbol(const ScipSymbolRecord& r, const ScipSymbolRecord* prev, size_t k,
                                         size_t count) {
  const std::string at = fmt::format("symbols.jsonl:{}", k + 1);
  // Ids equal to row numbers let every symbol reference be used as an index: with 3 symbols the
  // valid ids are 0, 1 and 2.
  if (r.id != k) return fmt::format("{}: id {} (ids run 0..{} in row order)", at, r.id, count);
  // The comparison is strict, so a repeated symbol fails as well as one out of order.
  if (prev && !(prev->symbol < r.symbol))
    return fmt::format("{}: symbol {} does not sort after {}", at, r.symbol, prev->symbol);
  // An id may point to a later row, since it is held against the total count and not against `k`.
  for (uint32_t id : r.implements)
    if (id >= count) return fmt::format("{}: implements id {} out of range (symbols={})", at, id, count);
  // Starting at 1 lets empty and single lists pass; [2, 2] fails because each id must exceed the
  // one before.
  for (size_t i = 1; i < r.implements.size(); ++i)
    if (r.implements[i] <= r.implements[i - 1])
      return fmt::format("{}: implements {} is not strictly ascending", at, id_list(r.implements));
  return std::nullopt;
}

// `count` is the number of symbols, not of documents: it bounds the symbol references in the defs
// and refs.
std::optional<std::string> verify_document(const ScipDocumentRecord& d, const ScipDocumentRecord* prev, size_t j,
                                           size_t count) {
  const std::string at = fmt::format("documents.jsonl:{}", j + 1);
  if (!scip_path_is_repo_relative(d.path)) return fmt::format("{}: path {} is not repo-relative", at, d.path);
  // Strict order also rules out two records for the same path.
  if (prev && !(prev->path < d.path)) return fmt::format("{}: path {} does not sort after {}", at, d.path, prev->path);
  for (const ScipDefRow& r : d.defs)
    if (r.s >= count)
      return fmt::format("{}: def at line {} names symbol {} out of range (symbols={})", at, r.line, r.s, count);
  for (const ScipRefRow& r : d.refs)
    if (r.s >= count)
      return fmt::format("{}: ref at line {} names symbol {} out of range (symbols={})", at, r.line, r.s, count);
  // Unlike paths, equal neighbours pass here and in the refs: only a row smaller than the one
  // before it is an error.
  for (size_t i = 1; i < d.defs.size(); ++i)
    if (def_key(d.defs[i]) < def_key(d.defs[i - 1]))
      return fmt::format("{}: defs of {} are not sorted by (line, s, name)", at, d.path);
  for (size_t i = 1; i < d.refs.size(); ++i)
    if (ref_key(d.refs[i]) < ref_key(d.refs[i - 1]))
      return fmt::format("{}: refs of {} are not sorted by (line, s, call, write, import)", at, d.path);
  return std::nullopt;
}

}  // namespace

// Works on the text alone and treats both slashes as separators on every platform, so "a\..\b" is
// refused like "a/../b". A name that merely starts with dots, such as "a/..b", passes.
bool scip_path_is_repo_relative(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A drive prefix is refused even without a slash after it, as in "C:x".
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return false;
  size_t start = 0;
  // The "<=" admits the empty piece after a trailing slash; for "a/" the last round starts at 2,
  // the length, where substr is still valid.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Success means well-formed JSON with the right fields, not that the version, counts or hash are
// acceptable.
Result<ScipMeta> parse_scip_meta(std::string_view bytes) {
  auto v = sj::parse_strict(bytes);
  if (!v) return std::unexpected(v.error());
  return decode_meta(*v);
}

// Rows are decoded without regard to each other; their order and symbol references still have to
// go through verify_scip_snapshot.
Result<std::vector<ScipDocumentRecord>> parse_document_rows(std::string_view bytes) {
  return rows::parse_rows<ScipDocumentRecord>("documents.jsonl", bytes, decode_document);
}

Result<std::vector<ScipSymbolRecord>> parse_symbol_rows(std::string_view bytes) {
  return rows::parse_rows<ScipSymbolRecord>("symbols.jsonl", bytes, decode_symbol);
}

// Returns the first fault found, or nothing when the rows hold together; two empty lists pass.
// Documents need only the number of symbols, so checking symbols first just decides which fault is
// reported.
std::optional<std::string> verify_scip_snapshot(std::span<const ScipDocumentRecord> documents,
                                                std::span<const ScipSymbolRecord> symbols) {
  for (size_t k = 0; k < symbols.size(); ++k)
    if (auto bad = verify_symbol(symbols[k], k ? &symbols[k - 1] : nullptr, k, symbols.size())) return bad;
  for (size_t j = 0; j < documents.size(); ++j)
    if (auto bad = verify_document(documents[j], j ? &documents[j - 1] : nullptr, j, symbols.size())) return bad;
  return std::nullopt;
}

std::optional<ScipSnapshot> read_scip_snapshot(const fs::path& root) {
  const fs::path dir = snapshot_dir(root, "scip-snapshot");
  // A folder that fails this test returns nothing without a report; the failures below go through
  // `fail`, which reports the reason.
  if (!rows::is_snapshot_dir(root, "scip-snapshot")) return std::nullopt;
  auto fail = [&](std::string_view reason) {
    rows::incomplete("scip", dir, reason);
    return std::nullopt;
  };
  auto meta_bytes = read_snapshot_file(dir / "meta.json");
  if (!meta_bytes) return fail(meta_bytes.error());
  auto meta = parse_scip_meta(*meta_bytes);
  if (!meta) return fail("meta.json: " + meta.error());
  // Checked before the row files are read, so another version is reported as such and not as a
  // decoding error.
  if (meta->version != 1) return fail(fmt::format("meta.json: version {} (reader wants {})", meta->version, 1));
  auto document_bytes = read_snapshot_file(dir / "documents.jsonl");
  if (!document_bytes) return fail(document_bytes.error());
  auto symbol_bytes = read_snapshot_file(dir / "symbols.jsonl");
  if (!symbol_bytes) return fail(symbol_bytes.error());
  // Documents come first, then symbols. These are views, so both buffers must stay alive until the
  // hash is computed.
  const std::string_view both[] = {*document_bytes, *symbol_bytes};
  const std::string hash = data_hash(both);
  // Comparing before parsing makes a changed or partly written row file show up as a mismatch
  // rather than as some parse error. The hash covers the two row files only, not meta.json itself.
  if (hash != meta->data_hash) return fail(fmt::format("data_hash mismatch: {} != meta {}", hash, meta->data_hash));
  auto documents = parse_document_rows(*document_bytes);
  if (!documents) return fail(documents.error());
  auto symbols = parse_symbol_rows(*symbol_bytes);
  if (!symbols) return fail(symbols.error());
  // verify_scip_snapshot never sees the meta record, so its counts have to be compared here.
  if (documents->size() != meta->documents || symbols->size() != meta->symbols)
    return fail(fmt::format("row counts documents={} symbols={} != meta documents={} symbols={}", documents->size(),
                            symbols->size(), meta->documents, meta->symbols));
  if (auto bad = verify_scip_snapshot(*documents, *symbols)) return fail(*bad);
  return ScipSnapshot{std::move(*meta), std::move(*documents), std::move(*symbols)};
}

}  // namespace vesk::code_domain::snapshots
