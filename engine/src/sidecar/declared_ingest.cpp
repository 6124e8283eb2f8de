// The declared model of a repository's overlay onto the built graph: validate each record,
// anchor it (qname, project, module, or where its component went), write it with the upsert
// at every copy of the node, and report the counts; then the count of declared rules.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "build/overlay_glue.hpp"
#include "log.hpp"
#include "sidecar/cells.hpp"
#include "sidecar/declared.hpp"
#include "sidecar/json_line.hpp"
#include "sidecar/snapshot_steps.hpp"
#include "vesk/engine/check.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build {

namespace {

using sidecar::CellAnchor;
using sidecar::DeclaredAnchor;
using sidecar::DeclaredCell;

// Limits only the log: with 40 details, 32 are printed and a last line reports 8 more. The tallies
// and the kept rules are unaffected.
constexpr size_t kMaxDeclaredDetails = 32;

// Matters only to the counts in the log; the write treats each kind of anchor alike.
enum class AnchorKind : uint8_t { qname, project, module };

struct Anchored {
  graph::NodeId node = 0;
  AnchorKind kind = AnchorKind::qname;
};

// Two separate tallies, one for constraints, decisions and notes, one (model_*) for components,
// layers and allow rules. An allow rule is in both, so the two must not be added up.
struct DeclaredTally {
  uint64_t anchor_qname = 0, anchor_project = 0, anchor_module = 0, orphaned = 0, rejected = 0;
  uint64_t model_anchored = 0, model_orphaned = 0, model_rejected = 0;
};

// Brings its own leading space, so a zero count leaves no gap in the log line.
std::string optional_piece(std::string_view name, uint64_t value) {
  return value ? fmt::format(" {}={}", name, value) : std::string();
}

// One repository's ingest state; the index and its positions cover that repository only.
struct DeclaredIngest {
  // Changed in place while `index` is in use. That works because the ingest only edits the cells
  // inside nodes and never adds, removes or moves a node, so the stored positions stay right.
  graph::Graph& g;
  sidecar::QnameIndex index;
  sidecar::DeclaredContext ctx;
  // Empty until modules() first runs; most anchors are found without it.
  std::optional<std::vector<std::pair<graph::NodeId, std::string>>> module_files;
  // Filled only after a component's entry has been written, so a layer or allow rule cannot follow
  // a component that was rejected or orphaned.
  std::map<std::string, Anchored> component_anchors;

  // The roots come from the whole graph but the index holds one repository, so a root with the
  // right path may find no node here; the loop then goes on to the next root of that path. An
  // ambiguous result is accepted and gives the smallest candidate id.
  std::optional<graph::NodeId> project_at_path(std::string_view path) const {
    const std::optional<std::string> project_kind = "PROJECT";
    for (const auto& r : ctx.roots) {
      if (r.path != path) continue;
      CellAnchor a = sidecar::find_target_node(index, r.qname, project_kind, std::nullopt);
      if (a.kind == CellAnchor::Kind::Bound || a.kind == CellAnchor::Kind::Ambiguous) return a.node;
    }
    return std::nullopt;
  }

  const std::vector<std::pair<graph::NodeId, std::string>>& modules() {
    if (module_files) return *module_files;
    // Set before the scan, so that a repository without modules is remembered as an empty list and
    // not scanned again.
    module_files.emplace();
    for (const auto& [id, at] : index.positions)
      for (auto [r, i] : at) {
        const graph::RepoGraph& rg = g.repos[r];
        auto k = rg.nav.kinds.find(id);
        if (k == rg.nav.kinds.end() || k->second != graph::NodeKind::MODULE) continue;
        for (const graph::Cell& c : rg.nodes[i].cells) {
          // Unusable POSITION cells (bytes, broken JSON, no string "file") are passed over, and
          // the first usable one names the module's file.
          if (c.kind != graph::CellType::POSITION || c.payload.kind == graph::PayloadKind::Bytes) continue;
          auto pos = sidecar::parse_json_value(c.payload.data);
          if (!pos || !pos->is_object()) continue;
          auto f = pos->find("file");
          if (f == pos->end() || !f->is_string()) continue;
          module_files->emplace_back(id, f->get<std::string>());
          break;
        }
      }
    // The positions come from an unordered map, so without sorting the module chosen as an anchor
    // could differ between runs. Sorting also brings together the equal pairs of a node stored at
    // several positions, which unique needs in order to drop them.
    std::sort(module_files->begin(), module_files->end());
    module_files->erase(std::unique(module_files->begin(), module_files->end()), module_files->end());
    return *module_files;
  }

