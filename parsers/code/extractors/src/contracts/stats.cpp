// The contract totals of a repository build and their summary lines.
#include <fmt/format.h>

#include "contract_model.hpp"
#include "vesk/parsers/code/extractors/contracts.hpp"

namespace vesk::parsers::code::extractors::contracts {

// Sums contract extractions into totals for the whole build and prints them. ContractStats::add
// takes in one extraction at a time, and contract_summary_lines reads the finished totals, so it
// belongs after the last add. Node ids are gathered next to the plain counts, and the difference
// between the two shows how many operations share an id.
std::optional<std::string> contract_loss(const ContractExtraction& x, std::string_view path) {
  if (x.ops_left_out == 0) return std::nullopt;
  return fmt::format("{}: {} OpenAPI operations past the first {} left out", path, x.ops_left_out,
                     kMaxOperations);
}

// An extraction without nodes or without a kind changes nothing, so it is not counted in files
// either.
void ContractStats::add(const ContractExtraction& x) {
  uint64_t n = x.nodes.size();
  if (n == 0 || !x.kind) return;
  switch (*x.kind) {
    case ContractDocKind::OpenApi: openapi += n; break;
    case ContractDocKind::AsyncApi: asyncapi += n; break;
    case ContractDocKind::Pact: pact += n; break;
    case ContractDocKind::Feature: feature_yaml += n; break;
  }
  for (const auto& node : x.nodes) ids.insert(node.id);
  // Feature contract files and other contracts that belong to a feature are counted apart; the
  // sets count a feature once however many files it has.
  if (x.feature) {
    if (*x.kind == ContractDocKind::Feature) {
      feature_yaml_features.insert(*x.feature);
    } else {
      speckit_ops += n;
      speckit_features.insert(*x.feature);
    }
  }
  files += 1;
  ops_with_fields += x.ops_with_fields;
  fields += x.fields;
  refs_resolved += x.refs_resolved;
  refs_external += x.refs_external;
}

std::vector<std::string> contract_summary_lines(const ContractStats& s) {
  std::vector<std::string> out;
  uint64_t ops = s.openapi + s.asyncapi + s.pact + s.feature_yaml;
  // With 10 operations and 8 distinct ids, collided is 2. The comparison guards the unsigned
  // subtraction against wrapping.
  if (ops != 0)
    out.push_back(fmt::format(
        "[contract] files={} ops={} (openapi={} asyncapi={} pact={} feature_yaml={}) collided={}",
        s.files, ops, s.openapi, s.asyncapi, s.pact, s.feature_yaml,
        ops > s.ids.size() ? ops - s.ids.size() : 0));
  struct Row {
    std::string_view framework;
    uint64_t features, ops;
  };
  const Row rows[] = {{"feature_yaml", s.feature_yaml_features.size(), s.feature_yaml},
                      {"speckit", s.speckit_features.size(), s.speckit_ops}};
  // A framework without operations gets no line.
  for (const auto& r : rows)
    if (r.ops != 0)
      out.push_back(fmt::format("[sdd] framework={} features={} ops={}", r.framework, r.features,
                                r.ops));
  if (s.ops_with_fields != 0)
    out.push_back(fmt::format(
        "[contract] fields ops_with_fields={} fields={} refs_resolved={} refs_external={}",
        s.ops_with_fields, s.fields, s.refs_resolved, s.refs_external));
  return out;
}

}  // namespace vesk::parsers::code::extractors::contracts
