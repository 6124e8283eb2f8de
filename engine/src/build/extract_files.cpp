// The file extraction stage: every walked file routed on the pool, results gathered in walk
// order on the calling thread, cache brought in step, summary lines, document provenance.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "build/lang_build.hpp"
#include "build/registry_glue.hpp"
#include "extract/stamp.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/graph/slack.hpp"
#include "vesk/parsers/code/extractors/iac.hpp"
#include "vesk/parsers/code/extractors/prisma.hpp"
#if __has_include("vesk_build_stamp.hpp")
#include "vesk_build_stamp.hpp"
#endif

namespace vesk::engine::build {
namespace {

constexpr std::string_view kDocumentGroups[] = {"avro", "dockerfile", "dotenv", "graphql", "json",
                                                "manifest", "migration", "prisma", "proto", "yaml"};

// A file whose syntax errors hide declaration lines no node holds is named with those lines
// (1-based) beside the files that failed: its declarations there are not in the graph.
std::optional<std::string> unread_error(std::string_view path, const std::vector<graph::UnreadRows>& rows) {
  if (rows.empty()) return std::nullopt;
  std::string out = fmt::format("{}: syntax the grammar could not read hides declarations at line", path);
  if (rows.size() > 1 || rows[0].first != rows[0].last) out += 's';
  for (size_t i = 0; i < rows.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += rows[i].first == rows[i].last ? fmt::format("{}", rows[i].first + 1)
                                         : fmt::format("{}-{}", rows[i].first + 1, rows[i].last + 1);
  }
  return out;
}

struct Sums {
  uint64_t synthetic = 0, reused = 0, reparsed = 0, failed = 0;
  parallel::DocumentCounters doc{};
  parallel::ExtractionCounters code{};
  parsers::code::extractors::contracts::ContractStats contracts;
};

// ROUTE nodes named "page:…" in every record. Reading every record's names is a serial
// stretch on a large repository: chunks of records are counted on the pool.
uint64_t page_routes(const std::map<std::string, std::vector<graph::FileParse>>& groups) {
  std::vector<const graph::FileParse*> records;
  for (const auto& [key, list] : groups)
    for (const auto& fp : list) records.push_back(&fp);
  constexpr size_t kChunk = 256;
  std::vector<uint64_t> counts((records.size() + kChunk - 1) / kChunk, 0);
  parallel::run_indexed(counts.size(), [&](size_t part) {
    for (size_t i = part * kChunk; i < std::min(records.size(), (part + 1) * kChunk); ++i)
      for (const auto& [id, q] : records[i]->nav.qnames)
        if (q.starts_with("page:"))
          if (auto k = graph::kind_of(records[i]->nav, id); k && *k == graph::NodeKind::ROUTE)
            ++counts[part];
  });
  uint64_t total = 0;
  for (uint64_t n : counts) total += n;
  return total;
}

void print_summary(const Sums& s, const ExtractedFiles& out, const parallel::ModuleCollisions& mc,
                   const std::string& label, size_t threads, const cache::ParseCache* cache) {
  using namespace parallel;
  log_line(fmt::format(
      "[parallel] {}: routed {} files on {} threads (synthetic {}, reused {}, reparsed {}, failed {})",
      label, s.synthetic + s.reused + s.reparsed + s.failed, threads, s.synthetic, s.reused,
      s.reparsed, s.failed));
  if (cache)
    log_line(fmt::format(
        "[incremental] {}: reused {}, reparsed {}, evicted {} (parse cache, stamp={}, source=diff)",
        label, cache->last_run.reused.size(), cache->last_run.reparsed.size(),
        cache->last_run.evicted.size(), VESK_BUILD_STAMP));
  const auto& d = s.doc;
  const auto& c = s.code;
  uint64_t page_qnamed = page_routes(out.groups);
  parsers::code::extractors::DocumentNavLinks links{
      d[doc_nav_links_router], d[doc_nav_links_href], d[doc_nav_links_origin],
      d[doc_nav_links_template], d[doc_nav_links_dynamic_skipped]};
  for (const auto& line : parsers::code::extractors::extraction_summary_lines(c, page_qnamed, links))
    log_line(line);
  for (const auto& line : parsers::code::extractors::contracts::contract_summary_lines(s.contracts))
    log_line(line);
  if (d[proto_files]) {
    log_line(fmt::format("[proto] {} files -> {} services, {} rpcs, {} packages", d[proto_files],
                         d[proto_services], d[proto_rpcs], d[proto_packages]));
    log_line(fmt::format("[proto] files={} services={} messages={} enums={}", d[proto_files],
                         d[proto_services], d[proto_messages], d[proto_enums]));
  }
  if (d[graphql_files])
    log_line(fmt::format("[graphql-sdl] files={} resolvers={}", d[graphql_files],
                         d[graphql_resolvers]));
  if (d[avro_files])
    log_line(fmt::format("[avro] files={} records={} enums={} fixed={}", d[avro_files],
                         d[avro_records], d[avro_enums], d[avro_fixed]));
  if (d[schema_proto_messages] + d[schema_avro_records])
    log_line(fmt::format(
        "[schema-fields] proto_messages={} proto_fields={} avro_records={} avro_fields={}",
        d[schema_proto_messages], d[schema_proto_fields], d[schema_avro_records],
        d[schema_avro_fields]));
  if (d[jsonschema_files])
    log_line(fmt::format("[jsonschema] files={} types={} defs={}", d[jsonschema_files],
                         d[jsonschema_types], d[jsonschema_defs]));
  uint64_t total = 0;
  std::string entries;
  for (auto lbl : kDocumentGroups) {
    auto it = out.groups.find(std::string(lbl));
    if (it == out.groups.end() || it->second.empty()) continue;
    total += it->second.size();
    if (!entries.empty()) entries += ' ';
    entries += fmt::format("{}={}", lbl, it->second.size());
  }
  if (total)
    log_line(fmt::format("[modules] non-code MODULEs named by file: {} ({}) repo={}", total, entries,
                         label));
  if (mc.cross_files)
    log_line(fmt::format(
        "[modules] cross-language stems: files={} stems={} same-group-ambiguous={} repo={}",
        mc.cross_files, mc.cross_stems, mc.cross_same_group_ambiguous, label));
  if (mc.same_group_files) {
    uint64_t stems = 0;
    std::string per;
    for (const auto& [fam, n] : mc.same_group_stems) {
      stems += n;
      if (!per.empty()) per += ' ';
      per += fmt::format("{}={}", fam, n);
    }
    log_line(fmt::format("[modules] same-group stems: files={} stems={} ({}) repo={}",
                         mc.same_group_files, stems, per, label));
  }
  if (mc.c_cpp_files)
    log_line(fmt::format("[modules] c_cpp: {} files named by file name ({} headers) repo={}",
                         mc.c_cpp_files, mc.c_cpp_headers, label));
}

}  // namespace

ExtractedFiles extract_files(const std::vector<WalkedFile>& files, graph::RepoId repo,
                             const std::vector<GoModuleRoot>& go_modules, cache::ParseCache* cache,
                             const std::string& label, parallel::ParseFn parse, bool keep_entries,
                             const std::string& name_path) {
  parallel::RouteContext ctx;
  parsers::code::ParseMemoryBudget parse_memory;
  ctx.parse_memory = &parse_memory;
  ctx.parse = parse;
  ctx.go_modules = registry::go_modules_of(go_modules);
  ctx.collisions = parallel::colliding_module_files(files);
  ctx.repo = repo;
  // Named after the repository as its folder would name it; a relative root ("." or "..")
  // is read from the working folder.
  if (const std::string& named = name_path.empty() ? label : name_path; !named.empty()) {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::absolute(std::filesystem::path(named), ec);
    ctx.repo_image = parsers::code::extractors::iac::repository_image_name(
        (ec ? std::filesystem::path(named) : root).lexically_normal().generic_string());
  }
  for (const auto& f : files)
    if (f.path.ends_with(".component.ts") || f.path.ends_with(".component.tsx")) ctx.template_scripts.insert(f.path);
  // A schema that keeps its models apart from its datasource block learns the database from
  // the repository's other schemas.
  {
    std::vector<std::pair<std::string_view, std::string_view>> schemas;
    for (const auto& f : files)
      if (parsers::code::extractors::prisma::is_prisma_schema(f.path))
        schemas.emplace_back(f.path, f.content.view());
    ctx.datasource_provider = parsers::code::extractors::prisma::common_datasource_provider(schemas);
  }

  // A header rarely defines the namespace macros it uses: every C and C++ header's are read
  // before any file is parsed. A source file's own definitions hold for itself alone (a test
  // that redefines a library's macro before including it), so they join no one else's table.
  {
    auto source_file = [](std::string_view path) {
      const size_t dot = path.rfind('.');
      if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
      const std::string_view ext = path.substr(dot + 1);
      return ext == "c" || ext == "cc" || ext == "cpp" || ext == "cxx" || ext == "c++";
    };
    std::vector<const WalkedFile*> sources;
    for (const auto& f : files)
      if (parsers::code::language_for_path(f.path) == std::optional<std::string_view>("c_cpp") && !source_file(f.path))
        sources.push_back(&f);
    auto defines = parallel::par_map(sources, [](const WalkedFile* f) {
      return parsers::code::namespace_macro_defines(f->content.view());
    });
    ctx.namespace_macros = parsers::code::merge_namespace_macros(defines.results);
  }

  const cache::ParseCache* lookup = cache;
  std::vector<const WalkedFile*> items;
  items.reserve(files.size());
  for (const auto& f : files) items.push_back(&f);
  // One parser scratch per runner of the map, reused from file to file.
  std::vector<parsers::code::ParseScratch> scratch(parallel::thread_count());
  auto routed = parallel::par_map_costliest_first_slotted(
      items, [](const WalkedFile* f) { return f->content.size(); },
      [&](const WalkedFile* f, size_t slot) -> parallel::RoutedFile {
        // Left unread by the walk: the parse's own refusal, with the file's size.
        if (f->too_large)
          return parallel::RouteFailed{fmt::format("{}: file too large to parse ({} bytes, limit {})", f->path,
                                                   f->too_large, parsers::code::kMaxParseBytes)};
        return parallel::route_file_guarded(f->path, f->content, ctx, lookup, &scratch[slot]);
      });

  ExtractedFiles out;
  // Each group's array is sized once: grown by doubling, its old and new buffers of records
  // would stand side by side beside the routed results at the parse's peak.
  std::map<std::string_view, size_t> group_sizes;
  for (const auto& r : routed.results) {
    if (const auto* doc = std::get_if<parallel::DocumentOutcome>(&r)) {
      if (doc->parse) ++group_sizes[doc->group];
    } else if (const auto* code = std::get_if<parallel::CodeOutcome>(&r)) {
      if (!std::holds_alternative<std::string>(code->result)) ++group_sizes[code->language];
    }
  }
  // Records are moved into their group's slots on the pool: a move reads every map of a
  // record another thread built, a cache miss each, too slow for one thread over a large
  // repository. The slots are filled in file order.
  std::map<std::string_view, std::pair<std::vector<graph::FileParse>*, size_t>> slots;
  for (const auto& [group, n] : group_sizes) {
    auto& list = out.groups[std::string(group)];
    list.resize(n);
    slots[group] = {&list, 0};
  }
  struct Placed {
    graph::FileParse* from;
    graph::FileParse* to;
  };
  std::vector<Placed> placed;
  placed.reserve(files.size());
  auto place = [&](std::string_view group, graph::FileParse& record) {
    auto& [list, next] = slots.at(group);
    placed.push_back({&record, &(*list)[next++]});
  };
  Sums s;
  std::vector<std::pair<std::string, uint64_t>> visited;
  std::vector<std::string> naming_changed;
  std::vector<cache::CacheEntry> candidates;
  std::vector<std::string> candidate_paths;
  std::set<std::string> parsed_paths;
  out.rpc_gates.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i].path;
    auto& r = routed.results[i];
    if (auto* doc = std::get_if<parallel::DocumentOutcome>(&r)) {
      s.synthetic += 1;
      for (const auto& line : doc->summary.report_lines) log_line(line);
      for (auto& loss : doc->summary.losses) out.failures.push_back(std::move(loss));
      for (size_t k = 0; k < s.doc.size(); ++k) s.doc[k] += doc->summary.counters[k];
      for (const auto& contract : doc->summary.contract_docs) s.contracts.add(contract);
      if (doc->parse) place(doc->group, *doc->parse);
    } else if (auto* code = std::get_if<parallel::CodeOutcome>(&r)) {
      if (code->cache_consulted) visited.emplace_back(path, code->content_hash);
      if (code->naming_changed) naming_changed.push_back(path);
      if (auto* boxed = std::get_if<std::unique_ptr<parallel::FileExtraction>>(&code->result)) {
        parallel::FileExtraction* ex = boxed->get();
        s.reparsed += 1;
        out.rpc_gates[i] = ex->rpc_gates;
        for (const auto& line : ex->report.lines) log_line(line);
        for (size_t k = 0; k < out.injections.size(); ++k)
          out.injections[k] += ex->report.injections[k];
        for (size_t k = 0; k < s.code.size(); ++k) s.code[k] += ex->counters[k];
        // A file the parse could not read all of is named in every build: its record is not
        // cached, since a reused record says nothing.
        for (auto& loss : ex->report.losses) out.failures.push_back(std::move(loss));
        if (code->cache_consulted && keep_entries && ex->report.losses.empty()) {
          candidates.push_back({code->language, code->content_hash, ex->parse, {}});
          candidate_paths.push_back(path);
        }
        if (cache && keep_entries) parsed_paths.insert(path);
        if (auto named = unread_error(path, ex->parse.unread)) out.failures.push_back(std::move(*named));
        place(code->language, ex->parse);
      } else if (auto* reused = std::get_if<std::unique_ptr<graph::FileParse>>(&code->result)) {
        s.reused += 1;
        if (cache && keep_entries) parsed_paths.insert(path);
        if (auto named = unread_error(path, (*reused)->unread)) out.failures.push_back(std::move(*named));
        place(code->language, **reused);
      } else {
        s.failed += 1;
        out.failures.push_back(std::move(std::get<std::string>(code->result)));
      }
    } else if (auto* failed = std::get_if<parallel::RouteFailed>(&r)) {
      s.failed += 1;
      out.failures.push_back(std::move(failed->text));
    }
  }

  constexpr size_t kChunk = 256;
  parallel::run_indexed((placed.size() + kChunk - 1) / kChunk, [&](size_t part) {
    for (size_t k = part * kChunk; k < std::min(placed.size(), (part + 1) * kChunk); ++k)
      *placed[k].to = std::move(*placed[k].from);
  });
  // The emptied results are freed on the pool too; a routed result is a large slot, so few
  // go to a chunk.
  graph::free_on_pool(routed.results, &parallel::run_indexed, 256);

  if (cache) {
    auto diff = cache::diff_visited(*cache, visited);
    if (!naming_changed.empty()) {
      retain_unlisted(diff.reused, naming_changed);
      diff.reparsed.insert(diff.reparsed.end(), naming_changed.begin(), naming_changed.end());
      std::sort(diff.reparsed.begin(), diff.reparsed.end());
      diff.reparsed.erase(std::unique(diff.reparsed.begin(), diff.reparsed.end()),
                          diff.reparsed.end());
    }
    for (size_t k = 0; k < candidates.size(); ++k)
      cache::insert_entry(*cache, candidate_paths[k], candidates[k].language,
                          candidates[k].content_hash, std::move(candidates[k].parse));
    if (keep_entries) cache::retain_paths(*cache, parsed_paths);
    cache->last_run = diff;
  }

  print_summary(s, out, ctx.collisions, label, routed.threads, cache);

  for (auto lbl : kDocumentGroups) {
    auto it = out.groups.find(std::string(lbl));
    if (it == out.groups.end()) continue;
    std::string emitter = fmt::format("extractor:{}", lbl);
    for (auto& fp : it->second) extract::stamp_evidence(std::span(fp.edges), emitter);
  }
  return out;
}

}  // namespace vesk::engine::build