  // The anchor, or the orphan reason.
  std::expected<Anchored, std::string> anchor(const DeclaredAnchor& a) {
    switch (a.kind) {
      case DeclaredAnchor::Kind::Qname: {
        const std::string written = a.text.value_or("");
        // The lookup uses the trimmed name, while the orphan reason shows the text as written. A
        // tie is good enough here and goes to the smallest node id.
        CellAnchor found = sidecar::find_target_node(index, vesk::text::trim(written), std::nullopt, std::nullopt);
        if (found.kind == CellAnchor::Kind::Bound || found.kind == CellAnchor::Kind::Ambiguous)
          return Anchored{found.node, AnchorKind::qname};
        return std::unexpected(fmt::format("anchor={}", written));
      }
      case DeclaredAnchor::Kind::Scope: {
        // No scope at all becomes "", which normalises to ".", the repository root. Unlike a Path
        // anchor, a scope with no PROJECT at its path is orphaned and does not fall back to the
        // root.
        const std::string written = a.text.value_or("");
        const std::string path = sidecar::resolve_declared_path(ctx, written);
        if (auto p = project_at_path(path)) return Anchored{*p, AnchorKind::project};
        return std::unexpected(fmt::format("scope={} -> {} (no PROJECT)", written, path));
      }
      case DeclaredAnchor::Kind::Path: {
        // Tries the project at that very path, then the root project, then the first module, by
        // ascending id, whose file is the path or lies below it. For "src" the file "src/a.ts"
        // matches, but "src2/a.ts" does not, as the character after the prefix must be '/'. With
        // "." any module will do.
        if (auto p = project_at_path(a.resolved)) return Anchored{*p, AnchorKind::project};
        if (auto p = project_at_path(".")) return Anchored{*p, AnchorKind::project};
        for (const auto& [id, file] : modules())
          if (a.resolved == "." || file == a.resolved ||
              (file.size() > a.resolved.size() && file.starts_with(a.resolved) && file[a.resolved.size()] == '/'))
            return Anchored{id, AnchorKind::module};
        return std::unexpected(fmt::format("path={} -> {} (no PROJECT or MODULE)", a.text.value_or(""), a.resolved));
      }
      case DeclaredAnchor::Kind::Component: {
        // The root PROJECT wins even if the component itself was anchored elsewhere; the
        // component's place is used only when there is no such project.
        if (auto p = project_at_path(".")) return Anchored{*p, AnchorKind::project};
        const std::string name = a.text.value_or("");
        if (auto it = component_anchors.find(name); it != component_anchors.end()) return it->second;
        return std::unexpected(
            fmt::format("component={} (no root PROJECT; the component did not anchor)", name));
      }
    }
    return std::unexpected(std::string("unknown anchor"));
  }

  // Where a rule the build could not apply is kept, so the rule check names it: the root
  // PROJECT, else the module of the first file in path order.
  std::optional<graph::NodeId> ignored_anchor() {
    if (auto p = project_at_path(".")) return p;
    // modules() is ordered by node id, not by file, so the smallest path has to be searched for.
    // The strict comparison keeps the lower id when two modules name the same file.
    const std::pair<graph::NodeId, std::string>* first = nullptr;
    for (const auto& m : modules())
      if (!first || m.second < first->second) first = &m;
    if (first) return first->first;
    return std::nullopt;
  }

  // All copies of the node get the entry, or none does.
  std::optional<std::string> write(const DeclaredCell& d, graph::NodeId node) {
    // Works in two passes: the first merges the entry for every copy and stores nothing, the
    // second stores. A stale position or a failed merge at the second copy thus leaves the first
    // untouched.
    auto at = index.positions.find(node);
    if (at == index.positions.end()) return fmt::format("stale index: node {} is not in the index", node);
    std::vector<std::string> payloads;
    for (auto [r, i] : at->second) {
      if (r >= g.repos.size() || i >= g.repos[r].nodes.size() || g.repos[r].nodes[i].id != node)
        return fmt::format("stale index: node {} is not at graph {} node {}", node, r, i);
      // A node without such a cell yields a null payload, which the upsert takes as an empty list.
      const graph::Cell* cell = graph::find_cell(g.repos[r].nodes[i].cells, d.cell_type);
      auto merged = sidecar::upsert_entry(cell ? &cell->payload : nullptr, d.entry);
      if (!merged) return merged.error();
      payloads.push_back(std::move(*merged));
    }
    // The second pass visits the positions in the same order as the first, so k pairs each copy
    // with its own merged text; the copies may have held different entries before.
    size_t k = 0;
    for (auto [r, i] : at->second) {
      auto& cells = g.repos[r].nodes[i].cells;
      // An existing cell keeps its place in the node and only its payload is replaced; otherwise
      // the new cell goes to the end.
      auto cell = std::find_if(cells.begin(), cells.end(), [&](const graph::Cell& c) { return c.kind == d.cell_type; });
      if (cell != cells.end())
        cell->payload = {graph::PayloadKind::Json, std::move(payloads[k++])};
      else
        cells.push_back(graph::json_cell(d.cell_type, std::move(payloads[k++])));
    }
    return std::nullopt;
  }
};

}  // namespace

