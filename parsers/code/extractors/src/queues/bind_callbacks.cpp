// Queue callback binding: a HANDLED_BY edge from the consumer to a method of the enclosing
// class when the file's own record holds it, else an unresolved reference for the binding
// passes. Nothing is added twice, so a graft-time rerun over the same file stays idempotent.
#include <algorithm>
#include <set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::queues {
namespace {

std::vector<std::string_view> split_any(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

bool is_imported_name(const graph::FileParse& file, std::string_view recv) {
  for (const auto& imp : file.imports) {
    if (const auto* s = std::get_if<graph::ImportSymbol>(&imp.target)) {
      if ((s->alias ? *s->alias : s->name) == recv) return true;
      continue;
    }
    const auto& m = std::get<graph::ImportModule>(imp.target);
    if (m.alias) {
      if (*m.alias == recv) return true;
      continue;
    }
    for (auto piece : split_any(m.path, "/:.\\\"'"))
      if (!piece.empty()) {
        if (piece == recv) return true;
        break;
      }
    auto pieces = split_any(m.path, "/:\\");
    std::string_view last = pieces.back();
    if (last.substr(0, last.find('.')) == recv) return true;
  }
  return false;
}

}  // namespace

std::optional<graph::NodeId> find_class_method(const graph::CodeNav& nav,
                                               const marker_swap::SpanTable& spans,
                                               uint32_t line, std::string_view member) {
  auto fn = marker_swap::enclosing_span(spans, line);
  if (!fn) return std::nullopt;
  graph::NodeId at = *fn;
  std::optional<graph::NodeId> owner;
  for (int hop = 0; hop < 8 && !owner; ++hop) {
    auto parent = graph::parent_of(nav, at);
    if (!parent) return std::nullopt;
    auto k = graph::kind_of(nav, *parent);
    if (k && (*k == graph::NodeKind::CLASS || *k == graph::NodeKind::STRUCT)) owner = *parent;
    at = *parent;
  }
  if (!owner) return std::nullopt;
  auto kids = nav.children.find(*owner);
  if (kids == nav.children.end()) return std::nullopt;
  for (auto id : kids->second) {
    auto k = graph::kind_of(nav, id);
    const std::string* name = graph::name_of(nav, id);
    if (k == graph::NodeKind::METHOD && name && *name == member) return id;
  }
  return std::nullopt;
}

CallbackCounts extract_callbacks(graph::FileParse& file, graph::NodeId module,
                                 std::span<const HandlerLink> links) {
  CallbackCounts counts;
  if (links.empty()) return counts;
  auto spans = marker_swap::function_spans(file.nodes, file.nav);
  std::optional<std::string> path;
  for (const auto& n : file.nodes)
    if (n.id == module) {
      if (auto p = graph::node_position(n.cells)) path = p->file;
      break;
    }
  std::set<std::pair<graph::NodeId, graph::NodeId>> handled;
  for (const auto& e : file.edges)
    if (e.category == graph::EdgeCategory::HANDLED_BY) handled.emplace(e.from, e.to);
  std::set<graph::NodeId> sites;

  auto reference = [&](const HandlerLink& l, graph::CallQualifier q) {
    bool present = std::any_of(file.unresolved.begin(), file.unresolved.end(),
                               [&](const graph::UnresolvedRef& r) {
                                 return r.from == l.site &&
                                        r.category == graph::EdgeCategory::HANDLED_BY &&
                                        r.qualifier == q;
                               });
    if (!present)
      file.unresolved.push_back(
          {l.site, module, std::move(q), graph::EdgeCategory::HANDLED_BY, l.line});
    ++counts.refs;
    if (l.via_lambda) ++counts.inline_;
  };
  auto edge = [&](const HandlerLink& l, graph::NodeId method, std::string_view rule) {
    if (handled.emplace(l.site, method).second) {
      code_domain::Evidence ev{"extractor:queue_callbacks", std::string(rule), path, l.line,
                               code_domain::EvidenceBasis::site};
      file.edges.push_back(graph::Edge{l.site, method, graph::EdgeCategory::HANDLED_BY,
                                       graph::Confidence::Medium, {code_domain::to_cell(ev)}});
    }
    ++counts.direct;
    if (l.via_lambda) ++counts.inline_;
  };
  for (const auto& l : links) {
    sites.insert(l.site);
    if (const auto* b = std::get_if<BareName>(&l.callback)) {
      reference(l, graph::QBare{b->name});
    } else if (const auto* s = std::get_if<SelfMember>(&l.callback)) {
      if (auto m = find_class_method(file.nav, spans, l.line, s->member)) edge(l, *m, "self");
      else ++counts.unbound;
    } else {
      const auto& m = std::get<Member>(l.callback);
      if (is_imported_name(file, m.receiver)) {
        reference(l, graph::QAttribute{m.receiver, m.member});
      } else if (auto id = find_class_method(file.nav, spans, l.line, m.member)) {
        edge(l, *id, "method_value");
      } else {
        reference(l, graph::QAttribute{m.receiver, m.member});
      }
    }
  }
  counts.consumers = sites.size();
  return counts;
}

}  // namespace vesk::parsers::code::extractors::queues
