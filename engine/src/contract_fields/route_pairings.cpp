// Route pairings of the contract field report: an OpenAPI operation against each Pact
// interaction that calls its method on a matching path, request and responses compared.
#include <algorithm>
#include <limits>
#include <unordered_map>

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

// The provider path variants as a trie of their segments under each method, so an
// interaction walks only the variants that can match it instead of every operation.
// A variant's segment "{}" matches any consumer segment but "{}" and counts one placeholder;
// every other segment matches only itself.
class RouteTrie {
 public:
  void add(std::string_view method, std::string_view variant, uint32_t provider) {
    auto [root, fresh] = roots_.try_emplace(method, uint32_t(nodes_.size()));
    if (fresh) nodes_.emplace_back();
    uint32_t at = root->second;
    for (std::string_view seg : split_slashes(variant)) {
      auto [next, added] = nodes_[at].next.try_emplace(seg, uint32_t(nodes_.size()));
      at = next->second;
      if (added) nodes_.emplace_back();
    }
    nodes_[at].ends.push_back(provider);
  }

  // (provider, placeholder count) of every matching variant, in no particular order.
  std::vector<std::pair<uint32_t, size_t>> matches(std::string_view method, std::string_view path) const {
    std::vector<std::pair<uint32_t, size_t>> out;
    auto root = roots_.find(method);
    if (root == roots_.end()) return out;
    const std::vector<std::string_view> segs = split_slashes(path);
    struct State {
      uint32_t node;
      size_t depth, placeholders;
    };
    std::vector<State> stack{{root->second, 0, 0}};
    while (!stack.empty()) {
      const State s = stack.back();
      stack.pop_back();
      const Node& n = nodes_[s.node];
      if (s.depth == segs.size()) {
        for (uint32_t p : n.ends) out.emplace_back(p, s.placeholders);
        continue;
      }
      const std::string_view seg = segs[s.depth];
      if (auto it = n.next.find(seg); it != n.next.end()) stack.push_back({it->second, s.depth + 1, s.placeholders});
      if (seg != "{}")
        if (auto it = n.next.find("{}"); it != n.next.end())
          stack.push_back({it->second, s.depth + 1, s.placeholders + 1});
    }
    return out;
  }

 private:
  struct Node {
    std::unordered_map<std::string_view, uint32_t> next;
    std::vector<uint32_t> ends;
  };
  std::unordered_map<std::string_view, uint32_t> roots_;
  std::vector<Node> nodes_;
};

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
  // Built once the list is complete: the trie holds views into the operations' texts.
  RouteTrie trie;
  for (uint32_t i = 0; i < providers.size(); ++i)
    for (const std::string& v : providers[i].path_variants) trie.add(providers[i].method, v, i);
  for (const RouteOperation& c : consumers) {
    // A provider's score is its best variant's; the lowest score wins, ties in list order.
    std::vector<std::pair<uint32_t, size_t>> found = trie.matches(c.method, c.path_variants.front());
    std::sort(found.begin(), found.end());
    std::vector<std::pair<const RouteOperation*, size_t>> candidates;
    size_t lowest = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < found.size(); ++i) {
      if (i > 0 && found[i].first == found[i - 1].first) continue;
      candidates.emplace_back(&providers[found[i].first], found[i].second);
      lowest = std::min(lowest, found[i].second);
    }
    for (const auto& [p, score] : candidates) {
      if (score != lowest) continue;
      ContractSide ps = side_of(cache, p->node), cs = side_of(cache, c.node);
      const FieldsRead &pf = fields_of(cache, cache.decls.at(p->node)), &cf = fields_of(cache, cache.decls.at(c.node));
      FieldVerdict verdict = std::unexpected(std::string_view("format_mismatch"));
      if (!pf || !cf) verdict = std::unexpected(fields_note(pf, cf));
      else if (pf->format == "openapi" && cf->format == "pact") verdict = judge_route_sections(*pf, *cf);
      rows.push_back(make_row("route", fmt::format("{} {}", p->method, p->path), std::move(ps), std::move(cs),
                              std::move(verdict)));
    }
  }
}

}  // namespace vesk::engine::contract_fields