namespace {

// A rule the build could not apply, as an entry the rule check reports as an error and never
// evaluates: an invariant carrying `ignored`. Its id is the one written unless a kept or
// earlier entry took it (a dropped duplicate), which an upsert would otherwise overwrite.
nlohmann::json ignored_entry(const overlay::IgnoredRule& r, std::set<std::string>* taken) {
  std::string unique = r.id;
  // The insert both tests and reserves the id. With "r1" taken the rule becomes "r1#2", and a
  // second duplicate "r1#3". With a null set the id is used as written.
  for (uint64_t n = 2; taken && !taken->insert(unique).second; ++n) unique = fmt::format("{}#{}", r.id, n);
  nlohmann::json e = nlohmann::json::object();
  e["source"] = "overlay";
  e["id"] = unique;
  e["kind"] = "invariant";
  e["text"] = r.message;
  e["ignored"] = r.message;
  if (r.whole_file) e["unread"] = true;
  return e;
}

}  // namespace

bool ingest_declared_cells(graph::Graph& g, const RepoSetup& setup, const overlay::OverlayFile& file) {
  const auto& cfg = file.config;
  // Ignored rules count too: an overlay whose only rules were dropped still has to leave them in
  // the graph for the rule check.
  if (cfg.constraint.empty() && cfg.decision.empty() && cfg.note.empty() && cfg.component.empty() &&
      cfg.layer.empty() && file.ignored_rules.empty())
    return false;
  const uint64_t allows = std::count_if(cfg.constraint.begin(), cfg.constraint.end(),
                                        [](const auto& c) { return c.value.kind == "allow"; });
  // Built without identity tables, because declared anchors never carry an identity hint and
  // hashing the code cells would be wasted work.
  DeclaredIngest in{g, sidecar::build_qname_index(g, setup.repo, false), {}, std::nullopt, {}};
  // Must precede declared_cells, which resolves paths against these roots and caches the results
  // in the same context.
  in.ctx.roots = answers::project_roots(g);
  const std::vector<DeclaredCell> records = sidecar::declared_cells(file, in.ctx);

  DeclaredTally t;
  std::vector<std::string> details;
  bool written = false;
  // Rules left out, in the order met: the id as written, why, the rule file ignored whole.
  std::vector<overlay::IgnoredRule> unapplied;
  // Ids the file's kept records own (validation leaves no two alike): a stanza dropped whole
  // with one of them (a duplicate) is kept under another, so no upsert replaces the rule.
  std::set<std::string> kept_ids;
  // Collected before any record is handled, and includes those that end up rejected or orphaned,
  // since they are kept below under their own ids.
  for (const DeclaredCell& d : records) kept_ids.insert(d.id);
  for (const DeclaredCell& d : records) {
    const std::string head = fmt::format("{} id={} {}", d.label, d.id, d.decl);
    const bool is_rule = d.cell_type == graph::CellType::CONSTRAINT;
    // The detail line is pushed first because its text also serves as the message of the kept
    // rule. Decisions and notes are only logged and counted; only CONSTRAINT records, components
    // and layers among them, go on to `unapplied`.
    auto reject = [&](const std::string& why) {
      details.push_back(fmt::format("rejected {}: {}", head, why));
      if (is_rule) unapplied.push_back({d.id, details.back()});
      if (d.counts_declared) ++t.rejected;
      if (d.counts_model) ++t.model_rejected;
    };
    // The lost path claim is checked before anything else, so such a component is never anchored
    // and later records cannot follow it.
    if (d.rejected) {
      reject(*d.rejected);
      continue;
    }
    if (auto bad = sidecar::validate_entry(d.cell_type, d.entry)) {
      reject(*bad);
      continue;
    }
    auto at = in.anchor(d.anchor);
    if (!at) {
      details.push_back(fmt::format("orphaned {} {}", head, at.error()));
      if (is_rule) unapplied.push_back({d.id, details.back()});
      if (d.counts_declared) ++t.orphaned;
      if (d.counts_model) ++t.model_orphaned;
      continue;
    }
    if (auto bad = in.write(d, at->node)) {
      reject(*bad);
      continue;
    }
    written = true;
    if (d.counts_declared)
      ++(at->kind == AnchorKind::qname ? t.anchor_qname : at->kind == AnchorKind::project ? t.anchor_project
                                                                                          : t.anchor_module);
    if (d.counts_model) ++t.model_anchored;
    // Remembered only now that the write has succeeded; the layers and allow rules later in the
    // list read it.
    if (d.component) in.component_anchors[*d.component] = *at;
  }
  // What was left out is kept where the rule check reads it, so a gate says why it passed.
  uint64_t unkept = 0;
  // Marks the border between this file's own records and the rules the overlay reader had already
  // ignored. With 2 of the first and 3 of the second, i = 0 and 1 keep their ids and i = 2 to 4
  // get a free one.
  const size_t own = unapplied.size();
  unapplied.insert(unapplied.end(), file.ignored_rules.begin(), file.ignored_rules.end());
  if (!unapplied.empty()) {
    const std::optional<graph::NodeId> anchor = in.ignored_anchor();
    for (size_t i = 0; i < unapplied.size(); ++i) {
      DeclaredCell d;
      d.cell_type = graph::CellType::CONSTRAINT;
      // The ids of the file's own records are already in kept_ids, so passing the set for them
      // would rename each one to "#2"; hence the null pointer.
      d.entry = ignored_entry(unapplied[i], i < own ? nullptr : &kept_ids);
      // Without a root PROJECT or a module there is nowhere to keep the rules: all of them count
      // as unkept, and only the log mentions them.
      if (!anchor || in.write(d, *anchor)) {
        ++unkept;
        continue;
      }
      written = true;
    }
  }

  // Components and layers are not in this sum; they have the model line below, where allow rules
  // are counted a second time.
  const uint64_t declared = cfg.constraint.size() + cfg.decision.size() + cfg.note.size();
  if (declared > 0)
    log_line(fmt::format("[declared] repo={} constraint={} decision={} note={} anchored={} orphaned={} "
                         "(anchor_qname={} anchor_project={}{}){}",
                         setup.source, cfg.constraint.size(), cfg.decision.size(), cfg.note.size(),
                         t.anchor_qname + t.anchor_project + t.anchor_module, t.orphaned, t.anchor_qname,
                         t.anchor_project, optional_piece("anchor_module", t.anchor_module),
                         optional_piece("rejected", t.rejected)));
  if (cfg.component.size() + cfg.layer.size() + allows > 0)
    log_line(fmt::format("[declared] model repo={} components={} layers={} allows={} anchored={} orphaned={}{}",
                         setup.source, cfg.component.size(), cfg.layer.size(), allows, t.model_anchored,
                         t.model_orphaned, optional_piece("rejected", t.model_rejected)));
  if (!unapplied.empty())
    log_line(fmt::format("[declared] unapplied repo={} rules={} kept_for_check={}", setup.source, unapplied.size(),
                         unapplied.size() - unkept));
  for (size_t i = 0; i < details.size() && i < kMaxDeclaredDetails; ++i) log_line("[declared] " + details[i]);
  if (details.size() > kMaxDeclaredDetails)
    log_line(fmt::format("[declared] ... {} more detail lines", details.size() - kMaxDeclaredDetails));
  // True as soon as one entry reached the graph, even if it was only the record of an ignored
  // rule.
  return written;
}

