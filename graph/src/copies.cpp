// Members that several files define under one qname: kept apart as nodes of their own, and
// the calls into them spread over the definitions nearest each caller.
#include "vesk/graph/build/copies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::copies {

std::string copy_qname(std::string_view qname, std::string_view file) {
  std::string out(qname);
  out.append(" @").append(file);
  return out;
}

namespace {

// Whether a method node of a file stands in a class of that file (defined in its body, or out
// of line after it), rather than in the file or a namespace waiting for the out-of-line pass.
bool in_class(const CodeNav& nav, NodeId id) {
  auto p = nav.parents.find(id);
  if (p == nav.parents.end()) return false;
  auto k = nav.kinds.find(p->second);
  return k != nav.kinds.end() && (k->second == NodeKind::CLASS || k->second == NodeKind::STRUCT);
}

// The files of a node's POSITION cells, in cell order, each once.
std::vector<std::string> position_files(const Node& n) {
  std::vector<std::string> out;
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::POSITION) continue;
    auto pos = decode_position(c);
    if (pos && std::find(out.begin(), out.end(), pos->file) == out.end()) out.push_back(std::move(pos->file));
  }
  return out;
}

// The part of a copy's qname before " @" when what follows is one of its files, so a name
// that merely holds " @" (a trait's method, a route's host) is no copy.
std::optional<std::string_view> copy_base(std::string_view qname, const std::vector<std::string>& files) {
  const size_t at = qname.rfind(" @");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view file = qname.substr(at + 2);
  if (std::find(files.begin(), files.end(), file) == files.end()) return std::nullopt;
  return qname.substr(0, at);
}

// Leading path segments two files share, the file name counting as the last: a file shares
// all of its own, a file beside it all but the name.
size_t shared_segments(std::string_view a, std::string_view b) {
  size_t shared = 0, i = 0;
  while (i <= a.size() && i <= b.size()) {
    const size_t ea = a.find('/', i), eb = b.find('/', i);
    const std::string_view sa = a.substr(i, ea == std::string_view::npos ? std::string_view::npos : ea - i);
    const std::string_view sb = b.substr(i, eb == std::string_view::npos ? std::string_view::npos : eb - i);
    if (sa.empty() || sa != sb) break;
    ++shared;
    if (ea == std::string_view::npos || eb == std::string_view::npos) break;
    i = ea + 1;
  }
  return shared;
}

// The parameter lists a node's CODE cells write after its name, white space dropped, each
// once: a qname carries no signature, so two definitions of one name that take other
// parameters are overloads (both stay reachable), while those that take the same ones are
// one function written once per file. A cell that shows no list gives the empty key.
std::vector<std::string> parameter_keys(const Node& n, std::string_view name) {
  std::vector<std::string> out;
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
    const std::string_view code = c.payload.data;
    std::string key;
    for (size_t at = name.empty() ? std::string_view::npos : code.find(name); at != std::string_view::npos;
         at = code.find(name, at + 1)) {
      auto word = [](char ch) { return ch == '_' || (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'); };
      if (at > 0 && word(code[at - 1])) continue;  // the name inside a longer word
      size_t i = at + name.size();
      while (i < code.size() && text::is_ascii_space(code[i])) ++i;
      if (i < code.size() && code[i] == '<') {
        auto [ok, end] = calls::skip_balanced(code, i, '<', '>');
        if (!ok) break;
        i = end;
        while (i < code.size() && text::is_ascii_space(code[i])) ++i;
      }
      if (i >= code.size() || code[i] != '(') continue;
      auto [ok, end] = calls::skip_balanced(code, i, '(', ')');
      if (!ok) break;
      for (char ch : code.substr(i, end - i))
        if (!text::is_ascii_space(ch)) key.push_back(ch);
      break;
    }
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(std::move(key));
  }
  if (out.empty()) out.emplace_back();
  return out;
}

struct Member {
  NodeId id = 0;
  std::vector<std::string> files;
  std::vector<std::string> keys;  // parameter_keys
};

Member member_of(const RepoGraph& g, const Node& n, std::vector<std::string> files) {
  const std::string* name = name_of(g.nav, n.id);
  return {n.id, std::move(files), parameter_keys(n, name ? *name : std::string_view())};
}

}  // namespace

