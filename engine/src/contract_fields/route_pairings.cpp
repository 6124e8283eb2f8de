// Route pairings of the contract field report: an OpenAPI operation against each Pact
// interaction that calls its method on a matching path, request and responses compared.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "contract_fields/report.hpp"
#include "vesk/graph/route_paths.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::contract_fields {
namespace {

struct RouteOperation {
  std::string method;  // ASCII upper case
  std::string path;    // as declared
  std::vector<std::string> path_variants;  // canonical forms, the path's first
  graph::NodeId node = 0;
};

std::vector<std::string_view> split_slashes(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '/') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// The placeholder count of a match; none when the paths do not match.
std::optional<size_t> path_match(std::string_view provider, std::string_view consumer) {
  const auto v = split_slashes(provider), p = split_slashes(consumer);
  if (v.size() != p.size()) return std::nullopt;
  size_t placeholders = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == "{}" && p[i] != "{}") {
      ++placeholders;
      continue;
    }
    if (v[i] != p[i]) return std::nullopt;
  }
  return placeholders;
}

const std::vector<DeclaredField> kNoFields;

const std::vector<DeclaredField>* section_in(const DeclaredFields& d, std::string_view name) {
  auto it = d.sections.find(std::string(name));
  return it == d.sections.end() ? nullptr : &it->second;
}

RuleOutcome judge_route_sections(const DeclaredFields& p, const DeclaredFields& c) {
  RuleOutcome out;
  const auto* preq = section_in(p, "request");
  const auto* creq = section_in(c, "request");
  if (preq)
    json_schema_rules(out, "request", {*preq, p.truncated}, {creq ? *creq : kNoFields, c.truncated}, REQUEST_POLICY);
  else if (creq)
    push_change(out, "request", "", "unknown", std::nullopt, std::nullopt, "section_undeclared", false);
  for (const auto& [name, fields] : c.sections) {
    if (!name.starts_with("response")) continue;
    const std::vector<DeclaredField>* found = section_in(p, name);
    if (!found && name.size() == 12 && name.starts_with("response:")) {
      found = section_in(p, "response:" + std::string(1, name[9]) + "XX");
      if (!found) found = section_in(p, "response:" + std::string(1, name[9]) + "xx");
    }
    if (!found) found = section_in(p, "response:default");
    if (!found) {
      push_change(out, name, "", "unknown", std::nullopt, std::nullopt, "section_undeclared", false);
      continue;
    }
    json_schema_rules(out, name, {*found, p.truncated}, {fields, c.truncated}, RESPONSE_POLICY);
  }
  return out;
}

}  // namespace

void route_rows(SideCache& cache, std::vector<ContractFieldRow>& rows) {
  std::vector<RouteOperation> providers, consumers;
  for (const auto& [id, d] : cache.decls) {
    if (d.is_message || !d.provenance) continue;
    const ContractProvenance& p = *d.provenance;
    if (!p.method || !p.path || !p.source) continue;
    RouteOperation op{vesk::text::ascii_uppered(*p.method), *p.path, {graph::nav::canonical_route_path(*p.path)}, id};
    if (*p.source == "pact") {
      consumers.push_back(std::move(op));
    } else if (*p.source == "openapi") {
      if (p.raw_path) {
        std::string raw = graph::nav::canonical_route_path(*p.raw_path);
        if (std::find(op.path_variants.begin(), op.path_variants.end(), raw) == op.path_variants.end())
          op.path_variants.push_back(std::move(raw));
      }
      providers.push_back(std::move(op));
    }
  }
  for (const RouteOperation& c : consumers) {
    std::vector<std::pair<const RouteOperation*, size_t>> candidates;
    size_t lowest = std::numeric_limits<size_t>::max();
    for (const RouteOperation& p : providers) {
      if (p.method != c.method) continue;
      std::optional<size_t> score;
      for (const std::string& v : p.path_variants)
        if (auto m = path_match(v, c.path_variants.front()); m && (!score || *m < *score)) score = m;
      if (!score) continue;
      candidates.emplace_back(&p, *score);
      lowest = std::min(lowest, *score);
    }
    for (const auto& [p, score] : candidates) {
      if (score != lowest) continue;
      ContractSide ps = side_of(cache, p->node), cs = side_of(cache, c.node);
      const FieldsRead pf = declared_fields(cache.decls.at(p->node)), cf = declared_fields(cache.decls.at(c.node));
      FieldVerdict verdict = std::unexpected(std::string_view("format_mismatch"));
      if (!pf || !cf) verdict = std::unexpected(fields_note(pf, cf));
      else if (pf->format == "openapi" && cf->format == "pact") verdict = judge_route_sections(*pf, *cf);
      rows.push_back(make_row("route", fmt::format("{} {}", p->method, p->path), std::move(ps), std::move(cs),
                              std::move(verdict)));
    }
  }
}

}  // namespace vesk::engine::contract_fields
