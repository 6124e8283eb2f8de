// Documentation links: the inline code spans of every documentation section matched
// against the code symbols of all repositories, each match a graded DOCUMENTS cross edge.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "log.hpp"
#include "passes/pass_bodies.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/script_files.hpp"
#include "vesk/graph/build/copies.hpp"
#include "vesk/graph/content_order.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::passes::body {
namespace {

using graph::NodeId;
using graph::NodeKind;
constexpr size_t DOC_LINK_CAP = 25;

constexpr NodeKind DOC_LINK_TARGET_KINDS[] = {
    NodeKind::CLASS,     NodeKind::FUNCTION, NodeKind::METHOD,      NodeKind::INTERFACE,
    NodeKind::STRUCT,    NodeKind::ENUM,     NodeKind::COMPONENT,   NodeKind::SERVICE,
    NodeKind::DATA_ENTITY, NodeKind::STATE_VAR};

bool is_identifier(std::string_view s) {
  if (s.size() < 3) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// A candidate node with the repository graph that holds it.
struct Candidate {
  const graph::CodeNav* nav = nullptr;
  const graph::Node* node = nullptr;
};

struct Entry {
  NodeId id = 0;
  Candidate first;  // first in content order, the one an ambiguous name links to
  uint64_t count = 0;
};
using Index = std::unordered_map<std::string, Entry>;

// A script in a module form (.mjs, .cjs, .mts, .cts: an example, a config, a build script)
// is less often what a page documents than its namesake in the usual forms of the library.
bool in_module_form(const graph::ContentKey& k) {
  const size_t dot = k.file.rfind('.');
  if (dot == std::string::npos || k.file.find('/', dot) != std::string::npos) return false;
  return code_domain::is_module_form_extension(std::string_view(k.file).substr(dot + 1));
}

// An entry keeps the candidate in the usual forms first, then first in content order, so the
// visiting order is free, two checkouts of one commit link the same node whatever their ids,
// and a namesake read in a module form never takes a link from the file it had.
void update(Index& index, std::string key, Candidate c) {
  auto [it, fresh] = index.try_emplace(std::move(key), Entry{c.node->id, c, 1});
  if (fresh) return;
  Entry& e = it->second;
  e.count += 1;
  const graph::Node& kept = *e.first.node;
  const graph::ContentKey ck = graph::content_key(*c.nav, *c.node), ek = graph::content_key(*e.first.nav, kept);
  const bool cm = in_module_form(ck), em = in_module_form(ek);
  if (cm != em ? em : graph::content_order(ck, c.node->id, ek, kept.id) < 0) {
    e.first = c;
    e.id = c.node->id;
  }
}

// (parent, name) of the last two "::" segments, when both are identifiers.
std::optional<std::string> qualified_key(std::string_view q) {
  size_t cut = q.rfind("::");
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view name = q.substr(cut + 2), rest = q.substr(0, cut);
  size_t pcut = rest.rfind("::");
  std::string_view parent = pcut == std::string_view::npos ? rest : rest.substr(pcut + 2);
  if (!is_identifier(parent) || !is_identifier(name)) return std::nullopt;
  return fmt::format("{}::{}", parent, name);
}

std::string_view strip_calls(std::string_view s) {
  s = text::trim(s);
  while (s.ends_with("()")) s.remove_suffix(2);
  return s;
}

struct Match {
  NodeId id = 0;
  graph::Confidence confidence{};
  std::string_view rule;
};

std::optional<Match> match_piece(std::string_view piece, const Index& qualified, const Index& short_names) {
  std::string_view stripped = strip_calls(piece);
  std::string dotted(stripped);
  for (size_t at; (at = dotted.find('.')) != std::string::npos;) dotted.replace(at, 1, "::");
  if (dotted.find("::") != std::string::npos)
    if (auto key = qualified_key(dotted))
      if (auto it = qualified.find(*key); it != qualified.end())
        return Match{it->second.id,
                     it->second.count == 1 ? graph::Confidence::Strong : graph::Confidence::Medium,
                     "qualified"};
  size_t cut = stripped.find_last_of(".:");
  std::string_view last = cut == std::string_view::npos ? stripped : stripped.substr(cut + 1);
  if (!is_identifier(last)) return std::nullopt;
  auto it = short_names.find(std::string(last));
  if (it == short_names.end()) return std::nullopt;
  if (it->second.count == 1) return Match{it->second.id, graph::Confidence::Medium, "unique"};
  return Match{it->second.id, graph::Confidence::Weak, "ambiguous"};
}

}  // namespace

void link_doc_sections(graph::Graph& g, const PassContext& ctx) {
  std::optional<graph::resolvers::KindIndex> own_kinds;
  const graph::resolvers::KindIndex& kinds =
      graph::resolvers::current_kind_index(g.repos, ctx.kinds, own_kinds);
  // Without a section nothing links and nothing is printed: skip the indexes.
  bool any_section = false;
  for (size_t ri = 0; ri < g.repos.size(); ++ri)
    any_section = any_section || !graph::resolvers::nodes_of_kind(kinds, ri, NodeKind::DOC_SECTION).empty();
  if (!any_section) return;
  Index short_names, qualified;
  // A member defined in several files is one declaration: a section naming it documents
  // every definition, and its copies make the name no more ambiguous.
  std::unordered_map<NodeId, std::vector<NodeId>> copies_of;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const graph::RepoGraph& r = g.repos[ri];
    for (NodeKind kind : DOC_LINK_TARGET_KINDS)
      for (uint32_t at : graph::resolvers::nodes_of_kind(kinds, ri, kind)) {
        const graph::Node& n = r.nodes[at];
        const std::string* name = graph::name_of(r.nav, n.id);
        if (!name) continue;
        if (const std::string* q = graph::qname_of(r.nav, n.id))
          if (auto base = graph::copies::copy_base(*q, n)) {
            copies_of[graph::node_id(r.repo, kind, *base)].push_back(n.id);
            continue;
          }
        update(short_names, *name, {&r.nav, &n});
        if (const std::string* q = graph::qname_of(r.nav, n.id))
          if (auto key = qualified_key(*q)) update(qualified, std::move(*key), {&r.nav, &n});
      }
  }
  if (short_names.empty()) return;
  std::vector<graph::Edge> edges;
  uint64_t sections = 0, strong = 0, medium = 0, weak = 0, capped = 0;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const graph::RepoGraph& r = g.repos[ri];
    if (r.nav.kinds.empty()) continue;
    for (uint32_t at : graph::resolvers::nodes_of_kind(kinds, ri, NodeKind::DOC_SECTION)) {
      const graph::Node& n = r.nodes[at];
      ++sections;
      const graph::Cell* code = nullptr;
      for (const graph::Cell& c : n.cells)
        if (c.kind == graph::CellType::CODE && c.payload.kind == graph::PayloadKind::Text) {
          code = &c;
          break;
        }
      if (!code) continue;
      std::unordered_set<NodeId> targets;
      std::string_view rest = code->payload.data;
      size_t piece_no = 0;
      while (true) {
        size_t tick = rest.find('`');
        std::string_view piece = rest.substr(0, tick);
        if (piece_no % 2 == 1 && piece.find('\n') == std::string_view::npos)
          if (auto m = match_piece(piece, qualified, short_names); m && targets.insert(m->id).second) {
            (m->confidence == graph::Confidence::Strong ? strong
             : m->confidence == graph::Confidence::Medium ? medium
                                                          : weak) += 1;
            auto link = [&](NodeId to) {
              graph::Edge e{n.id, to, graph::EdgeCategory::DOCUMENTS, m->confidence, {}};
              code_domain::Evidence ev;
              ev.emitter = "pass:doclink";
              ev.rule = std::string(m->rule);
              e.cells.push_back(code_domain::to_cell(ev));
              edges.push_back(std::move(e));
            };
            link(m->id);
            if (auto c = copies_of.find(m->id); c != copies_of.end())
              for (NodeId copy : c->second) link(copy);
            if (targets.size() == DOC_LINK_CAP) {
              ++capped;
              break;
            }
          }
        if (tick == std::string_view::npos) break;
        rest.remove_prefix(tick + 1);
        ++piece_no;
      }
    }
  }
  uint64_t made = edges.size();
  g.cross_edges.insert(g.cross_edges.end(), std::make_move_iterator(edges.begin()),
                       std::make_move_iterator(edges.end()));
  if (sections > 0)
    log_line(fmt::format(
        "[doclink] {} DOCUMENTS edges (strong={} qualified, medium={} unique, weak={} ambiguous) "
        "over {} doc sections",
        made, strong, medium, weak, sections));
  if (capped > 0) log_line(fmt::format("[doclink] {} sections reached the {}-link cap", capped, DOC_LINK_CAP));
}

}  // namespace vesk::engine::passes::body
