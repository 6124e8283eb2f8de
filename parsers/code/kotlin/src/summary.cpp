// The per-repository Kotlin summary: counts over the repository's records and the sums of
// the framework tallies those records carry.
#include <fmt/format.h>

#include <algorithm>

#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/kotlin/kotlin.hpp"

namespace vesk::parsers::code::kotlin {
namespace {

// Every count of the summary lines; each is a sum over files, so chunks of files add up.
struct SummaryCounts {
  // All counts start at zero, so a default-constructed value changes nothing when added.
  uint64_t types = 0, fns = 0, props = 0, routes = 0, imports = 0, scopes = 0;
  uint64_t calls = 0, self = 0, inherits = 0, implements = 0, field_types = 0;
  LocalTypeCounts local;
  graph::KotlinCounts framework;

  // A field added to the struct must be added here too: `repo_summary_lines` sums its chunks
  // through this operator even when it runs serially, and a forgotten field would print as zero.
  SummaryCounts& operator+=(const SummaryCounts& o) {
    types += o.types, fns += o.fns, props += o.props, routes += o.routes;
    imports += o.imports, scopes += o.scopes, calls += o.calls, self += o.self;
    inherits += o.inherits, implements += o.implements, field_types += o.field_types;
    local.typed += o.local.typed, local.unknown += o.local.unknown;
    framework += o.framework;
    return *this;
  }
};

// Adds to `out` without resetting it, so calls accumulate over files. An empty type string marks a
// local of unknown type: a scope with `a` of type `Foo` and `b` of type "" adds one to `typed` and
// one to `unknown`.
void count_locals(const graph::FileParse& f, LocalTypeCounts& out) {
  for (const auto& [scope, types] : f.nav.local_types)
    for (const auto& [name, type] : types) (type.empty() ? out.unknown : out.typed) += 1;
}

// Kept apart from `count_file` so that `refs_summary_line` can produce its line without reading
// the other maps.
void count_refs(const graph::FileParse& f, SummaryCounts& c) {
  c.calls += f.calls.size();
  // The test yields a bool, which adds 1 or 0; `self` is thus a subset of `calls`.
  for (const auto& call : f.calls)
    c.self += std::holds_alternative<graph::QSelfMethod>(call.qualifier);
  for (const auto& u : f.unresolved) {
    c.inherits += u.category == graph::EdgeCategory::INHERITS_FROM;
    c.implements += u.category == graph::EdgeCategory::IMPLEMENTS;
  }
  // Sums the members, not the entries: two types with three and one recorded members add 4.
  for (const auto& [id, members] : f.nav.member_types) c.field_types += members.size();
}

void count_file(const graph::FileParse& f, SummaryCounts& c) {
  using K = graph::NodeKind;
  // Each id has one kind and so adds to at most one of these counts; kinds not listed, DATA_ENTITY
  // among them, are left out.
  for (const auto& [id, k] : f.nav.kinds) {
    c.types += k == K::CLASS || k == K::INTERFACE || k == K::ENUM;
    c.fns += k == K::FUNCTION || k == K::METHOD;
    c.props += k == K::ATTRIBUTE || k == K::STATE_VAR;
    c.routes += k == K::ROUTE;
  }
  c.imports += f.imports.size();
  // Counts scopes, including one whose map of locals is empty, so `scopes` can exceed `typed` plus
  // `unknown`.
  c.scopes += f.nav.local_types.size();
  c.framework += f.kotlin;
  count_refs(f, c);
  count_locals(f, c.local);
}

// The one place that formats this line, so `refs_summary_line` and `repo_summary_lines` cannot
// differ in its wording.
std::string refs_line(const SummaryCounts& c, std::string_view repo_text) {
  return fmt::format(
      "[kotlin] refs: calls={} self={} inherits={} implements={} field_types={} repo={}", c.calls,
      c.self, c.inherits, c.implements, c.field_types, repo_text);
}

}  // namespace

LocalTypeCounts count_local_types(std::span<const graph::FileParse> files) {
  LocalTypeCounts out;
  for (const auto& f : files) count_locals(f, out);
  return out;
}

std::string refs_summary_line(std::span<const graph::FileParse> files,
                              std::string_view repo_text) {
  SummaryCounts c;
  // Only the reference counts are filled; the other fields stay zero and `refs_line` does not
  // print them.
  for (const auto& f : files) count_refs(f, c);
  return refs_line(c, repo_text);
}

std::vector<std::string> repo_summary_lines(std::span<const graph::FileParse> files,
                                            std::string_view repo_text, RunChunks run) {
  // Reading every record's maps is a serial stretch of the build on a large repository:
  // chunks of files are counted on the pool and summed in chunk order.
  constexpr size_t kChunk = 256;
  // Rounds up: 600 files give (600 + 255) / 256 = 3 parts, 512 give 2, and none give 0, in which
  // case the lines are still printed with zero counts.
  std::vector<SummaryCounts> parts((files.size() + kChunk - 1) / kChunk);
  // Each call writes only its own slot of `parts`, which has its full size beforehand, so
  // different parts can run at once without a lock. With 600 files, part 2 covers indexes 512 to
  // 599, the end being clamped to the file count.
  auto count_part = [&](size_t part) {
    size_t end = std::min(files.size(), (part + 1) * kChunk);
    for (size_t i = part * kChunk; i < end; ++i) count_file(files[i], parts[part]);
  };
  if (run && parts.size() > 1) {
    // `run` must have finished every part when it returns: `count_part` refers to locals of this
    // function, and `parts` is read right after.
    run(parts.size(), count_part);
  } else {
    for (size_t part = 0; part < parts.size(); ++part) count_part(part);
  }
  SummaryCounts c;
  for (const auto& p : parts) c += p;
  const graph::KotlinCounts& k = c.framework;
  std::vector<std::string> out;
  // The `routes` figure here counts ROUTE nodes of any framework, whereas the lines for Spring and
  // Ktor print tallies kept while parsing, so the figures need not add up.
  out.push_back(fmt::format(
      "[kotlin] entities: {} file(s) types={} fns={} props={} imports={} routes={} repo={}",
      files.size(), c.types, c.fns, c.props, c.imports, c.routes, repo_text));
  out.push_back(refs_line(c, repo_text));
  out.push_back(fmt::format("[kotlin] local types: scopes={} typed={} unknown={} repo={}", c.scopes,
                            c.local.typed, c.local.unknown, repo_text));
  out.push_back(fmt::format(
      "[kotlin/spring] stereotypes={} routes={} composed={} injects={} entities={} repos={} "
      "repo={}",
      k.stereotypes, k.spring_routes, k.composed, k.injects, k.entities, k.repos, repo_text));
  out.push_back(fmt::format("[kotlin/ktor] ast routes={} handled_by={} (text_scan_would_find={}) repo={}",
                            k.ktor_ast_routes, k.ktor_handled_by, k.ktor_text_scan, repo_text));
  out.push_back(fmt::format("[kotlin/retrofit] endpoints={} components={} spring_clients={} repo={}",
                            k.retrofit_endpoints, k.components, k.spring_clients, repo_text));
  out.push_back(fmt::format("[kotlin-ktor-client] endpoints={} repo={}", k.ktor_client_endpoints,
                            repo_text));
  // Always seven lines in the same order, whatever was found; a framework that does not occur is
  // reported with zeros, not left out.
  return out;
}

}  // namespace vesk::parsers::code::kotlin
