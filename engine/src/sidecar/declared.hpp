// The overlay's declared model as cell entries: each [[component]], [[layer]], [[constraint]],
// [[decision]] and [[note]] stanza becomes one record (its entry, id, where it wants to be
// anchored), and the build writes the records onto the graph. Runs on the building thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/engine/answers.hpp"
#include "vesk/engine/overlay/overlay.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::engine::sidecar {

struct DeclaredAnchor {
  enum class Kind : uint8_t { Qname, Scope, Path, Component };
  Kind kind = Kind::Scope;
  std::optional<std::string> text;  // Qname, Path (as written), Component; Scope: none allowed
  std::string resolved;             // Path only: the first path resolved, "." for none
  bool operator==(const DeclaredAnchor&) const = default;
};

struct DeclaredCell {
  std::string id;                          // "component:api", "note#3"
  std::string decl;                        // ".vesk/overlay.toml:12"
  std::optional<std::string> component;    // components: the name
  std::optional<std::string> rejected;     // components: the lost path claim
  DeclaredAnchor anchor;
  nlohmann::json entry;
  std::string label;                       // component, layer, constraint, decision, note
  graph::CellType cell_type = graph::CellType::CONSTRAINT;
  bool counts_declared = false;
  bool counts_model = false;
};

// One repository's ingest: the project roots of the graph (sorted by path) and the paths
// resolved so far, each written path once.
struct DeclaredContext {
  std::vector<answers::ProjectRoot> roots;
  std::map<std::string, std::string> resolved;
};

// Normalised, then a project path, qname or label becomes that project's path.
std::string resolve_declared_path(DeclaredContext& ctx, const std::string& written);
// Components, layers, constraints, decisions, notes; each group in file order.
std::vector<DeclaredCell> declared_cells(const overlay::OverlayFile& file, DeclaredContext& ctx);

}  // namespace vesk::engine::sidecar
