// Call binding: every call site of one repository graph tried against the strategies in
// their fixed order, then the receiver-typed binder, then the language hook. Repository-wide
// name look-ups are answered from indexes built once per run, so a run stays linear in the
// number of call sites; a large run is split into chunks bound on the pool.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>
#include <type_traits>

#include "vesk/code_domain/script_files.hpp"
#include "vesk/graph/build/copies.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::calls {
namespace {

// The text after the last '.' of the file name of the node's position, as written.
std::optional<std::string> file_name_extension(std::span<const Cell> cells) {
  auto file = position_file_of(cells);
  if (!file) return std::nullopt;
  std::string_view name = *file;
  if (size_t s = name.rfind('/'); s != std::string_view::npos) name.remove_prefix(s + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

bool is_type_kind(std::optional<NodeKind> k) {
  return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::STRUCT ||
         k == NodeKind::ENUM;
}

void fill_node_index(const RepoGraph& g, CallIndexes& ix) {
  ix.node_index.emplace(g.nodes.size());
  for (size_t i = 0; i < g.nodes.size(); ++i) ix.node_index->assign(g.nodes[i].id, i);
}

void fill_types_by_name(const RepoGraph& g, CallIndexes& ix) {
  ix.types_by_name.emplace();
  // Sized once for every listed member at most: grown by doubling, it would be re-bucketed
  // a dozen times.
  size_t listed = 0;
  for (const auto& [container, members] : g.module_members) listed += members.size();
  ix.types_by_name->reserve(listed);
  for (const auto& [container, members] : g.module_members)
    for (const auto& [member_name, node] : members) {
      if (!is_type_kind(kind_of(g.nav, node))) continue;
      auto [it, fresh] = ix.types_by_name->try_emplace(member_name, CallIndexes::TypeHit{node, false});
      if (fresh || it->second.id == node || it->second.ambiguous) continue;
      // Copies of one type held in several files are that type.
      if (copies::same_type_copies(g.nav, it->second.id, node)) {
        it->second.id = copies::first_copy(g.nav, it->second.id, node);
      } else {
        it->second.ambiguous = true;
      }
    }
}

void fill_package_members(const RepoGraph& g, CallIndexes& ix) { ix.package_members = package_members_of(g); }

// The state of one run, or of one chunk of a split run: counters, the receiver reports and
// the callers' extension memo; the indexes are the run's.
struct Run {
  Run(const RepoGraph& graph, CallIndexes& indexes) : g(graph), ix(indexes) {}
  const RepoGraph& g;
  CallIndexes& ix;
  uint64_t enum_self = 0, enum_attribute = 0, interface_static = 0, interface_receiver = 0,
           package_base = 0;
  std::vector<NodeId> enums;
  std::map<std::string, uint64_t> bare_field_skips;  // extension -> refused receivers
  uint64_t constructed_bound = 0, constructed_unbound = 0;
  std::map<std::string, uint64_t> constructed_by_ext;
  std::unordered_map<NodeId, std::optional<std::string>> extensions;

  // The one CLASS/INTERFACE/STRUCT/ENUM any container lists under `name`.
  std::optional<NodeId> unique_type_by_name(std::string_view name) {
    if (!ix.types_by_name) fill_types_by_name(g, ix);
    auto it = ix.types_by_name->find(std::string(name));
    if (it == ix.types_by_name->end() || it->second.ambiguous) return std::nullopt;
    return it->second.id;
  }

  // The declaration of `name` that `module`'s file sees through its own package and the
  // packages it imports on demand.
  std::optional<NodeId> package_visible(NodeId module, std::string_view name) {
    if (!ix.package_members) fill_package_members(g, ix);
    return package_visible_member(g, *ix.package_members, module, name);
  }

  std::optional<NodeId> lookup_symbol(std::string_view name) {
    if (!ix.symbols) ix.symbols.emplace(g);
    return ix.symbols->symbol(name);
  }

  std::optional<std::string> node_file_extension(NodeId node) {
    // Asked per receiver call of a caller: remember the caller's answer.
    auto memo = extensions.find(node);
    if (memo != extensions.end()) return memo->second;
    auto ext = file_extension_of(node);
    extensions.emplace(node, ext);
    return ext;
  }

  std::optional<std::string> file_extension_of(NodeId node) {
    if (!ix.node_index) fill_node_index(g, ix);
    auto at = ix.node_index->find(node);
    if (!at) return std::nullopt;
    auto ext = file_name_extension(g.nodes[*at].cells);
    if (!ext) return std::nullopt;
    for (char& c : *ext) c = text::ascii_lower(c);
    return ext;
  }

  bool allow_bare_field_receiver(NodeId caller) {
    auto ext = node_file_extension(caller);
    if (!ext) return true;
    std::string_view ctor;
    if (code_domain::is_script_extension(*ext) || *ext == "vue") {
      ctor = "constructor";
    } else if (*ext == "py" || *ext == "pyi") {
      ctor = "__init__";
    } else {
      return true;
    }
    const std::string* name = name_of(g.nav, caller);
    if (name && *name == ctor) return true;
    bare_field_skips[*ext] += 1;
    return false;
  }
};

// A chunk's counters added to the run's; chunks are added in their order.
void add_run(Run& into, const Run& part) {
  into.enum_self += part.enum_self;
  into.enum_attribute += part.enum_attribute;
  into.interface_static += part.interface_static;
  into.interface_receiver += part.interface_receiver;
  into.package_base += part.package_base;
  into.enums.insert(into.enums.end(), part.enums.begin(), part.enums.end());
  for (const auto& [ext, n] : part.bare_field_skips) into.bare_field_skips[ext] += n;
  into.constructed_bound += part.constructed_bound;
  into.constructed_unbound += part.constructed_unbound;
  for (const auto& [ext, n] : part.constructed_by_ext) into.constructed_by_ext[ext] += n;
}

bool path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// The type name of a constructor expression ("new a.B<T>(x)" -> "a.B"), or none.
std::optional<std::string> constructed_type(std::string_view text) {
  std::string_view t = text::trim_ascii(text);
  bool wrapped = false;
  if (!t.empty() && t.front() == '(') {
    auto [ok, end] = skip_balanced(t, 0, '(', ')');
    if (ok && end == t.size()) {
      t = text::trim_ascii(t.substr(1, t.size() - 2));
      wrapped = true;
    }
  }
  if (!t.starts_with("new")) return std::nullopt;
  size_t i = 3;
  size_t ws = i;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool lead = false;
  if (t.substr(i).starts_with("::")) {
    i += 2, lead = true;
  } else if (i < t.size() && t[i] == '\\') {
    i += 1, lead = true;
  }
  if (i == ws && !lead) return std::nullopt;  // "newFoo()" is a call, not a constructor
  size_t start = i;
  while (true) {
    size_t seg = i;
    while (i < t.size() && path_char(t[i])) ++i;
    if (i == seg) return std::nullopt;
    if (t.substr(i).starts_with("::")) {
      i += 2;
    } else if (i < t.size() && (t[i] == '.' || t[i] == '\\')) {
      i += 1;
    } else {
      break;
    }
  }
  std::string name(t.substr(start, i - start));
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i < t.size() && t[i] == '<') {
    auto [ok, end] = skip_balanced(t, i, '<', '>');
    if (!ok) return std::nullopt;
    i = end;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  }
  if (i == t.size()) {
    if (!wrapped) return std::nullopt;
    return name;
  }
  if (t[i] != '(') return std::nullopt;
  auto [ok, end] = skip_balanced(t, i, '(', ')');
  if (!ok || end != t.size()) return std::nullopt;
  return name;
}

// The first dotted name of a type text ("pathlib.Path" -> "pathlib").
std::string_view head_name(std::string_view text) { return text.substr(0, text.find('.')); }

std::optional<NodeId> bound_name(const MemberMap* bindings, std::string_view name) {
  if (!bindings) return std::nullopt;
  auto it = bindings->find(std::string(name));
  if (it == bindings->end()) return std::nullopt;
  return it->second;
}

}  // namespace

namespace {

// The declared receiver type text of `c`, with the caller's locals and fields read through
// `local(name)` and `member(name)`, so the binder can answer them from its caller cache.
// The text type (std::string or a view into the graph) is the one `local` returns.
template <class Local, class Member>
auto receiver_type_text(const CallSite& c, Local&& local_of, Member&& member_of)
    -> std::invoke_result_t<Local&, std::string_view> {
  using Text = std::invoke_result_t<Local&, std::string_view>;
  auto from_base = [&](std::string_view base) -> Text {
    auto local = local_of(base);
    if (!local) return member_of(base);
    if (local->empty()) return std::nullopt;
    if (local->starts_with("self.")) return member_of(local->substr(5));
    return local;
  };
  if (const auto* a = std::get_if<QAttribute>(&c.qualifier)) return from_base(a->base);
  if (const auto* r = std::get_if<QComplexReceiver>(&c.qualifier)) {
    std::string_view rest = r->receiver;
    bool cut = false;
    if (rest.size() >= 5 && (rest.starts_with("this.") || rest.starts_with("self."))) {
      rest.remove_prefix(5);
      cut = true;
    }
    if (rest.empty() || rest.find_first_of("() !.?[]\t\n") != std::string_view::npos)
      return std::nullopt;
    return cut ? member_of(rest) : from_base(rest);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> field_receiver_type(const RepoGraph& g, const CallSite& c) {
  return receiver_type_text(
      c, [&](std::string_view n) { return local_type_of(g, c.from, n); },
      [&](std::string_view n) { return member_type_of(g, c.from, n); });
}

namespace {

// What every call site of one caller asks again, looked up at its first site: the sites of
// a caller sit side by side, so each parent walk and map probe is paid once per caller.
struct Caller {
  Caller(const RepoGraph& graph, NodeId id) : g(graph), from(id) {
    module = module_of(g, from);
    if (module)
      if (auto b = g.import_bindings.find(*module); b != g.import_bindings.end()) bindings = &b->second;
  }
  const RepoGraph& g;
  NodeId from = 0;
  std::optional<NodeId> module;
  const MemberMap* bindings = nullptr;

  // Nearest CLASS/STRUCT/ENUM above the caller.
  std::optional<NodeId> enclosing() {
    if (!enclosing_) enclosing_ = enclosing_type(g.nav, from);
    return *enclosing_;
  }
  // The package the caller's file declares itself in (its `package` line), if any.
  const std::string* declared_package() {
    if (!declared_package_ && module) declared_package_ = module_package(g, *module);
    return declared_package_.value_or(nullptr);
  }
  // Nearest PACKAGE above the caller (the walk stops at the first one).
  std::optional<NodeId> package() {
    if (!package_) {
      package_.emplace();
      auto p = g.nav.parents.find(from);
      for (size_t steps = 0; p != g.nav.parents.end() && steps <= g.nav.parents.size(); ++steps) {
        NodeId cur = p->second;
        if (kind_of(g.nav, cur) == NodeKind::PACKAGE) {
          *package_ = cur;
          break;
        }
        p = g.nav.parents.find(cur);
      }
      walked_ = *package_;
      if (*package_) *package_ = home_package(**package_);
    }
    return *package_;
  }
  // The package the parent walk reaches, where `package()` gave the home file's instead.
  std::optional<NodeId> walked_package() {
    package();
    return walked_ == *package_ ? std::nullopt : walked_;
  }
  // As local_type_of(g, from, name), as a view into the graph.
  std::optional<std::string_view> local_type(std::string_view name) {
    if (!locals_) {
      auto f = g.nav.local_types.find(from);
      locals_ = f == g.nav.local_types.end() ? nullptr : &f->second;
    }
    if (!*locals_) return std::nullopt;
    auto t = (*locals_)->find(std::string(name));
    if (t == (*locals_)->end()) return std::nullopt;
    return std::string_view(t->second);
  }
  // As member_type_of(g, from, name), as a view into the graph.
  std::optional<std::string_view> member_type(std::string_view name) {
    if (!fields_) {
      fields_ = nullptr;
      if (auto e = enclosing())
        if (auto f = g.nav.member_types.find(*e); f != g.nav.member_types.end()) fields_ = &f->second;
    }
    if (!*fields_) return std::nullopt;
    auto t = (*fields_)->find(std::string(name));
    if (t == (*fields_)->end() || t->second.empty()) return std::nullopt;
    return std::string_view(t->second);
  }

 private:
  // A member at home in another file than its type's (one definition of a member several
  // files define, its type one node for all of them) sees the package of that path its own
  // file declares, where there is one.
  NodeId home_package(NodeId package) const {
    auto home = g.home_modules.find(from);
    if (home == g.home_modules.end()) return package;
    auto in = enclosing_module(g.nav, package);
    const std::string* pq = qname_of(g.nav, package);
    const std::string* mq = in ? qname_of(g.nav, *in) : nullptr;
    const std::string* hq = qname_of(g.nav, home->second);
    if (!mq || !pq || !hq || *in == home->second || !pq->starts_with(*mq) || pq->compare(mq->size(), 2, "::") != 0)
      return package;
    const NodeId own = node_id(g.repo, NodeKind::PACKAGE, *hq + pq->substr(mq->size()));
    return kind_of(g.nav, own) == NodeKind::PACKAGE ? own : package;
  }
  using TypeTexts = std::unordered_map<std::string, std::string>;
  std::optional<std::optional<NodeId>> enclosing_, package_;
  std::optional<NodeId> walked_;
  std::optional<const std::string*> declared_package_;
  std::optional<const TypeTexts*> locals_, fields_;
};

// A name the caller's own package declares, else one of a package it imports on demand:
// Java and Kotlin see it without a single-type import, unless the file imports that name,
// which then stands for the import even where it bound nothing.
std::optional<NodeId> same_package(Run& run, Caller& caller, std::string_view name) {
  if (!caller.module) return std::nullopt;
  const bool on_demand = run.g.on_demand_packages.contains(*caller.module);
  if (!caller.declared_package() && !on_demand) return std::nullopt;
  if (auto u = run.g.unbound_imports.find(*caller.module);
      u != run.g.unbound_imports.end() && u->second.contains(std::string(name)))
    return std::nullopt;
  return run.package_visible(*caller.module, name);
}

// The type a receiver constructs by calling its name, `Plain()` or `Plain(a, b)`, found as
// the caller sees it: imported, declared in its file or in its package. Only a type counts:
// a function so called returns whatever it returns.
std::optional<NodeId> called_type(Run& run, Caller& caller, std::string_view receiver) {
  size_t i = 0;
  while (i < receiver.size() && path_char(receiver[i])) ++i;
  if (i == 0 || i == receiver.size() || receiver[i] != '(' || receiver.starts_with("new")) return std::nullopt;
  if (receiver[0] >= '0' && receiver[0] <= '9') return std::nullopt;
  auto [ok, end] = skip_balanced(receiver, i, '(', ')');
  if (!ok || end != receiver.size()) return std::nullopt;
  const std::string_view name = receiver.substr(0, i);
  std::optional<NodeId> type;
  if (auto b = bound_name(caller.bindings, name)) {
    type = heritage_import_target(run.g, *b, name);
  } else if (auto m = container_member(run.g, *caller.module, name)) {
    type = m;
  } else {
    type = same_package(run, caller, name);
  }
  if (!type || !is_type_kind(kind_of(run.g.nav, *type))) return std::nullopt;
  return type;
}

std::optional<NodeId> bind_receiver(Run& run, const CallSite& c, Caller& caller) {
  const RepoGraph& g = run.g;
  const NodeId module = *caller.module;
  const MemberMap* bindings = caller.bindings;
  std::string_view receiver;
  if (const auto* a = std::get_if<QAttribute>(&c.qualifier)) {
    receiver = a->base;
  } else if (const auto* r = std::get_if<QComplexReceiver>(&c.qualifier)) {
    receiver = r->receiver;
  } else {
    return std::nullopt;
  }
  const std::string& name = qualifier_name(c.qualifier);
  if (name.empty()) return std::nullopt;
  receiver = text::trim_ascii(receiver);
  if (auto type_name = constructed_type(receiver)) {
    std::optional<NodeId> type;
    if (auto b = bound_name(bindings, *type_name)) {
      type = heritage_import_target(g, *b, *type_name);
      if (type && !is_type_kind(kind_of(g.nav, *type))) type.reset();
    } else if (auto m = container_member(g, module, *type_name)) {
      if (is_type_kind(kind_of(g.nav, *m))) type = m;
    } else if (auto p = same_package(run, caller, *type_name)) {
      if (is_type_kind(kind_of(g.nav, *p))) type = p;
    } else if (!imported_from_outside(g, module, head_name(*type_name))) {
      // A type the file imports from outside the repository is no project namesake of it.
      type = run.unique_type_by_name(*type_name);
    }
    std::optional<NodeId> target;
    if (type) target = type_or_interface_member(g, *type, name);
    (target ? run.constructed_bound : run.constructed_unbound) += 1;
    run.constructed_by_ext[run.node_file_extension(c.from).value_or("?")] += 1;
    return target;
  }
  if (auto type = called_type(run, caller, receiver)) return type_or_interface_member(g, *type, name);
  auto text = receiver_type_text(
      c, [&](std::string_view n) { return caller.local_type(n); },
      [&](std::string_view n) { return caller.member_type(n); });
  if (!text) return std::nullopt;
  if (const auto* a = std::get_if<QAttribute>(&c.qualifier)) {
    if (!caller.local_type(a->base) && !run.allow_bare_field_receiver(c.from))
      return std::nullopt;
  }
  std::optional<NodeId> type = bound_name(bindings, *text);
  if (!type) type = container_member(g, module, *text);
  if (!type)
    if (auto p = same_package(run, caller, *text); p && is_type_kind(kind_of(g.nav, *p))) type = p;
  if (!type && !imported_from_outside(g, module, head_name(*text))) type = run.lookup_symbol(*text);
  if (!type) return std::nullopt;
  return type_or_interface_member(g, *type, name);
}

struct Bound {
  NodeId target = 0;
  Strategy strategy{};
};

std::optional<Bound> bind_bare_name(Run& run, Caller& caller, std::string_view name) {
  const RepoGraph& g = run.g;
  if (auto b = bound_name(caller.bindings, name)) return Bound{*b, Strategy::import_binding};
  if (auto m = container_member(g, *caller.module, name)) return Bound{*m, Strategy::module_symbol};
  if (auto package = caller.package())
    if (auto m = container_member(g, *package, name)) return Bound{*m, Strategy::package_symbol};
  // What the home file's package lacks, its type's package may declare.
  if (auto walked = caller.walked_package())
    if (auto m = container_member(g, *walked, name)) return Bound{*m, Strategy::package_symbol};
  if (auto m = same_package(run, caller, name)) return Bound{*m, Strategy::package_symbol};
  return std::nullopt;
}

std::optional<NodeKind> imported_base_kind(const RepoGraph& g, const MemberMap* bindings,
                                           std::string_view base) {
  auto b = bound_name(bindings, base);
  if (!b) return std::nullopt;
  return kind_of(g.nav, *b);
}

bool is_interface_member(const CodeNav& nav, NodeId node) {
  auto p = parent_of(nav, node);
  return p && kind_of(nav, *p) == NodeKind::INTERFACE;
}

Edge call_edge(NodeId from, NodeId to, code_domain::Evidence ev, uint32_t line) {
  Edge e{from, to, EdgeCategory::CALLS, Confidence::Strong, {}};
  ev.line = line;
  ev.basis = code_domain::EvidenceBasis::site;
  code_domain::set_evidence(e, ev);
  return e;
}

std::string joined_counts(const std::vector<std::pair<std::string, uint64_t>>& entries) {
  std::string out;
  for (const auto& [k, v] : entries) {
    if (!out.empty()) out += ',';
    out += fmt::format("{}:{}", k, v);
  }
  return out;
}

}  // namespace

std::string representative_extension(const RepoGraph& g, const std::vector<NodeId>& ids) {
  const std::string* best = nullptr;
  NodeId best_id = 0;
  for (NodeId id : ids) {
    const std::string* q = qname_of(g.nav, id);
    if (!q) continue;
    if (!best || *q < *best) best = q, best_id = id;
  }
  if (!best) return "?";
  for (const Node& n : g.nodes) {
    if (n.id == best_id) return file_name_extension(n.cells).value_or("?");
  }
  return "?";
}

namespace {

// What one chunk of call sites gives: how many sites it left unbound (moved, in order, to
// the front of its range), the edges drawn in call order, and its counters.
struct ChunkOut {
  size_t left = 0;
  std::vector<Edge> drawn;
  CallBindStats stats;
  HookCounts hook_counts{};
};

void bind_range(Run& run, std::span<CallSite> calls, const CallBindHook* hook, ChunkOut& out) {
  const RepoGraph& g = run.g;
  auto keep = [&](size_t i) {
    if (out.left != i) calls[out.left] = std::move(calls[i]);
    ++out.left;
  };
  // The sites of one caller sit side by side: what they share is looked up once per caller.
  std::optional<Caller> caller;
  for (size_t i = 0; i < calls.size(); ++i) {
    const CallSite& c = calls[i];
    if (!caller || c.from != caller->from) caller.emplace(g, c.from);
    if (!caller->module) {
      keep(i);
      continue;
    }
    const MemberMap* bindings = caller->bindings;
    std::optional<Bound> bound;
    if (const auto* q = std::get_if<QBare>(&c.qualifier)) {
      bound = bind_bare_name(run, *caller, q->name);
    } else if (const auto* q = std::get_if<QSelfMethod>(&c.qualifier)) {
      if (auto t = caller->enclosing()) {
        auto tm = g.type_methods.find(*t);
        if (tm != g.type_methods.end())
          if (auto m = tm->second.find(q->name); m != tm->second.end()) {
            bound = Bound{m->second, Strategy::self_method};
            if (kind_of(g.nav, *t) == NodeKind::ENUM) {
              ++run.enum_self;
              run.enums.push_back(*t);
            }
          }
      }
    } else if (const auto* q = std::get_if<QAttribute>(&c.qualifier)) {
      if (auto t = attribute_target(g, bindings, q->base, q->name)) {
        bound = Bound{*t, Strategy::attribute};
        auto k = imported_base_kind(g, bindings, q->base);
        if (k == NodeKind::ENUM) {
          ++run.enum_attribute;
          run.enums.push_back(*bound_name(bindings, q->base));
        } else if (k == NodeKind::INTERFACE) {
          ++run.interface_static;
        } else if (k == NodeKind::PACKAGE) {
          ++run.package_base;
        }
      } else if (!bound_name(bindings, q->base) && !caller->local_type(q->base) && !caller->member_type(q->base)) {
        // `Credentials.basic(...)` on a type of the caller's own package, which needs no import.
        if (auto b = same_package(run, *caller, q->base))
          if (auto t = named_base_member(g, *b, q->name)) bound = Bound{*t, Strategy::attribute};
      }
    }
    if (!bound)
      if (auto t = bind_receiver(run, c, *caller)) {
        bound = Bound{*t, Strategy::receiver_type};
        if (is_interface_member(g.nav, *t)) ++run.interface_receiver;
      }
    if (bound && hook && hook->refuses && hook->refuses(hook->state, g, c, bound->target)) bound.reset();
    if (bound) {
      out.stats.counts[size_t(bound->strategy)] += 1;
      out.drawn.push_back(call_edge(c.from, bound->target,
                                    strategy_evidence("graph:calls", strategy_name(bound->strategy)),
                                    c.line));
      continue;
    }
    if (hook) {
      std::optional<std::pair<NodeId, code_domain::Evidence>> h;
      if (hook->bind_shared) {
        h = hook->bind_shared(hook->state, g, c, out.hook_counts);
      } else if (hook->bind) {
        h = hook->bind(hook->state, g, c);
      }
      if (h) {
        out.stats.counts[kExtraHookCounter] += 1;
        out.drawn.push_back(call_edge(c.from, h->first, std::move(h->second), c.line));
        continue;
      }
    }
    keep(i);
  }
}

// Call sites per pool task of a split run; below two chunks the run stays on this thread.
constexpr size_t kCallChunk = 2048;

}  // namespace

void bind_calls(RepoGraph& g, std::vector<CallSite>& calls, CallBindStats& stats,
                std::vector<std::string>& lines, const CallBindHook* hook, RunIndexed pool) {
  CallIndexes own;
  CallIndexes& indexes = hook && hook->indexes ? *hook->indexes : own;
  Run run{g, indexes};
  // A hook that writes its own state as it binds keeps the run on this thread.
  bool shareable = !hook || hook->bind_shared || !hook->bind;
  size_t chunks = (calls.size() + kCallChunk - 1) / kCallChunk;
  std::vector<ChunkOut> outs;
  if (pool && shareable && chunks >= 2) {
    pool(4, [&](size_t i) {
      if (i == 0 && !indexes.node_index) fill_node_index(g, indexes);
      if (i == 1 && !indexes.types_by_name) fill_types_by_name(g, indexes);
      if (i == 2 && !indexes.symbols) indexes.symbols.emplace(g, pool);
      if (i == 3 && !indexes.package_members) fill_package_members(g, indexes);
    });
    outs.resize(chunks);
    std::vector<Run> parts(chunks, run);
    pool(chunks, [&](size_t k) {
      size_t begin = k * kCallChunk, end = std::min(calls.size(), begin + kCallChunk);
      bind_range(parts[k], std::span(calls).subspan(begin, end - begin), hook, outs[k]);
    });
    for (const Run& part : parts) add_run(run, part);
  } else {
    outs.resize(1);
    bind_range(run, calls, hook, outs[0]);
  }
  // Appended after binding: the hook reads the graph, which must not move under it. The
  // sites left stay in `calls`, closed up in order.
  size_t drawn = 0;
  for (const ChunkOut& o : outs) drawn += o.drawn.size();
  if (g.edges.capacity() < g.edges.size() + drawn)
    g.edges.reserve(std::max(2 * g.edges.size(), g.edges.size() + drawn));
  size_t kept = 0;
  for (size_t k = 0; k < outs.size(); ++k) {
    ChunkOut& o = outs[k];
    g.edges.insert(g.edges.end(), std::make_move_iterator(o.drawn.begin()),
                   std::make_move_iterator(o.drawn.end()));
    size_t begin = k * kCallChunk;
    if (kept != begin)
      std::move(calls.begin() + begin, calls.begin() + begin + o.left, calls.begin() + kept);
    kept += o.left;
    for (size_t i = 0; i < stats.counts.size(); ++i) stats.counts[i] += o.stats.counts[i];
    if (hook && hook->counts)
      for (size_t i = 0; i < hook->counts->size(); ++i) (*hook->counts)[i] += o.hook_counts[i];
  }
  calls.erase(calls.begin() + kept, calls.end());

  if (run.package_base > 0)
    lines.push_back(fmt::format("[resolve] package-base attribute calls bound: {}", run.package_base));
  if (run.enum_self + run.enum_attribute > 0)
    lines.push_back(fmt::format("[resolve] enum-owned calls bound: self_method={} attribute={} ext={}",
                                run.enum_self, run.enum_attribute,
                                representative_extension(g, run.enums)));
  if (run.interface_static + run.interface_receiver > 0)
    lines.push_back(fmt::format("[iface] interface-method calls bound: {} (receiver={} static={})",
                                run.interface_static + run.interface_receiver,
                                run.interface_receiver, run.interface_static));
  uint64_t skipped = 0;
  std::vector<std::pair<std::string, uint64_t>> skips;
  for (const auto& [ext, n] : run.bare_field_skips) {
    skipped += n;
    skips.emplace_back(ext, n);
  }
  if (skipped > 0)
    lines.push_back(fmt::format("[recv] bare field receivers skipped outside constructor: {} (ext={})",
                                skipped, joined_counts(skips)));
  if (run.constructed_bound + run.constructed_unbound > 0) {
    std::vector<std::pair<std::string, uint64_t>> by_ext(run.constructed_by_ext.begin(),
                                                         run.constructed_by_ext.end());
    lines.push_back(fmt::format("[recv] constructed receivers: bound={} unbound={} (ext={})",
                                run.constructed_bound, run.constructed_unbound,
                                joined_counts(by_ext)));
  }
  // The run's own indexes are large tables of small entries: freed side by side on the pool.
  if (pool && &indexes == &own)
    pool(4, [&](size_t i) {
      if (i == 0) own.types_by_name.reset();
      if (i == 1) own.symbols.reset();
      if (i == 2) own.node_index.reset();
      if (i == 3) own.package_members.reset();
    });
}

}  // namespace vesk::graph::calls
