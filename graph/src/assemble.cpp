// Assembly of one repository's FileParse records into its RepoGraph. Conflicts follow fixed
// first-wins / last-wins rules, so the result depends only on the order of the files.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::graph {
namespace {

constexpr auto kModule = NodeKind::MODULE;
constexpr auto kPackage = NodeKind::PACKAGE;

// The rows of the node list being filled, by id: a slot holds a row plus one and the id is
// read from the row, so the table is a quarter of one holding ids and positions; it is made
// at the build's largest and every one of its pages is touched. Room for `expected` ids
// (an upper bound: the records' node count) at most half full, so it never grows. Rows fit
// 32 bits: four billion nodes would be hundreds of GB of records before this table is made.
class RowsById {
 public:
  RowsById(const std::vector<Node>& rows, size_t expected)
      : rows_(rows),
        slots_(std::bit_ceil(std::max<size_t>(16, expected * 2))),
        shift_(64 - std::countr_zero(slots_.size())) {}

  // The row holding `id` and false, or `row` stored for it and true.
  std::pair<size_t, bool> try_emplace(NodeId id, size_t row) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = (id * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask) {
      uint32_t s = slots_[i];
      if (s == 0) {
        slots_[i] = static_cast<uint32_t>(row + 1);
        return {row, true};
      }
      if (rows_[s - 1].id == id) return {s - 1, false};
    }
  }

 private:
  const std::vector<Node>& rows_;
  std::vector<uint32_t> slots_;
  int shift_;
};

// One node per declaration where the language tells copies apart: a message type that a
// second file of the repository declares under the same qname (a copied .proto or .avsc)
// is another declaration, which may drift from the first; so is a Terraform resource of
// one address in another folder (each folder is a module of its own). Each later copy takes
// the qname with its file after " @" and the id of that qname, so each keeps its own cells
// and place; the first keeps the plain qname, so nothing named by it moves.
std::string_view folder_of(std::string_view file) {
  const size_t cut = file.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : file.substr(0, cut);
}

// The qname of the PACKAGE (a PHP namespace) around `id` in the file: the one it is declared
// in, else the file's one namespace statement (`namespace A\Q;` holds what follows it);
// "" when neither names one.
std::string_view namespace_of(const CodeNav& nav, NodeId id) {
  auto qname_of_package = [&](NodeId p) {
    auto q = nav.qnames.find(p);
    return q == nav.qnames.end() ? std::string_view() : std::string_view(q->second);
  };
  for (size_t hops = 0; hops <= nav.parents.size(); ++hops) {
    auto p = nav.parents.find(id);
    if (p == nav.parents.end()) break;
    id = p->second;
    if (auto k = nav.kinds.find(id); k != nav.kinds.end() && k->second == kPackage) return qname_of_package(id);
  }
  std::optional<NodeId> only;
  for (const auto& [node, kind] : nav.kinds) {
    if (kind != kPackage) continue;
    if (only) return {};
    only = node;
  }
  return only ? qname_of_package(*only) : std::string_view();
}

bool is_php_type(NodeKind k) {
  return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::ENUM || k == NodeKind::STRUCT;
}

// A PHP type that another file of the repository declares under the same qname in another
// namespace (two classes `Comment` of one folder, in `A\P` and `A\Q`) is another type: the
// later one and its members are named under their namespace.
void rename_namespaced_copy(const FileParse& f, RepoId repo, NodeId root, std::string_view ns,
                            std::unordered_map<NodeId, NodeId>& moved,
                            std::unordered_map<NodeId, std::string>& moved_qname) {
  const auto rq = f.nav.qnames.find(root);
  const auto rn = f.nav.names.find(root);
  if (rq == f.nav.qnames.end() || rn == f.nav.names.end()) return;
  const std::string old_prefix = rq->second;
  const std::string new_prefix = std::string(ns) + "::" + rn->second;
  std::vector<NodeId> todo{root};
  std::unordered_set<NodeId> done;
  while (!todo.empty()) {
    NodeId id = todo.back();
    todo.pop_back();
    if (!done.insert(id).second) continue;
    auto q = f.nav.qnames.find(id);
    auto k = f.nav.kinds.find(id);
    if (q == f.nav.qnames.end() || k == f.nav.kinds.end() || !q->second.starts_with(old_prefix)) continue;
    std::string qname = new_prefix + q->second.substr(old_prefix.size());
    moved.emplace(id, node_id(repo, k->second, qname));
    moved_qname.emplace(id, std::move(qname));
    if (auto c = f.nav.children.find(id); c != f.nav.children.end())
      todo.insert(todo.end(), c->second.begin(), c->second.end());
  }
}

