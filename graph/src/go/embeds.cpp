// Embedded types: INHERITS_FROM references of structs and interfaces bound to the types of
// the same package or of an imported one, the promoted member tables a struct gets from
// what it embeds (level by level, own and shallower names shadowing deeper ones), and the
// INHERITS_FROM edges.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "go/pass.hpp"

namespace vesk::graph::go_packages {
namespace {

// A type that an embed may bind to. The kind is kept because it decides which embedders may take
// it.
struct TypeEntry {
  std::string dir;
  NodeId id = 0;
  NodeKind kind = NodeKind::STRUCT;
};

// The name that qualifies the package's types in the importing file: the explicit alias, else one
// taken from the path. The caller skips an empty result.
std::string local_import_name(const ImportModule& m) {
  if (m.alias) return *m.alias;
  return std::string(file_stem_of(m.path));
}

}  // namespace

// Consumes the references and keeps their relative order in both halves. An INHERITS_FROM
// reference from a node that is neither struct nor interface stays in the second half.
std::pair<std::vector<UnresolvedRef>, std::vector<UnresolvedRef>> partition_embed_refs(
    std::vector<UnresolvedRef>&& refs, const CodeNav& nav) {
  std::vector<UnresolvedRef> embeds, rest;
  for (UnresolvedRef& r : refs) {
    bool embed = r.category == EdgeCategory::INHERITS_FROM &&
                 (is_kind(nav, r.from, NodeKind::STRUCT) || is_kind(nav, r.from, NodeKind::INTERFACE));
    (embed ? embeds : rest).push_back(std::move(r));
  }
  return {std::move(embeds), std::move(rest)};
}

// Each reference ends up either as a binding or, unchanged, in the unbound list, so none is lost.
// The references are expected to come from structs or interfaces, as partition_embed_refs selects
// them.
EmbedResult resolve_embeds(const RepoGraph& graph, const std::vector<ImportStmt>& imports,
                           std::vector<UnresolvedRef>&& embeds) {
  const CodeNav& nav = graph.nav;
  EmbedResult out;
  if (embeds.empty()) return out;
  std::map<std::pair<std::string, std::string>, std::vector<TypeEntry>> by_package;
  std::unordered_map<std::string, std::vector<TypeEntry>> by_name;
  for (const Node& n : graph.nodes) {
    NodeKind k;
    if (is_kind(nav, n.id, NodeKind::STRUCT)) k = NodeKind::STRUCT;
    else if (is_kind(nav, n.id, NodeKind::INTERFACE)) k = NodeKind::INTERFACE;
    else continue;
    const std::string* name = name_of(nav, n.id);
    if (!name) continue;
    auto p = parent_of(nav, n.id);
    const std::string* pq = p ? qname_of(nav, *p) : nullptr;
    std::string dir = pq ? std::string(package_dir_of(*pq)) : std::string();
    auto& pl = by_package[{dir, *name}];
    // Without this check a repeated node would give two candidates for one type, and the embed
    // would be taken as ambiguous below.
    bool seen = std::any_of(pl.begin(), pl.end(), [&](const TypeEntry& e) { return e.id == n.id; });
    if (seen) continue;  // a node listed again (several records of one id)
    pl.push_back({dir, n.id, k});
    by_name[*name].push_back({dir, n.id, k});
  }
  std::map<std::pair<std::string, std::string>, std::string> aliases;
  for (const ImportStmt& s : imports) {
    const auto* m = std::get_if<ImportModule>(&s.target);
    // An outside package's types are none of the repository's, whatever their folder reads.
    // The empty path is the root package (the top folder); its name comes as the alias.
    if (!m || m->outside) continue;
    // A dot or blank import gives no name that could stand before the dot in a qualified type.
    if (m->alias && (*m->alias == "." || *m->alias == "_")) continue;
    std::string local = local_import_name(*m);
    // Keyed by importing module as well, since the same local name may mean different packages in
    // different files. A later import with the same key replaces the earlier one.
    if (!local.empty()) aliases[{s.from_module, std::move(local)}] = m->path;
  }
  for (UnresolvedRef& e : embeds) {
    bool from_struct = is_kind(nav, e.from, NodeKind::STRUCT);
    const std::string* mqp = qname_of(nav, e.from_module);
    std::string mq = mqp ? *mqp : std::string();
    std::string strategy;
    std::vector<TypeEntry> candidates;
    // For an embedded store.Base, the base "store" is looked up among this module's imports, and
    // of all types named Base only those whose directory equals the imported path remain.
    if (const auto* a = std::get_if<QAttribute>(&e.qualifier)) {
      strategy = "embed_import";
      auto it = aliases.find({mq, a->base});
      if (it != aliases.end()) {
        const std::string& p = it->second;
        if (auto bn = by_name.find(a->name); bn != by_name.end())
          for (const TypeEntry& t : bn->second)
            if (t.dir == p) candidates.push_back(t);
      }
    } else if (const auto* b = std::get_if<QBare>(&e.qualifier)) {
      strategy = "embed_package";
      if (auto it = by_package.find({std::string(package_dir_of(mq)), b->name}); it != by_package.end())
        candidates = it->second;
    }
    std::optional<TypeEntry> chosen;
    bool ambiguous = false;
    for (const TypeEntry& c : candidates) {
      // A struct may embed structs and interfaces, an interface only interfaces. A candidate of
      // the wrong kind is passed over and does not make the embed ambiguous.
      bool ok = c.kind == NodeKind::INTERFACE || (from_struct && c.kind == NodeKind::STRUCT);
      if (!ok) continue;
      // A second fitting candidate ends the search, and the embed stays unbound instead of taking
      // whichever came first.
      if (chosen) {
        ambiguous = true;
        break;
      }
      chosen = c;
    }
    if (ambiguous || (chosen && chosen->id == e.from)) chosen.reset();
    // Counted before the outcome is known, so the total includes struct embeds that stay unbound.
    if (from_struct) ++out.struct_embeds;
    if (!chosen) {
      out.unbound.push_back(std::move(e));
      continue;
    }
    if (from_struct) ++(chosen->kind == NodeKind::STRUCT ? out.embed_struct : out.embed_interface);
    out.bindings.push_back({strategy, e.from, chosen->id, e.line});
  }
  return out;
}

// Walks the embeds of each struct breadth first, one depth at a time, and stores the names it
// gains in the index. The bindings must already be resolved, because they are the only source of
// embeds here.
void compute_promoted_members(const RepoGraph& graph, const std::vector<EmbedBinding>& bindings,
                              GoPackageIndex& index) {
  const CodeNav& nav = graph.nav;
  std::map<NodeId, std::vector<NodeId>> embeds;  // ascending embedding id
  for (const EmbedBinding& b : bindings) embeds[b.from].push_back(b.to);
  for (auto& [t, list] : embeds) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  auto member_names = [&](NodeId t) {
    std::vector<std::string> names;
    if (auto it = nav.member_types.find(t); it != nav.member_types.end())
      for (const auto& [n, ty] : it->second) names.push_back(n);
    return names;
  };
  for (const auto& [t, firsts] : embeds) {
    if (!is_kind(nav, t, NodeKind::STRUCT)) continue;
    // Seeded with the struct's own methods and members, so that nothing embedded can replace them.
    std::set<std::string> seen;
    if (auto it = graph.type_methods.find(t); it != graph.type_methods.end())
      for (const auto& [n, m] : it->second) seen.insert(n);
    for (auto& n : member_names(t)) seen.insert(std::move(n));
    // Starting with the struct itself, this ends the walk on cycles, such as two structs embedding
    // pointers to each other.
    std::set<NodeId> visited{t};
    std::map<std::string, NodeId> methods, fields;
    std::vector<NodeId> level = firsts;
    while (!level.empty()) {
      // name -> distinct (is field, id)
      std::map<std::string, std::vector<std::pair<bool, NodeId>>> cand;
      std::vector<NodeId> next;
      // The same member reached by two paths at one depth counts once: if two embedded interfaces
      // both include the interface that declares Read, the single method id is listed once. Fields
      // carry the id of their struct, so equal names in two structs stay two entries.
      auto add = [&](const std::string& name, bool field, NodeId id) {
        auto& v = cand[name];
        if (std::find(v.begin(), v.end(), std::pair{field, id}) == v.end()) v.push_back({field, id});
      };
      for (NodeId e : level) {
        if (!visited.insert(e).second) continue;
        if (is_kind(nav, e, NodeKind::INTERFACE)) {
          // Methods of nested interfaces belong to the outer interface's own method set, so they
          // are collected at its depth and not one level further down.
          std::vector<NodeId> ifaces{e};
          std::set<NodeId> done{e};
          for (size_t i = 0; i < ifaces.size(); ++i) {
            if (auto it = graph.interface_methods.find(ifaces[i]); it != graph.interface_methods.end())
              for (const auto& [n, m] : it->second) add(n, false, m);
            if (auto it = embeds.find(ifaces[i]); it != embeds.end())
              for (NodeId x : it->second)
                if (is_kind(nav, x, NodeKind::INTERFACE) && done.insert(x).second) ifaces.push_back(x);
          }
        } else if (is_kind(nav, e, NodeKind::STRUCT)) {
          if (auto it = graph.type_methods.find(e); it != graph.type_methods.end())
            for (const auto& [n, m] : it->second) add(n, false, m);
          // A promoted field is recorded with the id of the struct that holds it.
          for (const auto& n : member_names(e)) add(n, true, e);
          if (auto it = embeds.find(e); it != embeds.end())
            next.insert(next.end(), it->second.begin(), it->second.end());
        }
      }
      // Names are settled only after the whole level is gathered, otherwise the first type of a
      // level would hide its siblings.
      for (auto& [name, list] : cand) {
        // The name is marked as seen before the ambiguity test, so an ambiguous name also hides
        // deeper ones. If a struct embeds A and B, each with its own Run, Run is not promoted, and
        // neither is a Run found two levels down.
        if (!seen.insert(name).second) continue;
        if (list.size() != 1) {
          ++index.promoted_ambiguous;
          continue;
        }
        (list[0].first ? fields : methods)[name] = list[0].second;
      }
      level = std::move(next);
    }
    // A struct that gains nothing gets no entry, so readers must allow for a missing key.
    if (!methods.empty()) index.promoted_methods[t] = std::move(methods);
    if (!fields.empty()) index.promoted_fields[t] = std::move(fields);
  }
}

// The evidence carries the strategy that bound the embed and the line of the embed itself.
void append_embed_edges(RepoGraph& graph, const std::vector<EmbedBinding>& bindings) {
  for (const EmbedBinding& b : bindings) {
    code_domain::Evidence ev = pass_evidence(b.strategy);
    ev.line = b.line;
    ev.basis = code_domain::EvidenceBasis::site;
    Edge e{b.from, b.to, EdgeCategory::INHERITS_FROM, Confidence::Strong, {}};
    code_domain::set_evidence(e, ev);
    graph.edges.push_back(std::move(e));
  }
}

// The index orders promoted methods by name. This view orders them by method id, and is empty for
// a type without any.
std::vector<std::pair<NodeId, std::string>> promoted_methods_by_id(const GoPackageIndex& index,
                                                                   NodeId type) {
  std::vector<std::pair<NodeId, std::string>> out;
  if (auto it = index.promoted_methods.find(type); it != index.promoted_methods.end())
    for (const auto& [name, m] : it->second) out.emplace_back(m, name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vesk::graph::go_packages
