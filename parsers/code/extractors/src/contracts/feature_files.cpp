// Feature contract files: features/<name>/feature.yml listing the backend routes a feature
// relies on, optionally under group headers.
#include <fmt/format.h>

#include "contracts/yaml_model.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// Reads the unindented backend_routes key of a feature file line by line and turns its routes into
// contract nodes. Routes come from an inline [..] list or from "- " items, and each keeps the
// group header it stood under. They are gathered in one list first, where repeats are dropped, and
// written out after the scan. The reader returns false only when the key is absent; a key without
// usable routes still gives true.
struct FeatureRoute {
  std::string method, path;
  std::optional<std::string> group;
  uint32_t line = 0;
};

// Takes the first two words as method and path and ignores the rest: "get /users?page=1" becomes
// GET /users. Items with fewer words, an unknown method or a path without a leading slash are
// dropped.
void push_feature_route(std::vector<FeatureRoute>& list, std::string_view item,
                        const std::optional<std::string>& group, uint32_t line) {
  static constexpr std::string_view kMethods[] = {"get",   "put",   "post",   "head",
                                                  "patch", "trace", "delete", "options"};
  // The comment and outer spaces go first, so that the quotes are the outermost characters when
  // they are removed.
  std::string_view t = unquote(vesk::text::trim(strip_inline_comment(item)));
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < t.size() && words.size() < 2) {
    while (i < t.size() && vesk::text::is_ascii_space(t[i])) ++i;
    size_t start = i;
    while (i < t.size() && !vesk::text::is_ascii_space(t[i])) ++i;
    if (i > start) words.push_back(t.substr(start, i - start));
  }
  if (words.size() < 2) return;
  bool known = false;
  for (auto m : kMethods) known = known || vesk::text::iequals(words[0], m);
  if (!known) return;
  std::string_view p = words[1].substr(0, words[1].find('?'));
  if (p.empty() || p[0] != '/') return;
  std::string method(words[0]);
  for (char& c : method) c = vesk::text::ascii_upper(c);
  if (list.size() >= kMaxOperations) return;
  // The first mention wins with its group and line; the same route under a later group adds
  // nothing.
  for (const auto& r : list)
    if (r.method == method && r.path == p) return;
  list.push_back({std::move(method), std::string(p), group, line});
}

void push_flow_routes(std::vector<FeatureRoute>& list, std::string_view line,
                      const std::optional<std::string>& group, uint32_t row) {
  std::string_view v = value_after_colon(line);
  // Only a list closed on the same line is read. The length test keeps a lone "[" from passing and
  // makes front and back valid on an empty value.
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return;
  for (const auto& item : flow_list_items(v.substr(1, v.size() - 2)))
    push_feature_route(list, item, group, row);
}

uint32_t row_of(size_t i) { return i > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(i); }

}  // namespace

std::optional<std::string> feature_name_of_path(std::string_view path) {
  auto seg = path_segments(path);
  if (seg.size() < 3) return std::nullopt;
  size_t n = seg.size();
  // Only the last three segments count, so app/features/login/feature.yml gives "login" at any
  // depth.
  if ((seg[n - 1] != "feature.yml" && seg[n - 1] != "feature.yaml") || seg[n - 2].empty() ||
      seg[n - 3] != "features")
    return std::nullopt;
  return std::string(seg[n - 2]);
}

bool read_feature_routes(std::string_view content, std::string_view path,
                         const std::string& feature, graph::NodeId file, graph::RepoId repo,
                         ContractExtraction& out) {
  auto lines = raw_lines(content);
  std::optional<size_t> head;
  for (size_t i = 0; i < lines.size() && !head; ++i) {
    if (!is_significant(lines[i]) || indentation(lines[i]) != 0) continue;
    std::string_view t = vesk::text::trim(lines[i]);
    size_t colon = t.find(':');
    if (colon != std::string_view::npos && trim_unquote(t.substr(0, colon)) == "backend_routes")
      head = i;
  }
  if (!head) return false;
  std::vector<FeatureRoute> routes;
  // Covers routes written inline on the key's own line, which belong to no group.
  push_flow_routes(routes, lines[*head], std::nullopt, row_of(*head));
  std::optional<size_t> base;
  std::optional<std::string> group;
  size_t group_ind = 0;
  for (size_t i = *head + 1; i < lines.size(); ++i) {
    if (!is_significant(lines[i])) continue;
    size_t N = indentation(lines[i]);
    std::string_view t = vesk::text::trim(lines[i]);
    auto item = list_item_text(t);
    // YAML lets list items stand at the indentation of their key, so an unindented item still
    // belongs to the block; another unindented line starts the next key.
    if (N == 0 && !item) break;
    // The first significant line below the key sets the indentation at which group headers are
    // recognised.
    if (!base) base = N;
    if (item) {
      // An item shallower than its header has left the group. With "auth:" at indentation 2, items
      // at 2 or 4 stay in it and an item at 0 does not.
      if (group && N < group_ind) group.reset();
      push_feature_route(routes, *item, group, row_of(i));
    } else if (N != *base) {
      if (group && N < group_ind) group.reset();
    } else {
      // A line at the base level ends the previous group even if it has no colon, in which case
      // the items after it are ungrouped.
      group.reset();
      size_t colon = t.find(':');
      if (colon != std::string_view::npos) {
        group = std::string(trim_unquote(t.substr(0, colon)));
        group_ind = *base;
        // A header may carry its routes inline, as in "auth: [GET /me]".
        push_flow_routes(routes, lines[i], group, row_of(i));
      }
    }
  }
  std::string module = parsers::code::path_to_module_qname(path);
  std::string feature_fragment = feature_json(feature);
  for (const auto& r : routes) {
    std::string group_fragment = r.group ? ",\"group\":" + vesk::json::quote(*r.group) : "";
    // Doubled braces are literal braces to fmt. No base path is joined here, so path and raw_path
    // are equal.
    std::string provenance = fmt::format(
        "{{\"provenance\":\"contract\",\"source\":\"feature_yaml\"{}{},\"method\":{},\"path\":{},"
        "\"raw_path\":{}}}",
        feature_fragment, group_fragment, vesk::json::quote(r.method), vesk::json::quote(r.path),
        vesk::json::quote(r.path));
    push_contract_node(out, fmt::format("contract::{}::{}:{}", module, r.method, r.path),
                       fmt::format("{} {}", r.method, r.path), std::nullopt, path, r.line,
                       std::move(provenance), file, repo);
  }
  return true;
}

}  // namespace vesk::parsers::code::extractors::contracts
