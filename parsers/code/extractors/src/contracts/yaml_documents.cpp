// YAML contract documents: feature contract files, else OpenAPI, Swagger and AsyncAPI by
// their first top-level version line.
#include "contracts/yaml_model.hpp"

namespace vesk::parsers::code::extractors::contracts {

// Decides which kind of contract a YAML text is and passes it to the matching scanner and emitter.
// A path that names a feature is tried first; if no routes are read from it, the text goes on to
// version detection. The operations come from a line scan, while the separately parsed tree may be
// missing and is then passed as null. An unrecognized text returns an extraction without a kind.
ContractExtraction extract_yaml_document(std::string_view content, std::string_view path,
                                         graph::NodeId file_node, graph::RepoId repo) {
  ContractExtraction out;
  if (auto feature = feature_name_of_path(path)) {
    if (read_feature_routes(content, path, *feature, file_node, repo, out)) {
      out.kind = ContractDocKind::Feature;
      out.feature = *feature;
      return out;
    }
  }
  std::optional<ContractDocKind> kind;
  for (std::string_view line : raw_lines(content)) {
    if (!is_significant(line) || indentation(line) != 0) continue;
    auto kv = split_key_value(line);
    // A version key counts only if its value starts with a digit, so "openapi: draft" is passed
    // over and the search goes on.
    if (!kv || !is_version_value(kv->second)) continue;
    if (kv->first == "asyncapi") kind = ContractDocKind::AsyncApi;
    else if (kv->first == "openapi" || kv->first == "swagger") kind = ContractDocKind::OpenApi;
    if (kind) break;
  }
  if (!kind) return out;
  out.feature = speckit_feature_of_path(path);
  out.kind = kind;
  if (*kind == ContractDocKind::AsyncApi) {
    auto ops = scan_asyncapi_yaml(content);
    // ops.empty() has to be read before ops is moved into the emitter.
    auto tree = parse_yaml_document(content, ops.empty());
    emit_asyncapi_operations(out, std::move(ops), tree ? &*tree : nullptr, path, file_node, repo);
  } else {
    auto ops = scan_openapi_yaml(content, out.ops_left_out);
    auto tree = parse_yaml_document(content, ops.empty());
    emit_openapi_operations(out, std::move(ops), tree ? &*tree : nullptr, path, file_node, repo);
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::contracts
