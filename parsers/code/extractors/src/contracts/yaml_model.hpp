// The line primitives every YAML contract reader uses, the lenient document tree and the
// operation scans. No YAML library: contract files are read as lines, so anchors, aliases,
// block scalars and merge keys degrade the way these readers say.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/contract_model.hpp"

namespace vesk::parsers::code::extractors::contracts {

// Raw lines: cut at '\n' ("\r\n" removed together); a non-empty text after the last '\n' is a
// last line.
std::vector<std::string_view> raw_lines(std::string_view content);
size_t indentation(std::string_view line);
bool is_significant(std::string_view line);

std::string_view unquote(std::string_view s);
std::string_view trim_unquote(std::string_view s);
std::string_view strip_inline_comment(std::string_view s);
std::optional<std::pair<std::string_view, std::string_view>> split_key_value(std::string_view line);
std::string_view value_after_colon(std::string_view line);
bool is_version_value(std::string_view value);
std::optional<std::string_view> list_item_text(std::string_view trimmed);
std::optional<size_t> find_top_level_key(const std::vector<std::string_view>& lines,
                                         std::string_view key);
std::optional<std::string_view> flow_ref_target(std::string_view value);
std::vector<std::string> flow_list_items(std::string_view inner);

std::optional<DocValue> parse_yaml_document(std::string_view content, bool skip);
DocValue yaml_plain_scalar(std::string_view text);
std::optional<DocValue> yaml_inline(std::string_view text);

// The first kMaxOperations operations; `left_out` counts the ones after them.
std::vector<OpenApiOperation> scan_openapi_yaml(std::string_view content, uint64_t& left_out);
std::vector<AsyncApiOperation> scan_asyncapi_yaml(std::string_view content);

// Feature contract files: features/<name>/feature.yml with a top-level backend_routes.
std::optional<std::string> feature_name_of_path(std::string_view path);
// Fills `out` and returns true when the file holds its backend_routes line.
bool read_feature_routes(std::string_view content, std::string_view path,
                         const std::string& feature, graph::NodeId file, graph::RepoId repo,
                         ContractExtraction& out);

}  // namespace vesk::parsers::code::extractors::contracts
