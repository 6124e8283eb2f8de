// Intra-file reference binding of the finish step: calls to the file's own functions and
// class methods, methods referenced as values, enum member reads, and inject() fields.
#include <fmt/format.h>

#include "acc.hpp"
#include "injection.hpp"
#include "ts_util.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code::typescript {

using graph::EdgeCategory;
using graph::NodeKind;

namespace {

bool ascii_upper_first(std::string_view s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }

}  // namespace

// Runs after the walk has filled the lookup maps, so a call can bind to a function or method
// declared below it. A bare `load()` is looked up among the file's functions and `this.load()`
// among the members of the enclosing class. What binds becomes an edge, and the rest goes on to
// fp.calls unbound.
void bind_intra_file_calls(Acc& acc, graph::FileParse& fp, std::string_view tag) {
  for (auto& [cls, site] : acc.calls) {
    std::optional<NodeId> target;
    if (auto* b = std::get_if<graph::QBare>(&site.qualifier)) {
      if (auto it = acc.function_ids.find(b->name); it != acc.function_ids.end())
        target = it->second;
    } else if (auto* s = std::get_if<graph::QSelfMethod>(&site.qualifier); s && cls) {
      // The key is the directly enclosing class, so a method inherited from a base class misses
      // here and its call stays in fp.calls.
      if (auto it = acc.class_members.find({*cls, s->name}); it != acc.class_members.end())
        target = it->second;
    }
    if (target) {
      fp.edges.push_back(intra_file_call_edge(tag, site.from, *target, site.line));
    } else {
      // The move hollows out the entry in acc.calls; its size stays valid, but its contents must
      // not be read afterwards.
      fp.calls.push_back(std::move(site));
    }
  }
}

// The body walk records `this.name` without knowing what the name is, so the filtering happens
// here, once class_members is complete.
void link_method_refs(Acc& acc, graph::FileParse& fp, std::string_view tag) {
  uint64_t uses = 0;
  std::unordered_set<NodeId> targets;
  for (const auto& ref : acc.method_refs) {
    auto it = acc.class_members.find({ref.cls, ref.name});
    if (it == acc.class_members.end()) continue;
    NodeId t = it->second;
    // A method that mentions itself gets no self-edge.
    if (t == ref.from) continue;
    auto k = graph::kind_of(fp.nav, t);
    // class_members also holds STATE_VAR nodes, and reading one of those is no method reference.
    if (!k || *k != graph::NodeKind::METHOD) continue;
    // `this.total` on a getter runs it and yields its result, so it is not a method used as a
    // value.
    if (acc.accessor_methods.contains(t)) continue;
    code_domain::Evidence ev;
    ev.emitter = fmt::format("parser:{}", tag);
    ev.rule = "method_ref";
    ev.line = ref.line;
    ev.basis = code_domain::EvidenceBasis::site;
    fp.edges.push_back(graph::Edge{ref.from, t, graph::EdgeCategory::USES,
                                   graph::Confidence::Strong, {}}
                           .with_cell(code_domain::to_cell(ev)));
    ++uses;
    targets.insert(t);
  }
  if (uses >= 1)
    log_line(fmt::format("[ts-method-refs] uses={} targets={} file={}\n", uses, targets.size(),
                         acc.path));
}

void link_enum_members(Acc& acc, graph::FileParse& fp,
                       const std::unordered_set<std::string>& imported) {
  uint64_t member_uses = 0, member_refs = 0;
  for (const auto& a : acc.member_accesses) {
    if (auto it = acc.enum_members.find({a.object, a.property}); it != acc.enum_members.end()) {
      fp.edges.push_back(graph::Edge{a.from, it->second, graph::EdgeCategory::USES,
                                     graph::Confidence::Strong, {}});
      ++member_uses;
      continue;
    }
    // The object is an enum of this file but the property is none of its members, as in
    // `Color.toString`, so it must not fall through to the import case.
    if (acc.enum_ids.contains(a.object)) continue;
    // An imported name may be anything, so casing decides: `Color.Red` and `Status.ACTIVE` pass,
    // while `Color.red` and `utils.Red` are dropped.
    if (acc.module_id && imported.contains(a.object) && ascii_upper_first(a.object) &&
        ascii_upper_first(a.property)) {
      fp.unresolved.push_back(graph::UnresolvedRef{a.from, *acc.module_id,
                                                   graph::QAttribute{a.object, a.property},
                                                   graph::EdgeCategory::USES, a.line});
      ++member_refs;
    }
  }
  if (!acc.enum_ids.empty() || member_uses != 0 || member_refs != 0)
    log_line(fmt::format("[ts-enums] enums={} members={} member_uses={} member_refs={} file={}\n",
                         acc.enum_ids.size(), acc.enum_members.size(), member_uses, member_refs,
                         acc.path));
}

// Picks the injecting calls out of all recorded field calls by matching the callee against the
// local names of `inject`; with `inject as di`, `di(UserService)` matches.
void inject_fn_refs(Acc& acc, graph::FileParse& fp) {
  auto names = inject_aliases(fp.imports);
  if (names.empty()) return;
  for (const auto& f : acc.class_fields) {
    if (!names.contains(f.callee)) continue;
    if (f.inferred) graph::add_member_type(fp.nav, f.owner, f.inferred->first, f.inferred->second);
    fp.unresolved.push_back(graph::UnresolvedRef{f.owner, f.module, graph::QBare{f.argument},
                                                 graph::EdgeCategory::INJECTS, f.line});
    count_injection(InjectionShape::TS_INJECT_FN);
  }
}

}  // namespace vesk::parsers::code::typescript