std::optional<std::string_view> copy_base(std::string_view qname, const Node& n) {
  if (qname.find(" @") == std::string_view::npos) return std::nullopt;
  return copy_base(qname, position_files(n));
}

uint64_t separate_copies(std::vector<FileParse>& files, RepoId repo) {
  // The file that first defined a method id in a class, and the one that first defined it
  // outside: each sort keeps the id in its first file, a later file's of that sort is a copy.
  std::unordered_map<NodeId, std::pair<size_t, size_t>> first_file;
  constexpr size_t kNone = SIZE_MAX;
  uint64_t renamed = 0;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    FileParse& f = files[fi];
    std::unordered_map<NodeId, NodeId> moved;
    std::unordered_map<NodeId, std::string> moved_qname;
    for (const Node& n : f.nodes) {
      auto k = f.nav.kinds.find(n.id);
      if (k == f.nav.kinds.end() || k->second != NodeKind::METHOD) continue;
      const bool in_body = in_class(f.nav, n.id);
      size_t& first = in_body ? first_file.try_emplace(n.id, kNone, kNone).first->second.first
                              : first_file.try_emplace(n.id, kNone, kNone).first->second.second;
      if (first == kNone) first = fi;
      if (first == fi) continue;
      auto q = f.nav.qnames.find(n.id);
      auto pos = position_span(n.cells);
      if (q == f.nav.qnames.end() || !pos) continue;
      std::string qname = copy_qname(q->second, pos->file);
      moved.emplace(n.id, node_id(repo, NodeKind::METHOD, qname));
      moved_qname.emplace(n.id, std::move(qname));
    }
    renamed += moved.size();
    rekey_file(f, moved, moved_qname);
  }
  return renamed;
}

namespace {

// The definitions of each member defined in several files: the one that kept the qname, then
// its copies in node order; `row` holds every node's row once there is a group.
struct Groups {
  std::vector<std::vector<Member>> groups;
  std::unordered_map<NodeId, size_t> group_of, row;
};

Groups definition_groups(const RepoGraph& g) {
  Groups out;
  std::unordered_map<std::string_view, std::vector<Member>> by_base;
  std::vector<std::string_view> bases;  // in order of first copy
  for (const Node& n : g.nodes) {
    const std::string* q = qname_of(g.nav, n.id);
    if (!q || q->find(" @") == std::string::npos) continue;
    auto files = position_files(n);
    auto base = copy_base(*q, files);
    if (!base) continue;
    auto [at, fresh] = by_base.try_emplace(*base);
    if (fresh) bases.push_back(*base);
    // The copy's own file first: the one its definition is written in.
    auto own = std::find(files.begin(), files.end(), q->substr(base->size() + 2));
    std::rotate(files.begin(), own, own + 1);
    at->second.push_back(member_of(g, n, std::move(files)));
  }
  if (by_base.empty()) return out;
  for (size_t r = 0; r < g.nodes.size(); ++r) out.row.emplace(g.nodes[r].id, r);
  for (std::string_view base : bases) {
    std::vector<Member>& copies = by_base[base];
    const auto k = kind_of(g.nav, copies.front().id);
    std::vector<Member> group;
    if (k)
      if (auto first = out.row.find(node_id(g.repo, *k, base)); first != out.row.end())
        group.push_back(member_of(g, g.nodes[first->second], position_files(g.nodes[first->second])));
    for (Member& m : copies) group.push_back(std::move(m));
    if (group.size() < 2) continue;
    for (const Member& m : group) out.group_of.emplace(m.id, out.groups.size());
    out.groups.push_back(std::move(group));
  }
  return out;
}

}  // namespace

