// Specification status: the API operations the project declares (OpenAPI documents and
// feature files) against the server routes that implement them, as the contract-link pass
// paired them at build time. Reads the graph only; never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/code_domain/services.hpp"
#include "vesk/engine/answers.hpp"

namespace vesk::engine::spec_status {

struct FeatureCounts {
  uint64_t declared = 0, implemented = 0, declared_missing = 0;
  bool operator==(const FeatureCounts&) const = default;
};

struct SpecRow {
  std::optional<std::string> feature, source;
  std::string method, path, status;
  std::optional<std::string> confidence, pairing;
  std::optional<answers::LocatedNode> route, handler, decl;
  bool operator==(const SpecRow&) const = default;
};

struct SpecStatus {
  std::vector<SpecRow> rows;
  std::map<std::string, FeatureCounts> by_feature;
  std::vector<std::string> governed_services;
  uint64_t ungoverned_routes = 0;
};

// "api/orders.yaml" -> "orders"; ".env" stays whole; none without a file name.
std::optional<std::string> feature_from_file(std::string_view file);
// Prints the "[sdd] spec_status ..." line.
SpecStatus spec_status(const answers::AnswerGraph& a, const code_domain::RepoLabels& labels,
                       const std::optional<std::string>& feature);
std::string summary_text(const SpecStatus& s);
std::string spec_status_json(const SpecStatus& s);

}  // namespace vesk::engine::spec_status
