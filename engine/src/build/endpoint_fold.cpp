// Constant folding of client endpoint templates.
#include "build/endpoint_fold.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/routes.hpp"

namespace vesk::engine::build {
namespace {

using nlohmann::ordered_json;
namespace services = parsers::code::extractors::services;

// Sets one key, keeping the position of an existing entry.
void set_entry(ordered_json& hit, const std::string& key, ordered_json value) { hit[key] = std::move(value); }

// One hit: true when folded; `captured` set when a host came with the folded base.
bool fold_hit(graph::Cell& cell, const services::ConstTable& t, bool& captured) {
  captured = false;
  if (cell.payload.kind != graph::PayloadKind::Json) return false;
  auto hit = ordered_json::parse(cell.payload.data, nullptr, false);
  if (!hit.is_object()) return false;
  auto path = hit.find("path");
  if (path == hit.end() || !path->is_string()) return false;
  auto tmpl = hit.find("template");
  std::string source = tmpl != hit.end() && tmpl->is_string() ? tmpl->get<std::string>()
                                                              : path->get<std::string>();
  if (source.find("${") == std::string::npos) return false;
  auto folded = services::fold_template_prefix(source, t);
  if (!folded) return false;
  // Values were masked before they entered the table, so no credential reaches the cell.
  auto parts = code_domain::split_url(*folded);
  std::string new_path = parts.path ? *parts.path : *folded;
  if (new_path.empty() || new_path[0] != '/') new_path = "/" + new_path;
  std::string old = path->get<std::string>();
  if (new_path == old && !parts.host) return false;
  set_entry(hit, "path", new_path);
  set_entry(hit, "folded_from", old);
  if (parts.host && !hit.contains("host")) {
    set_entry(hit, "host", *parts.host);
    captured = true;
  }
  cell.payload.data = hit.dump();
  return true;
}

}  // namespace

EndpointFoldCounts fold_endpoint_templates(rpc_needles::LanguageGroups& groups,
                                           const services::ConstTable& t) {
  EndpointFoldCounts c;
  if (t.values.empty()) return c;
  for (auto& [lang, files] : groups)
    for (auto& f : files)
      for (auto& n : f.nodes) {
        if (graph::kind_of(f.nav, n.id) != graph::NodeKind::ENDPOINT) continue;
        graph::Cell* only = nullptr;
        size_t hits = 0;
        for (auto& cell : n.cells)
          if (cell.kind == graph::CellType::ENDPOINT_HIT) {
            only = &cell;
            ++hits;
          }
        if (hits != 1) continue;
        bool captured = false;
        if (fold_hit(*only, t, captured)) {
          ++c.folded;
          if (captured) ++c.captured;
        }
      }
  return c;
}

std::optional<std::string> endpoint_fold_line(const EndpointFoldCounts& c, std::string_view repo) {
  if (c.folded + c.captured == 0) return std::nullopt;
  return fmt::format("[endpoint-fold] folded {} endpoint paths, captured {} hosts repo={}", c.folded,
                     c.captured, repo);
}

}  // namespace vesk::engine::build