// The nodes of one file that may be later copies, by position in its node list, with their
// kinds: a message type or Terraform resource with a position, or a type of a PHP file.
// Reads the file only, so files are sifted side by side before the renaming in file order.
using RekeyNodes = std::vector<std::pair<size_t, NodeKind>>;
RekeyNodes rekey_nodes(const FileParse& f) {
  std::unordered_map<NodeId, NodeKind> candidates;
  for (const auto& [id, kind] : f.nav.kinds)
    if (kind == NodeKind::MESSAGE_TYPE || kind == NodeKind::INFRA_RESOURCE || is_php_type(kind))
      candidates.emplace(id, kind);
  RekeyNodes out;
  if (candidates.empty()) return out;
  for (size_t i = 0; i < f.nodes.size(); ++i) {
    const Node& n = f.nodes[i];
    auto kind = candidates.find(n.id);
    if (kind == candidates.end()) continue;
    auto pos = position_span(n.cells);
    if (!pos) continue;
    if (is_php_type(kind->second) ? !pos->file.ends_with(".php")
                                  : kind->second == NodeKind::INFRA_RESOURCE && !pos->file.ends_with(".tf"))
      continue;
    out.emplace_back(i, kind->second);
  }
  return out;
}

}  // namespace

void rekey_file(FileParse& f, const std::unordered_map<NodeId, NodeId>& moved,
                std::unordered_map<NodeId, std::string>& moved_qname) {
  if (moved.empty()) return;
  auto to = [&](NodeId id) {
    auto it = moved.find(id);
    return it == moved.end() ? id : it->second;
  };
  for (Node& n : f.nodes) n.id = to(n.id);
  for (Edge& e : f.edges) e.from = to(e.from), e.to = to(e.to);
  for (CallSite& c : f.calls) c.from = to(c.from);
  for (UnresolvedRef& u : f.unresolved) u.from = to(u.from), u.from_module = to(u.from_module);
  CodeNav& nav = f.nav;
  for (const auto& [old_id, new_id] : moved) {
    nav.qnames.erase(old_id);
    nav.qnames.emplace(new_id, std::move(moved_qname[old_id]));
    if (auto nm = nav.names.extract(old_id)) nm.key() = new_id, nav.names.insert(std::move(nm));
    if (auto kd = nav.kinds.extract(old_id)) kd.key() = new_id, nav.kinds.insert(std::move(kd));
    if (auto pa = nav.parents.extract(old_id)) pa.key() = new_id, nav.parents.insert(std::move(pa));
    if (auto ch = nav.children.extract(old_id)) ch.key() = new_id, nav.children.insert(std::move(ch));
    if (auto mt = nav.member_types.extract(old_id)) mt.key() = new_id, nav.member_types.insert(std::move(mt));
    if (auto lt = nav.local_types.extract(old_id)) lt.key() = new_id, nav.local_types.insert(std::move(lt));
    if (auto fa = nav.facts.extract(old_id)) fa.key() = new_id, nav.facts.insert(std::move(fa));
    if (auto rt = nav.return_types.extract(old_id)) rt.key() = new_id, nav.return_types.insert(std::move(rt));
    if (auto sg = nav.signatures.extract(old_id)) sg.key() = new_id, nav.signatures.insert(std::move(sg));
  }
  for (auto& [child, parent] : nav.parents) parent = to(parent);
  for (auto& [parent, kids] : nav.children)
    for (NodeId& kid : kids) kid = to(kid);
}

