// What the four pairing generators of the contract field report share: the per-call side
// cache and the generators themselves, called by the report's entry in this order.
#pragma once

#include <unordered_map>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/contract_fields.hpp"

namespace vesk::engine::contract_fields {

struct SideCache {
  const answers::AnswerGraph& graph;
  const ContractDecls& decls;
  std::unordered_map<graph::NodeId, ContractSide> sides;
  // Reads by schema text: a node in several pairings, and copies of one schema, parse once.
  std::unordered_map<std::string_view, FieldsRead> reads;
};

ContractSide side_of(SideCache& cache, graph::NodeId id);
// declared_fields of the declaration, through the cache; the reference lives as long as it.
const FieldsRead& fields_of(SideCache& cache, const ContractDecl& d);
// A row from a verdict: status, note and changes by status_of, tier "derived".
ContractFieldRow make_row(std::string_view pairing, std::string key, ContractSide producer, ContractSide consumer,
                          FieldVerdict verdict);

void schema_copy_rows(SideCache& cache, std::vector<ContractFieldRow>& rows);
void topic_rows(SideCache& cache, std::vector<ContractFieldRow>& rows);
void channel_rows(SideCache& cache, std::vector<ContractFieldRow>& rows);
void route_rows(SideCache& cache, std::vector<ContractFieldRow>& rows);

}  // namespace vesk::engine::contract_fields
