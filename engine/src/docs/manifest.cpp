// The docs snapshot manifest: JSON Lines of DocRecord, read strictly (a duplicate key, a
// missing required key or a wrong type makes the line invalid; invalid lines are skipped).
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "docs/docs.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::engine::docs {
namespace {

// An exported documentation set of thousands of pages fits well below this.
constexpr uint64_t kManifestCap = 1ull << 30;

// Parses one JSON text, refusing duplicate keys at any depth.
std::optional<nlohmann::json> parse_strict(std::string_view text) {
  // `keys` is a stack with one set of seen names per object still open, innermost last.
  // `{"a":{"a":1}}` passes because the inner `a` goes into its own set, while `{"a":1,"a":2}`
  // fails on the second insert.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) keys.emplace_back();
    if (ev == E::object_end && !keys.empty()) keys.pop_back();
    if (ev == E::key && !keys.empty() && parsed.is_string() &&
        !keys.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    // Returning true keeps every value, so the callback only observes; the duplicate flag is
    // checked after the parse has finished.
    return true;
  };
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  auto doc = nlohmann::json::parse(text.begin(), text.end(), cb, false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return doc;
}

// False means only a wrong type. A missing key and an explicit null both return true and leave
// `out` untouched.
bool optional_text(const nlohmann::json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

Result<DocRecord> deserialize(std::string_view line) {
  auto doc = parse_strict(line);
  if (!doc || !doc->is_object()) return fail("not a JSON object");
  DocRecord r;
  // The iterators point into `doc`, so the strings must be copied out before it goes away. Keys
  // that are not looked up here are ignored.
  auto rel = doc->find("rel_path"), text = doc->find("text"), prov = doc->find("provenance");
  if (rel == doc->end() || !rel->is_string()) return fail("missing or invalid field `rel_path`");
  if (text == doc->end() || !text->is_string()) return fail("missing or invalid field `text`");
  if (prov == doc->end() || !prov->is_object()) return fail("missing or invalid field `provenance`");
  auto kind = prov->find("kind");
  if (kind == prov->end() || !kind->is_string()) return fail("missing or invalid field `kind`");
  std::string k = kind->get<std::string>();
  // Kinds match by exact spelling and case, so `file` is refused as an unknown variant.
  if (k == "File") r.provenance.kind = DocKind::File;
  else if (k == "Confluence") r.provenance.kind = DocKind::Confluence;
  else if (k == "Notion") r.provenance.kind = DocKind::Notion;
  else if (k == "Wiki") r.provenance.kind = DocKind::Wiki;
  else return fail("unknown variant `" + k + "`");
  if (!optional_text(*prov, "url", r.provenance.url) ||
      !optional_text(*prov, "container", r.provenance.container) ||
      !optional_text(*prov, "version", r.provenance.version))
    return fail("invalid provenance field");
  r.rel_path = rel->get<std::string>();
  r.text = text->get<std::string>();
  return r;
}

// Records keep the order of their lines, and two lines with the same `rel_path` both stay.
std::vector<DocRecord> manifest_records(std::string_view text) {
  std::vector<DocRecord> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline still counts: for "a\nb" the first pass takes "a" and leaves
    // "b", the second finds no newline, takes "b" and empties `text`, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\f\v") == std::string_view::npos) continue;
    if (auto r = deserialize(line)) out.push_back(std::move(*r));
  }
  return out;
}

std::filesystem::path docs_snapshot_manifest_path(const std::filesystem::path& root) {
  return root / ".vesk" / "docs-snapshot" / "manifest.jsonl";
}

// A failed read gives an empty list, which the caller cannot tell from a manifest without valid
// lines.
std::vector<DocRecord> read_docs_snapshot(const std::filesystem::path& root) {
  auto bytes = code_domain::read_repo_file(docs_snapshot_manifest_path(root), kManifestCap, root);
  if (!bytes) return {};
  return manifest_records(*bytes);
}

}  // namespace vesk::engine::docs
