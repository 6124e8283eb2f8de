// Contract document detection by format keys in the head and tail windows, key location in
// the text, the newline index and the JSON entry.
#include <algorithm>

#include "contracts/contract_model.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// Recognises JSON contract documents by their format keys, reads them, and hands the tree to the
// listing for the kind found. The check runs on the raw text before any parsing, so other JSON
// costs only a few searches. Format keys are sought in the first and last 8192 bytes, while the
// key that holds the operations may stand anywhere. Offsets and the newline index both refer to
// the full text with its byte order mark, so a listing can turn a key's offset into a line.
constexpr size_t kWindow = 8192;

// True at the end of the text or on a byte that is not a UTF-8 continuation byte (10xxxxxx), so a
// cut here never splits a character.
bool is_boundary(std::string_view t, size_t i) {
  return i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
}

std::string_view head_of(std::string_view t) {
  size_t end = std::min(t.size(), kWindow);
  while (end > 0 && !is_boundary(t, end)) --end;
  return t.substr(0, end);
}

// Empty for texts of up to 16384 bytes, so the two windows never overlap. At 20000 bytes the tail
// starts at offset 11808, or slightly earlier to keep a character whole.
std::string_view tail_of(std::string_view t) {
  if (t.size() <= 2 * kWindow) return {};
  size_t start = t.size() - kWindow;
  while (start > 0 && !is_boundary(t, start)) --start;
  return t.substr(start);
}

bool present(std::string_view head, std::string_view tail, std::string_view quoted) {
  return has_json_key(head, quoted) || has_json_key(tail, quoted);
}

// At least three digits, a hyphen, then a lower-case letter or digit, followed by more of these or
// hyphens: "001-login" passes, "12-login", "001-" and "001--x" do not.
bool is_slug(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i < 3 || i + 1 >= s.size() || s[i] != '-') return false;
  auto low = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!low(s[i + 1])) return false;
  for (size_t k = i + 2; k < s.size(); ++k)
    if (!low(s[k]) && s[k] != '-') return false;
  return true;
}

}  // namespace

size_t skip_white_space(std::string_view t, size_t i) {
  while (i < t.size()) {
    size_t j = i;
    int32_t cp = vesk::text::next_char(t, j);
    // The index moves only after a character proves to be white space, so the result points at the
    // first other character, or at one that could not be decoded.
    if (cp < 0 || !vesk::text::is_white_space(static_cast<uint32_t>(cp))) break;
    i = j;
  }
  return i;
}

std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> seg;
  size_t start = 0;
  // The loop runs one step past the last character to push the final segment. Empty segments are
  // kept: "/a//b" gives "", "a", "", "b". The views point into the caller's path.
  for (size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      seg.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  return seg;
}

std::string_view drop_bom(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

std::optional<size_t> has_json_key(std::string_view text, std::string_view quoted_key) {
  // An empty needle matches everywhere without advancing the position, so the loop below would not
  // end.
  if (quoted_key.empty()) return std::nullopt;
  size_t pos = 0;
  while ((pos = text.find(quoted_key, pos)) != std::string_view::npos) {
    size_t after = skip_white_space(text, pos + quoted_key.size());
    // The colon tells a key from a string value with the same text; white space may stand between
    // them.
    if (after < text.size() && text[after] == ':') return pos;
    pos += quoted_key.size();
  }
  return std::nullopt;
}

std::optional<size_t> find_json_key(std::string_view text, size_t from, size_t to,
                                    std::string_view key) {
  std::string needle = vesk::json::quote(key);
  size_t end = std::min(to, text.size());
  size_t start = std::min(from, end);
  if (!is_boundary(text, start) || !is_boundary(text, end)) return std::nullopt;
  auto at = has_json_key(text.substr(start, end - start), needle);
  if (!at) return std::nullopt;
  // The search ran on a slice, so its start is added to give an offset into the whole text.
  return start + *at;
}

std::optional<ContractDocKind> sniff_contract_kind(std::string_view text) {
  std::string_view bom_free = drop_bom(text);
  std::string_view body = bom_free.substr(skip_white_space(bom_free, 0));
  if (body.empty() || body[0] != '{') return std::nullopt;
  std::string_view head = head_of(text), tail = tail_of(text);
  if (present(head, tail, "\"openapi\"") || present(head, tail, "\"swagger\"")) {
    if (has_json_key(text, "\"paths\"")) return ContractDocKind::OpenApi;
    // A document with an OpenAPI key but no "paths" stops here and is not tried as another kind.
    return std::nullopt;
  }
  if (present(head, tail, "\"asyncapi\"")) {
    if (has_json_key(text, "\"channels\"")) return ContractDocKind::AsyncApi;
    return std::nullopt;
  }
  if (present(head, tail, "\"interactions\"") && present(head, tail, "\"consumer\"") &&
      present(head, tail, "\"provider\""))
    return ContractDocKind::Pact;
  return std::nullopt;
}

std::optional<std::string> speckit_feature_of_path(std::string_view path) {
  auto seg = path_segments(path);
  if (seg.size() < 4) return std::nullopt;
  // The window's third segment may be at most the next-to-last one.
  for (size_t i = 0; i + 3 < seg.size(); ++i)
    if (seg[i] == "specs" && seg[i + 2] == "contracts" && is_slug(seg[i + 1]))
      return std::string(seg[i + 1]);
  return std::nullopt;
}

std::vector<size_t> newline_index(std::string_view text) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') out.push_back(i);
  return out;
}

uint32_t line_of(const std::vector<size_t>& index, size_t offset) {
  size_t n = static_cast<size_t>(std::lower_bound(index.begin(), index.end(), offset) - index.begin());
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

ContractExtraction extract_document(std::string_view text, std::string_view path,
                                    graph::NodeId file_node, graph::RepoId repo) {
  ContractExtraction out;
  auto kind = sniff_contract_kind(text);
  if (!kind) return out;
  auto root = doc_json::read_plain(drop_bom(text));
  if (!root || !root->is_object()) return out;
  auto lines = newline_index(text);
  // Set before the listings run, because the OpenAPI emitter reads the feature from the result.
  out.feature = speckit_feature_of_path(path);
  out.kind = kind;
  switch (*kind) {
    case ContractDocKind::OpenApi: list_openapi_json(text, *root, lines, out, path, file_node, repo); break;
    case ContractDocKind::AsyncApi: list_asyncapi_json(text, *root, lines, out, path, file_node, repo); break;
    case ContractDocKind::Pact: list_pact_json(text, *root, lines, out, path, file_node, repo); break;
    case ContractDocKind::Feature: break;
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::contracts
