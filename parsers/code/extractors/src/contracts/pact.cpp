// Pact consumer contracts: one contract node per distinct request method and path, typed from
// the example bodies. Paths are located with one cursor moving forward through the text.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// Turns the interactions of a parsed Pact document into contract nodes in two passes. The first
// filters them, finds their lines and drops repeats; the second writes a node for each kept one
// and attaches the field rows of its bodies. Bodies come from a second parse of the same text into
// a DocValue tree, and the index stored in PactInteraction ties an entry in one tree to its twin
// in the other. A node has to be pushed before its fields, because push_schema_fields works on the
// last node in out.
constexpr std::string_view kPactMethods[] = {"GET",   "PUT",    "POST",   "HEAD",
                                              "PATCH", "TRACE", "DELETE", "OPTIONS"};

// path is raw_path cut at the first '?'; index is the position in the unfiltered interactions
// array, so skipped entries do not shift it. line stays 0 when the path text was not located.
struct PactInteraction {
  std::string method, path, raw_path;
  std::optional<std::string> description;
  size_t index = 0;
  uint32_t line = 0;
};

// Gives a fragment with a leading comma, such as ,"consumer":"web", so the caller can append it to
// an open JSON object. A missing or non-string name gives an empty string and the key is left out.
std::string pact_party_fragment(const PlainValue& root, std::string_view key) {
  const PlainValue* party = get(root, key);
  const PlainValue* name = party && party->is_object() ? get(*party, "name") : nullptr;
  if (!name || !name->is_string()) return {};
  return fmt::format(",\"{}\":{}", key, vesk::json::quote(name->text));
}

// Tells a body wrapper from a plain body that merely has a "content" key:
// {"content":{"id":1},"encoded":false} gives {"id":1}, while {"content":"x","id":1} comes back
// whole because "id" is no wrapper key.
std::optional<const DocValue*> pact_body_content(const DocValue& body) {
  if (body.is_map() && get(body, "content") &&
      std::all_of(body.members.begin(), body.members.end(), [](const auto& m) {
        return m.first == "content" || m.first == "encoded" || m.first == "contentType" ||
               m.first == "contentTypeHint";
      })) {
    // An encoded value other than false or empty means the content is not a plain example, so
    // nullopt tells add_body to skip it.
    if (const DocValue* enc = get(body, "encoded"))
      if (!enc->is_scalar() || (enc->text != "false" && !enc->text.empty())) return std::nullopt;
    return get(body, "content");
  }
  return &body;
}

// Adds no message when the part has no body or the body yields no rows, as with an empty object.
void add_body(SchemaResolver& r, std::vector<MessageFields>& list, const DocValue& part,
              std::string name) {
  const DocValue* body = part.is_map() ? get(part, "body") : nullptr;
  if (!body) return;
  auto content = pact_body_content(*body);
  if (!content) return;
  std::vector<FieldRow> rows;
  r.flatten_examples({*content}, "", 0, rows);
  if (!rows.empty()) list.push_back({std::move(name), std::move(rows)});
}

}  // namespace

void list_pact_json(std::string_view text, const PlainValue& root,
                    const std::vector<size_t>& lines, ContractExtraction& out,
                    std::string_view path, graph::NodeId file, graph::RepoId repo) {
  const PlainValue* interactions = get(root, "interactions");
  if (!interactions || !interactions->is_array()) return;
  size_t cursor = find_json_key(text, 0, text.size(), "interactions").value_or(0);
  std::vector<PactInteraction> kept;
  std::set<std::pair<std::string, std::string>> seen;  // (method, path) kept already
  for (size_t i = 0; i < interactions->items.size(); ++i) {
    const PlainValue* request = get(interactions->items[i], "request");
    const PlainValue* method = request ? get(*request, "method") : nullptr;
    const PlainValue* raw = request ? get(*request, "path") : nullptr;
    if (!method || !method->is_string() || !raw || !raw->is_string()) continue;
    std::string m = method->text;
    for (char& c : m) c = vesk::text::ascii_upper(c);
    // Cutting the query makes /a?x=1 and /a?x=2 the same operation; the uncut text is still needed
    // for the search below and for raw_path.
    std::string p = raw->text.substr(0, raw->text.find('?'));
    if (p.empty() || p[0] != '/' || m.size() >= 16 ||
        std::find(std::begin(kPactMethods), std::end(kPactMethods), m) == std::end(kPactMethods))
      continue;
    std::string needle = vesk::json::quote(raw->text);
    uint32_t line = 0;
    // The search runs before the duplicate check on purpose: a repeated interaction must also use
    // up its occurrence, or the next one with the same path would get the repeat's line. A failed
    // search leaves the cursor where it was.
    if (cursor == 0 || is_char_boundary(text, cursor)) {
      size_t pos = text.find(needle, cursor);
      if (pos != std::string_view::npos) {
        line = line_of(lines, pos);
        cursor = pos + needle.size();
      }
    }
    if (kept.size() >= kMaxOperations) break;
    if (!seen.emplace(m, p).second) continue;
    PactInteraction pi{m, p, raw->text, std::nullopt, i, line};
    if (const PlainValue* d = get(interactions->items[i], "description"); d && d->is_string())
      pi.description = d->text;
    kept.push_back(std::move(pi));
  }
  if (kept.empty()) return;
  // Parsed only once something was kept. The resolver and the message walk hold pointers into this
  // tree, so it must outlive the loop; without it, nodes are still written but get no fields.
  auto tree = doc_json::read_doc_value_json(drop_bom(text));
  std::string parties = pact_party_fragment(root, "consumer") + pact_party_fragment(root, "provider");
  std::string feature = feature_json(out.feature);
  std::string module = parsers::code::path_to_module_qname(path);
  SchemaResolver r;
  r.root = tree ? &*tree : nullptr;
  const DocValue* list = tree ? get(*tree, "interactions") : nullptr;
  for (const auto& pi : kept) {
    std::string desc = pi.description ? ",\"description\":" + vesk::json::quote(*pi.description) : "";
    // The optional pieces carry their own leading commas, so the format string has none in front
    // of those placeholders.
    std::string provenance = fmt::format(
        "{{\"provenance\":\"contract\",\"source\":\"pact\"{},\"method\":{},\"path\":{},"
        "\"raw_path\":{}{}{}}}",
        feature, vesk::json::quote(pi.method), vesk::json::quote(pi.path),
        vesk::json::quote(pi.raw_path), desc, parties);
    push_contract_node(out, fmt::format("contract::{}::{}:{}", module, pi.method, pi.path),
                       fmt::format("{} {}", pi.method, pi.path), pi.description, path, pi.line,
                       std::move(provenance), file, repo);
    if (!tree) continue;
    // One resolver serves every interaction: reset comes before the bodies are walked, and
    // truncated is read after them.
    r.reset();
    std::vector<MessageFields> messages;
    if (list && list->is_list() && pi.index < list->items.size() &&
        list->items[pi.index].is_map()) {
      const DocValue& e = list->items[pi.index];
      if (const DocValue* req = get(e, "request")) add_body(r, messages, *req, "request");
      if (const DocValue* resp = get(e, "response")) {
        const DocValue* status = resp->is_map() ? get(*resp, "status") : nullptr;
        // A status of 200 names the message "response:200", and without a usable status it is
        // "response".
        std::string name = status && status->is_scalar() && !status->text.empty()
                               ? "response:" + status->text
                               : "response";
        add_body(r, messages, *resp, std::move(name));
      }
    }
    push_schema_fields(out, "pact", messages, r.truncated);
  }
}

}  // namespace vesk::parsers::code::extractors::contracts