namespace {

// `sifted[i]` holds what `rekey_nodes` found in file i.
void rekey_copies(std::vector<FileParse>& files, RepoId repo, const std::vector<RekeyNodes>& sifted) {
  std::unordered_map<NodeId, std::string> first_folder;  // id -> folder of its first file
  std::unordered_map<NodeId, std::string> first_namespace;  // PHP type id -> its namespace
  for (size_t fi = 0; fi < files.size(); ++fi) {
    if (sifted[fi].empty()) continue;
    FileParse& f = files[fi];
    std::unordered_map<NodeId, NodeId> moved;
    std::unordered_map<NodeId, std::string> moved_qname;
    for (const auto& [at_node, node_kind] : sifted[fi]) {
      const Node& n = f.nodes[at_node];
      const NodeKind kind = node_kind;
      auto pos = position_span(n.cells);
      if (is_php_type(kind)) {
        const std::string_view ns = namespace_of(f.nav, n.id);
        auto [at, fresh] = first_namespace.try_emplace(n.id, ns);
        if (!fresh && at->second != ns && !ns.empty() && !moved.contains(n.id))
          rename_namespaced_copy(f, repo, n.id, ns, moved, moved_qname);
        continue;
      }
      const bool terraform = pos->file.ends_with(".tf");
      auto [at, fresh] = first_folder.try_emplace(n.id, folder_of(pos->file));
      if (fresh || moved.contains(n.id)) continue;
      if (terraform && at->second == folder_of(pos->file)) continue;
      auto q = f.nav.qnames.find(n.id);
      if (q == f.nav.qnames.end()) continue;
      std::string qname = q->second + " @" + pos->file;
      moved.emplace(n.id, node_id(repo, kind, qname));
      moved_qname.emplace(n.id, std::move(qname));
    }
    rekey_file(f, moved, moved_qname);
  }
}

// Members of a package that several files share must find their own file's module: the
// merged parent map keeps the first file's parent for the package.
void record_home_modules(const CodeNav& nav, const std::unordered_set<NodeId>& shared,
                         std::vector<std::pair<NodeId, NodeId>>& home) {
  const size_t limit = nav.parents.size() + 1;  // longer chains only come from cycles
  for (const auto& [node, kind] : nav.kinds) {
    if (kind == kModule || kind == kPackage) continue;
    NodeId cur = node;
    bool through_shared = false;
    for (size_t step = 0; step < limit; ++step) {
      auto p = nav.parents.find(cur);
      if (p == nav.parents.end()) break;
      cur = p->second;
      auto k = nav.kinds.find(cur);
      if (k == nav.kinds.end()) continue;
      if (k->second == kPackage) {
        if (shared.contains(cur)) through_shared = true;
      } else if (k->second == kModule) {
        if (through_shared) home.emplace_back(node, cur);
        break;
      }
    }
  }
}

// Moves every entry of `src` into `dst` in `src`'s iteration order by handing its hash node
// over, so merging allocates nothing; `clash(key, kept, incoming)` settles a key both hold.
template <class Map, class Clash>
void move_entries(Map& dst, Map& src, Clash clash) {
  while (!src.empty()) {
    auto node = src.extract(src.begin());
    auto placed = dst.insert(std::move(node));
    if (!placed.inserted) clash(placed.position->first, placed.position->second, placed.node.mapped());
  }
}
// The same for an IdMap: its entries move over one by one (its blocks are its own).
template <class V, class Clash>
void move_entries(IdMap<V>& dst, IdMap<V>& src, Clash clash) {
  for (auto& [key, value] : src) {
    auto [at, inserted] = dst.try_emplace(key, std::move(value));
    if (!inserted) clash(key, at->second, value);
  }
  src.clear();
}
constexpr auto kLastWins = [](const auto&, auto& kept, auto& incoming) { kept = std::move(incoming); };
constexpr auto kFirstWins = [](const auto&, auto&, auto&) {};

// The merge of one file's symbol tables, split by table: each part touches its own tables of
// `dst` and `src` only, so the parts of all files can run side by side, each over the files
// in file order.
void merge_names(CodeNav& dst, CodeNav& src) { move_entries(dst.names, src.names, kLastWins); }
void merge_qnames(CodeNav& dst, CodeNav& src) { move_entries(dst.qnames, src.qnames, kLastWins); }
void merge_kinds(CodeNav& dst, CodeNav& src) { move_entries(dst.kinds, src.kinds, kLastWins); }

// Whether an id is a package in the merged kinds as they stand after file `file`: the kind
// the last file up to it gave the id. Only ids some file declares a package can be one; for
// them, each file's kind of the id is read before the kinds move, (file, kind) in file order.
struct PackageKinds {
  std::unordered_map<NodeId, std::vector<std::pair<size_t, NodeKind>>> by_id;
  bool package_at(NodeId id, size_t file) const {
    if (by_id.empty()) return false;
    auto it = by_id.find(id);
    if (it == by_id.end()) return false;
    const auto& seen = it->second;
    auto after = std::upper_bound(seen.begin(), seen.end(), file,
                                  [](size_t f, const std::pair<size_t, NodeKind>& e) { return f < e.first; });
    return after != seen.begin() && std::prev(after)->second == kPackage;
  }
};

// A package keeps the parent its first file gave it; every other child takes the last.
// `file` is the position of `src` in the files, whose kinds merge beside this.
void merge_parents(CodeNav& dst, CodeNav& src, const PackageKinds& packages, size_t file) {
  move_entries(dst.parents, src.parents, [&](NodeId child, NodeId& kept, NodeId incoming) {
    if (!packages.package_at(child, file)) kept = incoming;
  });
}
void merge_children(CodeNav& dst, CodeNav& src) {
  move_entries(dst.children, src.children, [](NodeId, auto& list, auto& more) {
    if (list.empty()) {
      list = std::move(more);
    } else {
      list.insert(list.end(), more.begin(), more.end());
    }
  });
}
void merge_types(CodeNav& dst, CodeNav& src) {
  auto merge_text_maps = [](auto& to, auto& from) {
    move_entries(to, from, [](NodeId, auto& target, auto& more) {
      if (target.empty()) {
        target = std::move(more);
        return;
      }
      for (auto& [key, val] : more) target.insert_or_assign(key, std::move(val));
    });
  };
  merge_text_maps(dst.member_types, src.member_types);
  merge_text_maps(dst.local_types, src.local_types);
}
void merge_facts_and_texts(CodeNav& dst, CodeNav& src) {
  move_entries(dst.facts, src.facts, [](NodeId, auto& list, auto& facts) {
    if (list.empty()) {
      list = std::move(facts);
      return;
    }
    for (auto& f : facts)
      if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(std::move(f));
  });
  move_entries(dst.return_types, src.return_types, kFirstWins);
  move_entries(dst.signatures, src.signatures, kFirstWins);
}

template <class T>
void append_moved(std::vector<T>& dst, std::vector<T>& src) {
  // Taking over the first file's buffer would drop the room reserved for all files.
  if (dst.empty() && dst.capacity() <= src.capacity()) {
    dst = std::move(src);
    return;
  }
  dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
}

// Frees a file's table once its part has moved it into the graph: the moved-from husks
// (hash nodes, vector buffers) would otherwise stay until the end of assembly, beside the
// merged tables they were moved into. A list's elements go first, then its block's pages
// are handed back, then the block.
template <class T>
void release(std::vector<T>& list, ReturnPages give_back) {
  list.clear();
  if (give_back && list.capacity() > 0) give_back(list.data(), list.capacity() * sizeof(T));
  std::vector<T>().swap(list);
}
template <class T>
void release(T& table, ReturnPages) {
  T().swap(table);
}

}  // namespace

