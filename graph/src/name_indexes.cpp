// The name side indexes of a RepoGraph, derived from its CodeNav in one pass.
#include "vesk/graph/build/name_indexes.hpp"

#include <algorithm>
#include <map>
#include <span>

namespace vesk::graph {

std::optional<std::string> strip_stem_suffix(std::string_view qname, std::string_view name) {
  size_t cut = qname.rfind("::");
  std::string_view parent =
      cut == std::string_view::npos ? std::string_view{} : qname.substr(0, cut);
  std::string_view last = cut == std::string_view::npos ? qname : qname.substr(cut + 2);
  if (last.size() < name.size() + 2 || !last.starts_with(name) || last[name.size()] != '.')
    return std::nullopt;
  std::string_view ext = last.substr(name.size() + 1);
  if (ext.empty() || ext.find_first_of(".:") != std::string_view::npos) return std::nullopt;
  if (cut == std::string_view::npos) return std::string(name);
  std::string key(parent);
  key += "::";
  key += name;
  return key;
}

namespace {

using ModuleList = std::vector<std::pair<NodeId, const std::string*>>;

// The modules that have a qname, read range by range of the kind table's entries in chunks
// on the pool (they are sorted after, so the order they are met in does not matter).
ModuleList module_qnames(const CodeNav& nav, RunIndexed run) {
  constexpr size_t kEntries = 8192;
  const size_t entries = nav.kinds.entry_count();
  std::vector<ModuleList> found((entries + kEntries - 1) / kEntries);
  auto scan = [&](size_t part) {
    for (size_t i = part * kEntries; i < std::min(entries, (part + 1) * kEntries); ++i) {
      if (!nav.kinds.live(i)) continue;
      const auto& [id, kind] = nav.kinds.entry(i);
      if (kind == NodeKind::MODULE)
        if (auto q = nav.qnames.find(id); q != nav.qnames.end()) found[part].emplace_back(id, &q->second);
    }
  };
  if (run && found.size() > 1) {
    run(found.size(), scan);
  } else {
    for (size_t part = 0; part < found.size(); ++part) scan(part);
  }
  ModuleList out;
  for (const ModuleList& f : found) out.insert(out.end(), f.begin(), f.end());
  return out;
}

void index_modules(RepoGraph& g, ModuleList modules) {
  const CodeNav& nav = g.nav;
  // Modules in ascending id order, so two ids claiming one qname settle the same way on
  // every run.
  std::sort(modules.begin(), modules.end());
  g.modules_by_qname.reserve(g.modules_by_qname.size() + modules.size() * 2);
  for (auto [nid, q] : modules) g.modules_by_qname.insert_or_assign(*q, nid);

  // Stem aliases: a stem that exactly one module claims, and no module is named.
  std::map<std::string, std::vector<NodeId>> stems;
  for (const auto& [q, nid] : g.modules_by_qname) {
    auto n = nav.names.find(nid);
    if (n == nav.names.end()) continue;
    if (auto key = strip_stem_suffix(q, n->second)) stems[*key].push_back(nid);
  }
  for (auto& [key, ids] : stems) {
    if (ids.size() == 1 && !g.modules_by_qname.contains(key))
      g.modules_by_qname.emplace(key, ids.front());
  }
}

bool kind_is(const CodeNav& nav, NodeId x, NodeKind want) {
  auto k = nav.kinds.find(x);
  return k != nav.kinds.end() && k->second == want;
}

// Facts a file holds under a name some literal spells (a table, a route, a URL, a setting's
// key, a section title, a dependency): no name in code stands for them.
bool named_by_literal(const CodeNav& nav, NodeId x) {
  auto k = nav.kinds.find(x);
  if (k == nav.kinds.end()) return false;
  switch (k->second) {
    case NodeKind::DATA_ENTITY:
    case NodeKind::ROUTE:
    case NodeKind::ENDPOINT:
    case NodeKind::CONFIG_KEY:
    case NodeKind::CRON_JOB:
    case NodeKind::DOC_SECTION:
    case NodeKind::PACKAGE_DEP:
    case NodeKind::CLI_INVOCATION:
      return true;
    default:
      return false;
  }
}

// Adds a parent's named children (`methods_only`: its methods) to its member table, later
// kids replacing earlier ones of the same name. A test case named by its title is no member:
// `TEST_CASE("to_hex")` must not take the calls of `to_hex` its file makes; nor is a table a
// SQL text names (`versions.count` calls the file's method, never the `versions` table).
void add_members(MemberMap& m, const CodeNav& nav, const std::vector<NodeId>& kids,
                 bool methods_only) {
  for (NodeId kid : kids) {
    auto n = nav.names.find(kid);
    if (n == nav.names.end()) continue;
    if (methods_only && !kind_is(nav, kid, NodeKind::METHOD)) continue;
    if (!methods_only && (is_titled_test(nav, kid) || named_by_literal(nav, kid))) continue;
    m.insert_or_assign(n->second, kid);
  }
}

MemberMap members_of(const CodeNav& nav, const std::vector<NodeId>& kids, bool methods_only) {
  MemberMap m;
  add_members(m, nav, kids, methods_only);
  return m;
}

using ChildEntry = std::pair<const NodeId, std::vector<NodeId>>;

// The tables of one run of children entries: a module's or package's named children, and a
// class's, struct's or enum's methods (each of them listed, methods or not).
struct MemberTables {
  std::vector<std::pair<NodeId, MemberMap>> modules, types;
};

MemberTables member_tables(const CodeNav& nav, std::span<const ChildEntry* const> entries) {
  MemberTables out;
  for (const ChildEntry* e : entries) {
    const auto& [parent, kids] = *e;
    if (kind_is(nav, parent, NodeKind::MODULE) || kind_is(nav, parent, NodeKind::PACKAGE))
      out.modules.emplace_back(parent, members_of(nav, kids, false));
    if (kind_is(nav, parent, NodeKind::CLASS) || kind_is(nav, parent, NodeKind::STRUCT) ||
        kind_is(nav, parent, NodeKind::ENUM))
      out.types.emplace_back(parent, members_of(nav, kids, true));
  }
  return out;
}

// Adds one parent's table; a parent the index already lists takes the entries one by one.
void add_table(std::unordered_map<NodeId, MemberMap>& index, NodeId parent, MemberMap&& table,
               const CodeNav& nav, bool methods_only) {
  auto [it, fresh] = index.try_emplace(parent, std::move(table));
  if (!fresh) add_members(it->second, nav, nav.children.at(parent), methods_only);
}

// The methods of an interface (listed only when it has one).
void index_interface_methods(RepoGraph& g) {
  const CodeNav& nav = g.nav;
  for (const auto& [parent, kids] : nav.children) {
    if (!kind_is(nav, parent, NodeKind::INTERFACE)) continue;
    for (NodeId kid : kids) {
      auto n = nav.names.find(kid);
      if (n != nav.names.end() && kind_is(nav, kid, NodeKind::METHOD))
        g.interface_methods[parent].insert_or_assign(n->second, kid);
    }
  }
}

}  // namespace

void build_name_indexes(RepoGraph& g, RunIndexed run) {
  // The member tables are made per parent in chunks of the children map (in its iteration
  // order) beside the module and interface tables, then added in that order.
  const CodeNav& nav = g.nav;
  std::vector<const ChildEntry*> entries;
  entries.reserve(nav.children.size());
  for (const auto& e : nav.children) entries.push_back(&e);
  constexpr size_t kChunk = 2048;
  const size_t chunks = (entries.size() + kChunk - 1) / kChunk;
  std::vector<MemberTables> tables(chunks);
  ModuleList modules = module_qnames(nav, run);
  auto part = [&](size_t i) {
    if (i == 0) return index_modules(g, std::move(modules));
    if (i == 1) return index_interface_methods(g);
    size_t k = i - 2, begin = k * kChunk, end = std::min(entries.size(), begin + kChunk);
    tables[k] = member_tables(nav, std::span(entries).subspan(begin, end - begin));
  };
  if (run) {
    run(chunks + 2, part);
  } else {
    for (size_t i = 0; i < chunks + 2; ++i) part(i);
  }
  // The module and the type index are filled side by side, each in chunk order.
  auto fill = [&](size_t i) {
    for (MemberTables& t : tables) {
      if (i == 0)
        for (auto& [parent, table] : t.modules) add_table(g.module_members, parent, std::move(table), nav, false);
      else
        for (auto& [parent, table] : t.types) add_table(g.type_methods, parent, std::move(table), nav, true);
    }
  };
  if (run) {
    run(2, fill);
  } else {
    fill(0);
    fill(1);
  }
}

}  // namespace vesk::graph
