// The per-repository Kotlin summary: counts over the repository's records and the sums of
// the framework tallies those records carry.
#include <fmt/format.h>

#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/kotlin/kotlin.hpp"

namespace vesk::parsers::code::kotlin {

LocalTypeCounts count_local_types(std::span<const graph::FileParse> files) {
  LocalTypeCounts out;
  for (const auto& f : files)
    for (const auto& [scope, types] : f.nav.local_types)
      for (const auto& [name, type] : types) (type.empty() ? out.unknown : out.typed) += 1;
  return out;
}

std::string refs_summary_line(std::span<const graph::FileParse> files,
                              std::string_view repo_text) {
  uint64_t calls = 0, self = 0, inherits = 0, implements = 0, field_types = 0;
  const auto inh = graph::EdgeCategory::INHERITS_FROM;
  const auto imp = graph::EdgeCategory::IMPLEMENTS;
  for (const auto& f : files) {
    calls += f.calls.size();
    for (const auto& c : f.calls) self += std::holds_alternative<graph::QSelfMethod>(c.qualifier);
    for (const auto& u : f.unresolved) {
      inherits += u.category == inh;
      implements += u.category == imp;
    }
    for (const auto& [id, members] : f.nav.member_types) field_types += members.size();
  }
  return fmt::format("[kotlin] refs: calls={} self={} inherits={} implements={} field_types={} repo={}",
                     calls, self, inherits, implements, field_types, repo_text);
}

std::vector<std::string> repo_summary_lines(std::span<const graph::FileParse> files,
                                            std::string_view repo_text) {
  uint64_t types = 0, fns = 0, props = 0, routes = 0, imports = 0, scopes = 0;
  graph::KotlinCounts c;
  auto is_kind = [](graph::NodeKind k, graph::NodeKind want) { return k == want; };
  for (const auto& f : files) {
    for (const auto& [id, k] : f.nav.kinds) {
      types += is_kind(k, graph::NodeKind::CLASS) || is_kind(k, graph::NodeKind::INTERFACE) ||
               is_kind(k, graph::NodeKind::ENUM);
      fns += is_kind(k, graph::NodeKind::FUNCTION) || is_kind(k, graph::NodeKind::METHOD);
      props += is_kind(k, graph::NodeKind::ATTRIBUTE) || is_kind(k, graph::NodeKind::STATE_VAR);
      routes += is_kind(k, graph::NodeKind::ROUTE);
    }
    imports += f.imports.size();
    scopes += f.nav.local_types.size();
    c += f.kotlin;
  }
  LocalTypeCounts lt = count_local_types(files);
  std::vector<std::string> out;
  out.push_back(fmt::format(
      "[kotlin] entities: {} file(s) types={} fns={} props={} imports={} routes={} repo={}",
      files.size(), types, fns, props, imports, routes, repo_text));
  out.push_back(refs_summary_line(files, repo_text));
  out.push_back(fmt::format("[kotlin] local types: scopes={} typed={} unknown={} repo={}", scopes,
                            lt.typed, lt.unknown, repo_text));
  out.push_back(fmt::format(
      "[kotlin/spring] stereotypes={} routes={} composed={} injects={} entities={} repos={} "
      "repo={}",
      c.stereotypes, c.spring_routes, c.composed, c.injects, c.entities, c.repos, repo_text));
  out.push_back(fmt::format("[kotlin/ktor] ast routes={} handled_by={} (text_scan_would_find={}) repo={}",
                            c.ktor_ast_routes, c.ktor_handled_by, c.ktor_text_scan, repo_text));
  out.push_back(fmt::format("[kotlin/retrofit] endpoints={} components={} spring_clients={} repo={}",
                            c.retrofit_endpoints, c.components, c.spring_clients, repo_text));
  out.push_back(fmt::format("[kotlin-ktor-client] endpoints={} repo={}", c.ktor_client_endpoints,
                            repo_text));
  return out;
}

}  // namespace vesk::parsers::code::kotlin