RepoBuild build_repo_graph(RepoId repo, std::vector<FileParse>&& files, RunIndexed run,
                           ReturnPages give_back) {
  RepoBuild out;
  RepoGraph& g = out.graph;
  g.repo = repo;

  // The package ids of each file and the nodes it may hold copies in, read in chunks on the
  // pool (a walk over every kind table). Renaming copies changes no package id, and which
  // packages several files share does not depend on the order they are met in.
  constexpr size_t kScanChunk = 32;
  std::vector<std::vector<NodeId>> file_packages(files.size());
  std::vector<RekeyNodes> rekey_files(files.size());
  auto scan_part = [&](size_t part) {
    size_t end = std::min(files.size(), (part + 1) * kScanChunk);
    for (size_t i = part * kScanChunk; i < end; ++i) {
      for (const auto& [node, kind] : files[i].nav.kinds)
        if (kind == kPackage) file_packages[i].push_back(node);
      rekey_files[i] = rekey_nodes(files[i]);
    }
  };
  const size_t scan_parts = (files.size() + kScanChunk - 1) / kScanChunk;
  if (run && scan_parts > 1) {
    run(scan_parts, scan_part);
  } else {
    for (size_t i = 0; i < scan_parts; ++i) scan_part(i);
  }
  rekey_copies(files, repo, rekey_files);
  decltype(rekey_files)().swap(rekey_files);

  size_t n_nodes = 0, n_edges = 0, n_imports = 0, n_calls = 0, n_unres = 0, n_nav = 0;
  for (const auto& f : files) {
    n_nodes += f.nodes.size();
    n_edges += f.edges.size();
    n_imports += f.imports.size();
    n_calls += f.calls.size();
    n_unres += f.unresolved.size();
    n_nav += f.nav.kinds.size();
  }
  std::unordered_set<NodeId> shared_packages, seen_packages;
  for (const auto& packages : file_packages)
    for (NodeId node : packages)
      if (!seen_packages.insert(node).second) shared_packages.insert(node);
  decltype(file_packages)().swap(file_packages);

  // What the parents merge asks of the kinds and of each file's own tables, read in chunks of
  // files on the pool before any table moves: the kinds of the ids some file declares a
  // package, and the home modules of members of a shared package (first file wins).
  PackageKinds package_kinds;
  std::vector<std::vector<std::pair<NodeId, NodeId>>> file_homes(files.size());
  if (!seen_packages.empty()) {
    std::vector<std::vector<std::pair<NodeId, NodeKind>>> kinds_seen(files.size());
    auto read_part = [&](size_t part) {
      size_t end = std::min(files.size(), (part + 1) * kScanChunk);
      for (size_t i = part * kScanChunk; i < end; ++i) {
        for (const auto& [node, kind] : files[i].nav.kinds)
          if (seen_packages.contains(node)) kinds_seen[i].emplace_back(node, kind);
        if (!shared_packages.empty() && !files[i].nav.parents.empty())
          record_home_modules(files[i].nav, shared_packages, file_homes[i]);
      }
    };
    if (run && scan_parts > 1) {
      run(scan_parts, read_part);
    } else {
      for (size_t i = 0; i < scan_parts; ++i) read_part(i);
    }
    for (size_t i = 0; i < files.size(); ++i)
      for (const auto& [node, kind] : kinds_seen[i]) package_kinds.by_id[node].emplace_back(i, kind);
  }

  // One job per destination table, each over every file in file order (what the serial
  // merge did file by file); a file's record is moved from by the job owning that part only.
  // Each record array is sized just before it fills and its husks are freed file by file.
  const std::function<void(size_t)> parts[] = {
      [&](size_t) {
        g.nodes.reserve(n_nodes);
        RowsById position(g.nodes, n_nodes);
        for (auto& f : files) {
          for (auto& node : f.nodes) {
            auto [at, fresh] = position.try_emplace(node.id, g.nodes.size());
            if (fresh) {
              g.nodes.push_back(std::move(node));
            } else {
              // A node several files define keeps its first repo and confidence; cells add up.
              append_moved(g.nodes[at].cells, node.cells);
            }
          }
          release(f.nodes, give_back);
        }
      },
      [&](size_t) {
        // Room for what the binders draw too (about one edge per call site, reference and
        // import at most): grown by doubling there, the list would be copied whole beside its
        // old buffer at the build's peak. The room never drawn is never touched.
        g.edges.reserve(n_edges + n_calls + n_unres + n_imports);
        for (auto& f : files) {
          append_moved(g.edges, f.edges);
          release(f.edges, give_back);
        }
      },
      [&](size_t) {
        out.calls.reserve(n_calls);
        for (auto& f : files) {
          append_moved(out.calls, f.calls);
          release(f.calls, give_back);
        }
      },
      [&](size_t) {
        out.imports.reserve(n_imports);
        out.unresolved.reserve(n_unres);
        for (auto& f : files) {
          append_moved(out.imports, f.imports);
          append_moved(out.block_imports, f.block_imports);
          append_moved(out.unresolved, f.unresolved);
          g.node_ids.insert(f.accessors.begin(), f.accessors.end());
          release(f.imports, give_back);
          release(f.block_imports, give_back);
          release(f.unresolved, give_back);
          release(f.accessors, give_back);
        }
      },
      // Each symbol table is sized by the part that fills it: a table this large takes a
      // while to set up, and the parts do that side by side.
      [&](size_t) {
        g.nav.names.reserve(n_nav);
        for (auto& f : files) {
          merge_names(g.nav, f.nav);
          release(f.nav.names, give_back);
        }
      },
      [&](size_t) {
        g.nav.qnames.reserve(n_nav);
        for (auto& f : files) {
          merge_qnames(g.nav, f.nav);
          release(f.nav.qnames, give_back);
        }
      },
      [&](size_t) {
        g.nav.kinds.reserve(n_nav);
        for (auto& f : files) {
          merge_kinds(g.nav, f.nav);
          release(f.nav.kinds, give_back);
        }
      },
      [&](size_t) {
        g.nav.parents.reserve(n_nav);
        for (size_t i = 0; i < files.size(); ++i) {
          for (const auto& [node, home] : file_homes[i]) g.home_modules.try_emplace(node, home);
          merge_parents(g.nav, files[i].nav, package_kinds, i);
          release(files[i].nav.parents, give_back);
        }
      },
      [&](size_t) {
        for (auto& f : files) {
          merge_children(g.nav, f.nav);
          release(f.nav.children, give_back);
        }
      },
      [&](size_t) {
        for (auto& f : files) {
          merge_types(g.nav, f.nav);
          release(f.nav.member_types, give_back);
          release(f.nav.local_types, give_back);
        }
      },
      [&](size_t) {
        for (auto& f : files) {
          merge_facts_and_texts(g.nav, f.nav);
          release(f.nav.facts, give_back);
          release(f.nav.return_types, give_back);
          release(f.nav.signatures, give_back);
        }
      },
  };
  constexpr size_t kParts = std::size(parts);
  auto job = [&](size_t i) { parts[i](i); };
  if (run) {
    run(kParts, job);
  } else {
    for (size_t i = 0; i < kParts; ++i) job(i);
  }
  // What is left of the records is freed on the pool too: for a large repository that is
  // many small tables.
  constexpr size_t kFreeChunk = 64;
  if (run && files.size() > kFreeChunk) {
    run((files.size() + kFreeChunk - 1) / kFreeChunk, [&](size_t part) {
      size_t end = std::min(files.size(), (part + 1) * kFreeChunk);
      for (size_t i = part * kFreeChunk; i < end; ++i) FileParse gone = std::move(files[i]);
    });
  }
  files.clear();

  if (!shared_packages.empty())
    out.lines.push_back(fmt::format("[home-module] shared packages={} members={}",
                                    shared_packages.size(), g.home_modules.size()));

  RoleFoldCounts counts = assign_roles(g, out.calls, out.unresolved, run);
  if (any_fold(counts)) out.lines.push_back(fold_summary(counts));
  return out;
}

}  // namespace vesk::graph
