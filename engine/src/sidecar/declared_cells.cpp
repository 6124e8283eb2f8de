// Overlay stanzas -> declared records: entry objects, ids, anchors, and the rule that no two
// components claim one path.
#include <fmt/format.h>

#include "sidecar/cells.hpp"
#include "sidecar/declared.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::sidecar {

namespace {

using Json = nlohmann::json;
using OptJson = std::optional<Json>;

// The pairs whose value is present.
Json entry_object(std::initializer_list<std::pair<const char*, OptJson>> pairs) {
  // An empty optional leaves no key at all, so a field the stanza did not give is absent from the
  // entry instead of null.
  Json o = Json::object();
  for (const auto& [k, v] : pairs)
    if (v) o[k] = *v;
  return o;
}

// Whitespace alone counts as no text.
bool has_text(const std::optional<std::string>& s) { return s && !vesk::text::trim(*s).empty(); }

// Trimming only decides whether the text counts: " use v2 " is stored with its spaces, while "  "
// yields no value and so no key.
OptJson when_non_blank(const std::optional<std::string>& s) {
  return has_text(s) ? OptJson(*s) : std::nullopt;
}

// (resolved, as written) of a non-blank declared path; neither otherwise.
std::pair<OptJson, OptJson> declared_path_pair(DeclaredContext& ctx, const std::optional<std::string>& s) {
  // Both halves are empty together, so an entry holds the resolved path and its raw form as a pair
  // or has neither key.
  if (!has_text(s)) return {};
  return {Json(resolve_declared_path(ctx, *s)), Json(*s)};
}

// An empty list gives an empty array, not a missing key; a caller that wants the key dropped has
// to test for emptiness first, as the constraints do for categories.
Json text_list(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

DeclaredAnchor qname_anchor(const std::string& text) {
  return {DeclaredAnchor::Kind::Qname, text, {}};
}

// Claims are settled in file order: a component takes its paths only when none of them conflicts.
// If A has "src" and B has "src" and "lib", B is rejected and "lib" stays free, so a later C may
// claim it. A rejected component still becomes a record, so that the ingest can report it.
void add_components(const overlay::OverlayFile& file, DeclaredContext& ctx, std::vector<DeclaredCell>& out) {
  std::map<std::string, std::string> claims;  // resolved path -> owning component
  for (const auto& spanned : file.config.component) {
    const overlay::ComponentDecl& c = spanned.value;
    DeclaredCell d;
    d.decl = file.location(spanned.range.start);
    std::vector<std::string> resolved;
    // Built in the order of c.paths, so index i means the same path in both lists; the message and
    // the anchor below rely on that.
    for (const auto& p : c.paths) resolved.push_back(resolve_declared_path(ctx, p));
    // Stops at the first conflict. The owner is an earlier component, or this one when two of its
    // own paths resolve alike: "./src" and "src/" both normalise to "src", so at i = 1 the search
    // of the elements before i finds the first and the component is rejected against its own name.
    for (size_t i = 0; i < resolved.size() && !d.rejected; ++i) {
      std::optional<std::string> owner;
      if (auto it = claims.find(resolved[i]); it != claims.end()) owner = it->second;
      else if (std::find(resolved.begin(), resolved.begin() + i, resolved[i]) != resolved.begin() + i)
        owner = c.name;
      if (owner)
        d.rejected = fmt::format("path {} -> {} is already claimed by component {}", c.paths[i],
                                 resolved[i], *owner);
    }
    if (!d.rejected)
      for (const auto& r : resolved) claims.emplace(r, c.name);
    d.id = "component:" + c.name;
    d.component = c.name;
    // Without an explicit anchor the first path decides where the component goes; one with no
    // paths gets "." and so aims at the repository root.
    d.anchor = c.anchor ? qname_anchor(*c.anchor)
                        : DeclaredAnchor{DeclaredAnchor::Kind::Path,
                                         c.paths.empty() ? std::string() : c.paths.front(),
                                         resolved.empty() ? std::string(".") : resolved.front()};
    d.entry = entry_object({{"source", Json("overlay")},
                            {"id", Json(d.id)},
                            {"kind", Json("component")},
                            {"name", Json(c.name)},
                            {"paths", text_list(resolved)},
                            {"paths_raw", text_list(c.paths)},
                            {"text", when_non_blank(c.text)},
                            {"origin", Json(overlay::origin_name(c.origin))},
                            {"decl", Json(d.decl)}});
    d.label = "component";
    d.cell_type = graph::CellType::CONSTRAINT;
    d.counts_model = true;
    out.push_back(std::move(d));
  }
}

void add_layers(const overlay::OverlayFile& file, std::vector<DeclaredCell>& out) {
  // File order is the rank: the first layer gets 0, the next 1. The stored value is capped at
  // 4294967295 so that it fits 32 bits.
  uint64_t rank = 0;
  for (const auto& spanned : file.config.layer) {
    const overlay::LayerDecl& l = spanned.value;
    DeclaredCell d;
    d.decl = file.location(spanned.range.start);
    d.id = "layer:" + l.name;
    // A layer follows its first component, whose own anchor the ingest remembers by name; the
    // others in the list have no influence on the place.
    d.anchor = {DeclaredAnchor::Kind::Component, l.components.empty() ? std::string() : l.components.front(), {}};
    d.entry = entry_object({{"source", Json("overlay")},
                            {"id", Json(d.id)},
                            {"kind", Json("layer")},
                            {"name", Json(l.name)},
                            {"rank", Json(std::min<uint64_t>(rank++, 0xFFFFFFFFull))},
                            {"components", text_list(l.components)},
                            {"strict", Json(l.strict)},
                            {"decl", Json(d.decl)}});
    d.label = "layer";
    d.cell_type = graph::CellType::CONSTRAINT;
    d.counts_model = true;
    out.push_back(std::move(d));
  }
}

void add_constraints(const overlay::OverlayFile& file, DeclaredContext& ctx, std::vector<DeclaredCell>& out) {
  for (const auto& spanned : file.config.constraint) {
    const overlay::ConstraintDecl& c = spanned.value;
    DeclaredCell d;
    d.decl = file.location(spanned.range.start);
    d.id = c.id;
    d.label = "constraint";
    d.cell_type = graph::CellType::CONSTRAINT;
    d.counts_declared = true;
    // An empty list becomes a missing key here, so "no categories given" has a single form in the
    // entry.
    const OptJson categories = c.categories.empty() ? std::nullopt : OptJson(text_list(c.categories));
    const Json origin(overlay::origin_name(c.origin));
    // An allow rule belongs to the component model: its ends are stored as written and never
    // resolved as paths, and without an anchor it goes where its `from` component went. It counts
    // both as a declared constraint and as part of the model.
    if (c.kind == "allow") {
      d.counts_model = true;
      d.anchor = c.anchor ? qname_anchor(*c.anchor)
                          : DeclaredAnchor{DeclaredAnchor::Kind::Component, c.from.value_or(""), {}};
      d.entry = entry_object({{"source", Json("overlay")},
                              {"id", Json(c.id)},
                              {"kind", Json("allow")},
                              {"from", Json(c.from.value_or(""))},
                              {"to", c.to ? OptJson(*c.to) : std::nullopt},
                              {"categories", categories},
                              {"text", when_non_blank(c.text)},
                              {"origin", origin},
                              {"decl", Json(d.decl)}});
    } else {
      // A forbid_edge rule is placed by its `from` path, every other kind in this branch by its
      // `scope`. An absent field stays empty here and is read as the repository root when the
      // anchor is resolved.
      const std::optional<std::string>& scope_field = c.kind == "forbid_edge" ? c.from : c.scope;
      d.anchor = c.anchor ? qname_anchor(*c.anchor)
                          : DeclaredAnchor{DeclaredAnchor::Kind::Scope, scope_field, {}};
      // Each path is kept twice, resolved and as the overlay wrote it.
      auto [from, from_raw] = declared_path_pair(ctx, c.from);
      auto [to, to_raw] = declared_path_pair(ctx, c.to);
      auto [scope, scope_raw] = declared_path_pair(ctx, c.scope);
      d.entry = entry_object({{"source", Json("overlay")},
                              {"id", Json(c.id)},
                              {"kind", Json(c.kind)},
                              {"from", from},
                              {"from_raw", from_raw},
                              {"to", to},
                              {"to_raw", to_raw},
                              {"scope", scope},
                              {"scope_raw", scope_raw},
                              {"categories", categories},
                              {"text", when_non_blank(c.text)},
                              {"origin", origin},
                              {"decl", Json(d.decl)}});
    }
    out.push_back(std::move(d));
  }
}

void add_decisions_and_notes(const overlay::OverlayFile& file, std::vector<DeclaredCell>& out) {
  for (const auto& spanned : file.config.decision) {
    const overlay::DecisionDecl& c = spanned.value;
    DeclaredCell d;
    d.decl = file.location(spanned.range.start);
    d.id = c.id;
    d.anchor = c.anchor ? qname_anchor(*c.anchor) : DeclaredAnchor{DeclaredAnchor::Kind::Scope, c.scope, {}};
    d.entry = entry_object({{"source", Json("overlay")},
                            {"id", Json(c.id)},
                            {"title", when_non_blank(c.title)},
                            {"status", when_non_blank(c.status)},
                            {"text", when_non_blank(c.text)},
                            {"decl", Json(d.decl)}});
    d.label = "decision";
    d.cell_type = graph::CellType::DECISION;
    d.counts_declared = true;
    out.push_back(std::move(d));
  }
  size_t position = 0;
  for (const auto& spanned : file.config.note) {
    const overlay::NoteDecl& n = spanned.value;
    // Counted for every note, named or not, so the third note without an id is "note#3" even when
    // the first two have ids. Inserting a note above it therefore changes its generated id.
    ++position;
    DeclaredCell d;
    d.decl = file.location(spanned.range.start);
    d.id = n.id ? *n.id : fmt::format("note#{}", position);
    // A note has no scope to fall back on: if its qname finds no node, the note is orphaned.
    d.anchor = qname_anchor(n.anchor);
    d.entry = entry_object({{"source", Json("overlay")},
                            {"id", Json(d.id)},
                            {"text", Json(n.text)},
                            {"by", when_non_blank(n.by)},
                            {"decl", Json(d.decl)}});
    d.label = "note";
    d.cell_type = graph::CellType::CONV;
    d.counts_declared = true;
    out.push_back(std::move(d));
  }
}

}  // namespace

std::string resolve_declared_path(DeclaredContext& ctx, const std::string& written) {
  // The key is the text as written, so "./src" and "src" are cached apart with the same result.
  // Since a cached result is not computed again, ctx.roots must be filled before the first call.
  if (auto it = ctx.resolved.find(written); it != ctx.resolved.end()) return it->second;
  std::string out = answers::resolve_scope(ctx.roots, normalize_declared_path(written));
  ctx.resolved.emplace(written, out);
  return out;
}

std::vector<DeclaredCell> declared_cells(const overlay::OverlayFile& file, DeclaredContext& ctx) {
  std::vector<DeclaredCell> out;
  // Components must come first: the ingest walks the records in this order, and layers and allow
  // rules look up where their component was anchored.
  add_components(file, ctx, out);
  add_layers(file, out);
  add_constraints(file, ctx, out);
  add_decisions_and_notes(file, out);
  // Overlay text is free text from the checkout, like a written entry: redacted before any
  // cell holds it.
  for (DeclaredCell& d : out) redact_entry(d.entry);
  return out;
}

}  // namespace vesk::engine::sidecar
