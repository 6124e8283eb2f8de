// API contract documents (OpenAPI 3 / Swagger 2 and AsyncAPI 2 / 3 in JSON or YAML, Pact
// consumer contracts, feature contract files) read into contract operation nodes with their
// message fields. Every entry is a pure function of its arguments, safe on any worker; no
// entry fails: a document it cannot use gives an empty record. Only local "$ref" pointers are
// followed; no other file or URL is ever opened.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::contracts {

enum class ContractDocKind : uint8_t { OpenApi = 0, AsyncApi = 1, Pact = 2, Feature = 3 };

// The result of one contract document; the caller owns it.
struct ContractExtraction {
  std::vector<graph::Node> nodes;  // in registration order
  std::vector<graph::Edge> edges;
  std::optional<std::string> feature;  // spec-kit slug ("001-auth") or feature folder
  graph::CodeNav nav;
  uint64_t ops_with_fields = 0, fields = 0, refs_resolved = 0, refs_external = 0;
  std::optional<ContractDocKind> kind;
  // OpenAPI operations of the document past the cap on operations, counted and not kept.
  uint64_t ops_left_out = 0;
};

// The kind of a JSON document by its format keys; a top-level array is never a contract.
std::optional<ContractDocKind> sniff_contract_kind(std::string_view text);

// A JSON contract document: `file_node` is the id of the document's MODULE node.
ContractExtraction extract_document(std::string_view text, std::string_view path,
                                    graph::NodeId file_node, graph::RepoId repo);

// A YAML document: a feature contract file, else an OpenAPI, Swagger or AsyncAPI document;
// the record's kind says which (none for any other YAML).
ContractExtraction extract_yaml_document(std::string_view text, std::string_view path,
                                         graph::NodeId file_node, graph::RepoId repo);

// What the document's listing left out, as the build's parse_errors name it; none when it
// kept everything: "api/openapi.yaml: 1500 OpenAPI operations past the first 2000 left out".
std::optional<std::string> contract_loss(const ContractExtraction& x, std::string_view path);

// The contract totals of one repository build, folded on the build's thread.
struct ContractStats {
  uint64_t files = 0, openapi = 0, asyncapi = 0, pact = 0, feature_yaml = 0;
  std::set<graph::NodeId> ids;
  uint64_t speckit_ops = 0;
  std::set<std::string> speckit_features, feature_yaml_features;
  uint64_t ops_with_fields = 0, fields = 0, refs_resolved = 0, refs_external = 0;

  void add(const ContractExtraction& x);
};

// The "[contract]" and "[sdd]" lines, in print order; none when nothing was found.
std::vector<std::string> contract_summary_lines(const ContractStats& s);

}  // namespace vesk::parsers::code::extractors::contracts
