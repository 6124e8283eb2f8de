// Channel pairings of the contract field report: an AsyncAPI operation that publishes on a
// channel against every one that subscribes to it in another document.
#include "contract_fields/report.hpp"

namespace vesk::engine::contract_fields {
namespace {

RuleOutcome judge_channel_sections(const DeclaredFields& p, const DeclaredFields& c) {
  RuleOutcome out;
  for (const auto& [name, fields] : c.sections) {
    auto it = p.sections.find(name);
    if (it == p.sections.end()) {
      push_change(out, name, "", "unknown", std::nullopt, std::nullopt, "section_undeclared", false);
      continue;
    }
    json_schema_rules(out, name, {it->second, p.truncated}, {fields, c.truncated}, MESSAGE_POLICY);
  }
  return out;
}

}  // namespace

void channel_rows(SideCache& cache, std::vector<ContractFieldRow>& rows) {
  std::map<std::string, std::vector<graph::NodeId>, std::less<>> publish, subscribe;
  for (const auto& [id, d] : cache.decls) {
    if (d.is_message || !d.provenance) continue;
    const ContractProvenance& p = *d.provenance;
    if (p.method || !p.channel || !p.action) continue;
    const std::string_view channel = channel_text(*p.channel);
    if (channel.empty()) continue;
    if (*p.action == "publish") publish[std::string(channel)].push_back(id);
    else if (*p.action == "subscribe") subscribe[std::string(channel)].push_back(id);
  }
  for (const auto& [channel, publishers] : publish) {
    auto subs = subscribe.find(channel);
    if (subs == subscribe.end()) continue;
    for (graph::NodeId sid : subs->second)
      for (graph::NodeId pid : publishers) {
        ContractSide ps = side_of(cache, pid), cs = side_of(cache, sid);
        // Both ends in one document describe one service, not a producer and a consumer.
        if (ps.repo_id == cs.repo_id && ps.file == cs.file) continue;
        const FieldsRead &pf = fields_of(cache, cache.decls.at(pid)), &cf = fields_of(cache, cache.decls.at(sid));
        FieldVerdict verdict = std::unexpected(std::string_view("format_mismatch"));
        if (!pf || !cf) verdict = std::unexpected(fields_note(pf, cf));
        else if (pf->format == "asyncapi" && cf->format == "asyncapi") verdict = judge_channel_sections(*pf, *cf);
        rows.push_back(make_row("channel", channel, std::move(ps), std::move(cs), std::move(verdict)));
      }
  }
}

}  // namespace vesk::engine::contract_fields