bool ingest_declared_cells(graph::Graph& g, const RepoSetup& setup) {
  if (!setup.overlay) return false;
  return ingest_declared_cells(g, setup, setup.overlay->file);
}

void report_declared_rules(const graph::Graph& g) {
  uint64_t rules = 0, forbid = 0, no_cycle = 0, invariant = 0;
  for (const check::AnchoredRule& r : check::declared_rules(g)) {
    const auto& k = r.rule.kind;
    // Components and layers are returned as rules too but forbid nothing themselves, so they are
    // left out of the count.
    if (std::holds_alternative<parsers::code::RuleComponent>(k) || std::holds_alternative<parsers::code::RuleLayer>(k))
      continue;
    ++rules;
    // Adds the boolean as 0 or 1. A rule of some further kind would still raise `rules`, so the
    // three counts need not add up to it.
    forbid += std::holds_alternative<parsers::code::RuleForbidEdge>(k);
    no_cycle += std::holds_alternative<parsers::code::RuleNoCycle>(k);
    invariant += std::holds_alternative<parsers::code::RuleInvariant>(k);
  }
  if (rules == 0) return;
  log_line(fmt::format("[declared] rules={} (forbid_edge={} no_cycle={} invariant={})", rules, forbid,
                       no_cycle, invariant));
}

}  // namespace vesk::engine::build