uint64_t home_copies(RepoGraph& g) {
  const Groups found = definition_groups(g);
  if (found.groups.empty()) return 0;
  std::unordered_map<std::string, NodeId> module_of_file;
  for (const Node& n : g.nodes)
    if (kind_of(g.nav, n.id) == NodeKind::MODULE)
      if (auto pos = position_span(n.cells)) module_of_file.try_emplace(std::move(pos->file), n.id);
  uint64_t homed = 0;
  for (const std::vector<Member>& group : found.groups)
    for (const Member& m : group) {
      if (m.files.empty()) continue;
      auto home = module_of_file.find(m.files.front());
      if (home == module_of_file.end()) continue;
      g.home_modules.insert_or_assign(m.id, home->second);
      ++homed;
    }
  return homed;
}

CopyCalls spread_calls(RepoGraph& g) {
  CopyCalls out;
  Groups found = definition_groups(g);
  const auto& groups = found.groups;
  const auto& group_of = found.group_of;
  const auto& row = found.row;
  if (groups.empty()) return out;
  std::unordered_map<NodeId, std::vector<std::string>> caller_files;
  auto files_of = [&](NodeId id) -> const std::vector<std::string>& {
    auto [at, fresh] = caller_files.try_emplace(id);
    if (fresh)
      if (auto r = row.find(id); r != row.end()) at->second = position_files(g.nodes[r->second]);
    return at->second;
  };
  // Per group, its parameter keys, each with the definitions that take it.
  std::vector<std::vector<std::vector<size_t>>> takers(groups.size());
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    std::vector<std::string_view> keys;
    for (size_t m = 0; m < groups[gi].size(); ++m)
      for (const std::string& k : groups[gi][m].keys) {
        auto at = std::find(keys.begin(), keys.end(), k);
        if (at == keys.end()) {
          keys.push_back(k);
          takers[gi].emplace_back();
          at = keys.end() - 1;
        }
        takers[gi][size_t(at - keys.begin())].push_back(m);
      }
  }
  std::vector<Edge> added;
  std::vector<size_t> scores;
  std::vector<bool> chosen;
  const size_t drawn = g.edges.size();
  for (size_t i = 0; i < drawn; ++i) {
    if (g.edges[i].category != EdgeCategory::CALLS) continue;
    auto gi = group_of.find(g.edges[i].to);
    if (gi == group_of.end()) continue;
    const std::vector<Member>& group = groups[gi->second];
    const std::vector<std::string>& from = files_of(g.edges[i].from);
    scores.assign(group.size(), 0);
    for (size_t m = 0; m < group.size(); ++m)
      for (const std::string& a : from)
        for (const std::string& b : group[m].files) scores[m] = std::max(scores[m], shared_segments(a, b));
    // For each parameter list, the definitions taking it that are nearest the caller.
    chosen.assign(group.size(), false);
    for (const std::vector<size_t>& with_key : takers[gi->second]) {
      size_t best = 0;
      for (size_t m : with_key) best = std::max(best, scores[m]);
      for (size_t m : with_key) chosen[m] = chosen[m] || scores[m] == best;
    }
    const NodeId bound = g.edges[i].to;
    bool bound_nearest = false;
    for (size_t m = 0; m < group.size(); ++m) bound_nearest |= chosen[m] && group[m].id == bound;
    bool placed = bound_nearest;
    for (size_t m = 0; m < group.size(); ++m) {
      if (!chosen[m] || group[m].id == bound) continue;
      if (!placed) {
        g.edges[i].to = group[m].id;
        placed = true;
        ++out.nearer;
        continue;
      }
      Edge e = g.edges[i];
      e.to = group[m].id;
      added.push_back(std::move(e));
      ++out.spread;
    }
  }
  g.edges.insert(g.edges.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return out;
}

std::optional<std::string> report(const CopyCalls& c) {
  if (c.nearer + c.spread == 0) return std::nullopt;
  return fmt::format(
      "[copies] calls into members defined in several files: {} moved to the definition nearest the caller, {} "
      "added to the others as near",
      c.nearer, c.spread);
}

}  // namespace vesk::graph::copies
