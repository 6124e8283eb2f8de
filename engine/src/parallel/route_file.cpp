// Kind tests and per-file routing. The document handlers are the extractors of the contract,
// data, configuration, frontend and command-line families; a slot whose extractor has not
// landed finds nothing, so such documents are counted and routed but carry no parse.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "build/module_paths.hpp"
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "build/registry_glue.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/code_domain/gating.hpp"
#include "vesk/code_domain/walk.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/cron.hpp"
#include "vesk/parsers/code/extractors/schemas.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/iac.hpp"
#include "vesk/parsers/code/extractors/migrations.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"
#include "vesk/parsers/code/extractors/packages.hpp"
#include "vesk/parsers/code/extractors/prisma.hpp"

namespace vesk::engine::parallel {
namespace {

// Decides from a path what sort of file it is and turns its text into a RoutedFile. Name and
// extension tests run first, then the language registry. Documents go to their extractors, whose
// nodes, edges and navigation are joined into one parse; code files take a reusable cached parse
// or a fresh one. The collision set has to be settled before routing, because module ids, template
// links and the cache check read it from the RouteContext. A panic in a document handler becomes a
// RouteFailed, while one in a code parse is kept as the text of a CodeOutcome.
std::string_view file_name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text after the last '.' of the last component; none for ".env"-like names.
std::optional<std::string_view> extension_of(std::string_view path) {
  // Both separators count, so the dot in a folder such as "v1.2/Makefile" is not taken for the
  // start of an extension.
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  // A name that ends in a dot, such as "notes.", passes this test and yields an empty extension,
  // which differs from having none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

using vesk::text::iequals;

// The walk's Dockerfile test and the packages extractor's manifest names: any other list
// would take code files such as setup.py away from their parser.
bool is_dockerfile(std::string_view path) { return code_domain::is_dockerfile(path); }
bool is_dependency_manifest(std::string_view path) {
  return parsers::code::extractors::packages::is_dependency_manifest(path);
}

using parsers::code::extractors::migrations::is_migration_file;
using parsers::code::extractors::prisma::is_prisma_schema;

// Each value is the index of its row in kKinds, so both must keep the same order, and None has to
// stay last for the row count check.
enum class Kind : uint8_t {
  Yaml, Dockerfile, Manifest, Dotenv, Migration, Prisma, Template, Json, Proto, Graphql, Avro,
  Code, None
};

// The stage names the work in a panic message; the group is copied into the DocumentOutcome and is
// empty for the two kinds that yield no document.
struct KindRow {
  std::string_view stage;
  std::string_view group;
};
constexpr KindRow kKinds[] = {
    {"yaml", "yaml"},         {"dockerfile", "dockerfile"}, {"manifest", "manifest"},
    {"dotenv", "dotenv"},     {"migration", "migration"},   {"prisma", "prisma"},
    {"nav template links", "angular"}, {"json", "json"},    {"proto", "proto"},
    {"graphql", "graphql"},   {"avro", "avro"},             {"parse cache", ""},
    {"route", ""},
};
// A kind added without its row would make the lookups read past the table, so a differing count
// stops the build. The order of the rows is not checked here.
static_assert(std::size(kKinds) == static_cast<size_t>(Kind::None) + 1);

// Tests 1 to 8, on name and extension alone.
std::optional<Kind> document_kind(std::string_view path) {
  auto ext = extension_of(path);
  std::string_view name = file_name_of(path);
  // The first match wins, so the order of these tests is a rule: a manifest with a .json name is
  // claimed before the JSON test is reached. The YAML extensions are compared with case, while
  // json is not.
  if (ext && (*ext == "yaml" || *ext == "yml")) return Kind::Yaml;
  if (is_dockerfile(path)) return Kind::Dockerfile;
  if (is_dependency_manifest(path)) return Kind::Manifest;
  // Matches ".env" and ".env.local", but not "app.env", whose name only ends that way.
  if (name == ".env" || name.starts_with(".env.")) return Kind::Dotenv;
  if (is_migration_file(path)) return Kind::Migration;
  if (is_prisma_schema(path)) return Kind::Prisma;
  // The suffix itself is 15 characters long, so a file named just ".component.html" has no
  // component in front of it and is not a template.
  if (name.ends_with(".component.html") && name.size() > 15) return Kind::Template;
  if (ext && ext->size() == 4 && iequals(*ext, "json")) return Kind::Json;
  return std::nullopt;
}

// The contract languages go to document handlers of their own, never to a parser.
std::optional<Kind> contract_kind(std::string_view lang) {
  using graph::Language;
  // An unknown language name falls back to C_CPP merely to reach the default branch; any language
  // outside the three cases would do.
  switch (graph::language_from_name(lang).value_or(Language::C_CPP)) {
    case Language::PROTO: return Kind::Proto;
    case Language::GRAPHQL: return Kind::Graphql;
    case Language::AVRO: return Kind::Avro;
    default: return std::nullopt;
  }
}

// Document tests go before the language lookup, so a path that both would claim is a document.
// None covers two cases: no language for the path, and a language without a parser.
Kind kind_of(std::string_view path) {
  if (auto k = document_kind(path)) return *k;
  auto lang = registry::language_for_path(path);
  if (!lang) return Kind::None;
  if (auto k = contract_kind(*lang)) return *k;
  if (!registry::has_parser(*lang)) return Kind::None;
  return Kind::Code;
}

// The handlers of one document kind: each returns nodes, edges and a CodeNav fragment.
struct HandlerResult {
  std::vector<graph::Node> nodes;
  std::vector<graph::Edge> edges;
  graph::CodeNav nav;
};

// One slot per handler of the kind (YAML has four: cron, config, compose, feature contracts).
size_t handler_slots(Kind k) {
  // The count must cover the highest index route_document writes for the kind: YAML fills 0 to 3,
  // the three kinds below fill 0 and 1. A template returns before its slot is used.
  switch (k) {
    case Kind::Yaml: return 4;
    case Kind::Dockerfile: case Kind::Manifest: case Kind::Proto: return 2;
    default: return 1;
  }
}

namespace ex = parsers::code::extractors;

// The contract record's nodes go into the parse; the summary keeps their ids for the report.
HandlerResult take_contract(ex::contracts::ContractExtraction&& x, std::string_view path,
                            DocumentSummary& summary) {
  // The loss is worked out first, while the extraction is still whole; the return at the end moves
  // its lists away.
  if (auto loss = ex::contracts::contract_loss(x, path)) summary.losses.push_back(std::move(*loss));
  ContractDoc kept;
  kept.feature = x.feature;
  kept.kind = x.kind;
  kept.ops_with_fields = x.ops_with_fields, kept.fields = x.fields;
  kept.refs_resolved = x.refs_resolved, kept.refs_external = x.refs_external;
  // These copies carry id, repo and confidence with an empty cell list, so the report does not
  // hold the document's texts a second time.
  for (const auto& n : x.nodes) kept.nodes.push_back(graph::Node{n.id, n.repo, n.confidence, {}});
  // A document that was not recognised as a contract has no kind and stays out of the report, yet
  // its nodes and edges are still returned.
  if (x.kind) summary.contract_docs.push_back(std::move(kept));
  return {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
}

// Cells meant for the file itself are gathered in the caller's list, which later becomes the
// module's cells; the rest goes into one handler slot.
HandlerResult take_schema(ex::schemas::SchemaExtraction&& x, std::vector<graph::Cell>& file_cells) {
  for (auto& c : x.file_cells) file_cells.push_back(std::move(c));
  return {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
}

// Runs the extractors of one kind, each into its slot of results, and joins the slots at the end.
// Counters and report lines go straight into the summary, so they remain even when no parse is
// made.
DocumentOutcome route_document(Kind kind, const std::string& path, std::string_view content,
                               const RouteContext& ctx) {
  DocumentOutcome out;
  out.group = std::string(kKinds[static_cast<size_t>(kind)].group);
  std::vector<HandlerResult> results(handler_slots(kind));  // pending extractors: empty
  std::vector<graph::Cell> file_cells;
  // Documents take the extension-keeping module path whatever the collision set says, so this id
  // does not depend on the other files of the repository.
  graph::NodeId module = document_module_id(ctx.repo, path);
  auto& c = out.summary.counters;
  switch (kind) {
    case Kind::Proto: {
      c[proto_files] += 1;
      auto x = ex::schemas::extract_proto(content, path, module, ctx.repo);
      c[proto_messages] += x.messages, c[proto_enums] += x.enums;
      c[schema_proto_messages] += x.with_fields, c[schema_proto_fields] += x.fields;
      // Slot numbers, not the order of the calls, decide the order of joining: the messages are
      // extracted first but stand after the services in slot 0. The counters above must be read
      // before this move.
      results[1] = take_schema(std::move(x), file_cells);
      auto p = ex::grpc::extract_proto_services(content, path, module, ctx.repo);
      c[proto_services] += p.service_count;
      c[proto_rpcs] += p.method_count;
      if (p.package) c[proto_packages] += 1;
      results[0] = {std::move(p.nodes), std::move(p.edges), std::move(p.nav)};
      for (auto& cell : p.file_cells) file_cells.push_back(std::move(cell));
      break;
    }
    case Kind::Template: {
      // The links belong to the component's script module.
      graph::NodeId owner = file_module_id(
          ctx.repo, ctx.collisions.colliding, template_companion_path(path, ctx.template_scripts));
      // For "a.component.html" the owner is the module of "a.component.ts". Its id goes through
      // the same collision set as the script's own, so the links meet the module that the script's
      // parse creates.
      auto links = ex::nav_links::extract_template_links(content, owner);
      c[doc_nav_links_router] += links.router, c[doc_nav_links_href] += links.href;
      c[doc_nav_links_origin] += links.origin, c[doc_nav_links_template] += links.template_;
      c[doc_nav_links_dynamic_skipped] += links.dynamic_skipped;
      // A template adds no nodes, so it skips the joining below. Its parse holds unresolved
      // references alone, and without links there is no parse at all.
      if (!links.refs.empty()) {
        out.parse = std::make_unique<graph::FileParse>();
        out.parse->unresolved = std::move(links.refs);
      }
      return out;
    }
    case Kind::Graphql: {
      c[graphql_files] += 1;
      auto x = ex::graphql::extract_sdl_file(content, module, ctx.repo);
      // Each node the extractor returns counts as one resolver, read before the list is moved out
      // on the next line.
      c[graphql_resolvers] += x.nodes.size();
      results[0] = {std::move(x.nodes), {}, std::move(x.nav)};
      break;
    }
    case Kind::Avro: {
      c[avro_files] += 1;
      auto x = ex::schemas::extract_avro(content, path, module, ctx.repo);
      c[avro_records] += x.messages, c[avro_enums] += x.enums, c[avro_fixed] += x.fixed;
      c[schema_avro_records] += x.with_fields, c[schema_avro_fields] += x.fields;
      results[0] = take_schema(std::move(x), file_cells);
      break;
    }
    case Kind::Json: {
      // Settings files are picked out by path before the content is sniffed, so their keys cannot
      // lead them to the contract or schema extractors.
      if (ex::config::is_appsettings_file(path)) {
        auto x = ex::config::extract_settings_file(content, path, module, ctx.repo);
        for (auto& line : x.lines) out.summary.report_lines.push_back(std::move(line));
        results[0] = {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
        break;
      }
      // A recognised contract wins over JSON Schema. JSON that is neither also takes this branch,
      // and the schema branch is left for content that is a schema and nothing else.
      if (ex::contracts::sniff_contract_kind(content) || !ex::schemas::is_json_schema(content)) {
        results[0] = take_contract(
            ex::contracts::extract_document(content, path, module, ctx.repo), path, out.summary);
      } else {
        auto x = ex::schemas::extract_json_schema(content, path, module, ctx.repo);
        // A schema file is counted only when it gave nodes; the test has to come before
        // take_schema empties the list.
        if (!x.nodes.empty()) c[jsonschema_files] += 1;
        c[jsonschema_types] += x.messages, c[jsonschema_defs] += x.defs;
        results[0] = take_schema(std::move(x), file_cells);
      }
      break;
    }
    case Kind::Dotenv: {
      auto x = ex::config::extract_dotenv(content, module, ctx.repo);
      for (auto& line : x.lines) out.summary.report_lines.push_back(std::move(line));
      results[0] = {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
      break;
    }
    case Kind::Dockerfile: {
      auto x = ex::config::extract_dockerfile(content, module, ctx.repo);
      for (auto& line : x.lines) out.summary.report_lines.push_back(std::move(line));
      results[0] = {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
      // The same text is read twice: slot 0 holds the configuration found in it, slot 1 the image
      // side, which also needs the repository's image name.
      auto images = ex::iac::extract_dockerfile(content, path, module, ctx.repo, ctx.repo_image);
      results[1] = {std::move(images.nodes), std::move(images.edges), std::move(images.nav)};
      break;
    }
    case Kind::Manifest: {
      auto x = ex::packages::extract(content, path, module, ctx.repo);
      results[0] = {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
      auto bins = ex::cli::extract_manifest_bins(content, path, module, ctx.repo);
      // The report line is made from the bins before their nodes are moved into the slot, and it
      // may be absent.
      if (auto line = ex::cli::report_manifest_bins(path, bins))
        out.summary.report_lines.push_back(std::move(*line));
      results[1] = {std::move(bins.nodes), {}, std::move(bins.nav)};
      break;
    }
    case Kind::Migration: {
      auto x = ex::data_entities::extract_sql_file(content, path, module, ctx.repo);
      // The report reads the extraction, so it has to be made before the lists are moved out
      // below.
      out.summary.report_lines.push_back(ex::migrations::report_file(x, path));
      results[0] = {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
      break;
    }
    case Kind::Prisma: {
      auto x = ex::prisma::extract(content, module, ctx.repo, ctx.datasource_provider);
      out.summary.report_lines.push_back(ex::prisma::report(x, path));
      results[0] = {std::move(x.nodes), std::move(x.edges), std::move(x.nav)};
      break;
    }
    // All four extractors read every YAML file, because the extension does not tell a cron job
    // from a compose file or a contract. Each one may find nothing and leave its slot empty.
    case Kind::Yaml: {
      // A YAML file is neither Rust nor Python, so its own guard admits every hit.
      auto cron = ex::cron::extract(content, path, module, ctx.repo);
      for (auto& line : cron.lines) out.summary.report_lines.push_back(std::move(line));
      results[0] = {std::move(cron.nodes), std::move(cron.edges), std::move(cron.nav)};
      auto config = ex::config::extract_yaml(content, module, ctx.repo);
      for (auto& line : config.lines) out.summary.report_lines.push_back(std::move(line));
      results[1] = {std::move(config.nodes), std::move(config.edges), std::move(config.nav)};
      auto infra = ex::iac::extract_compose(content, module, ctx.repo, path, ctx.repo_image);
      // Made while infra still owns its nodes and edges; after the next line there would be
      // nothing to report on.
      if (auto line = ex::iac::report(infra, path)) out.summary.report_lines.push_back(std::move(*line));
      results[2] = {std::move(infra.nodes), std::move(infra.edges), std::move(infra.nav)};
      results[3] = take_contract(
          ex::contracts::extract_yaml_document(content, path, module, ctx.repo), path, out.summary);
      break;
    }
    default: break;
  }
  // Nodes alone decide whether there is a parse; edges or file cells without a node do not bring
  // one about.
  bool any = std::any_of(results.begin(), results.end(),
                         [](const HandlerResult& r) { return !r.nodes.empty(); });
  if (!any) return out;
  std::vector<std::vector<graph::Node>> nodes;
  std::vector<std::vector<graph::Edge>> edges;
  std::vector<graph::CodeNav> navs;
  // The three lists are filled in step, so entry i of each comes from the same handler.
  for (auto& r : results) {
    nodes.push_back(std::move(r.nodes));
    edges.push_back(std::move(r.edges));
    navs.push_back(std::move(r.nav));
  }
  out.parse = std::make_unique<graph::FileParse>(assemble_document_parse(
      path, module, ctx.repo, std::move(nodes), std::move(edges), std::move(navs),
      std::move(file_cells)));
  return out;
}

}  // namespace

// Gives the language name for exactly the paths that kind_of calls Code, and nothing for the rest.
// The two functions must keep the same tests, because route_file dereferences this result without
// checking it.
std::optional<std::string> file_kind_of(std::string_view path) {
  if (document_kind(path)) return std::nullopt;
  auto lang = registry::language_for_path(path);
  if (!lang || contract_kind(*lang)) return std::nullopt;
  // A language whose parser is not in this build has no handler yet: the file is skipped
  // rather than failed, so a repository in several languages still builds what it can.
  if (!registry::has_parser(*lang)) return std::nullopt;
  return lang;
}

bool reads_as_text(std::string_view path) {
  // None is excluded too: such a file is skipped and no handler reads it.
  Kind k = kind_of(path);
  return k != Kind::Code && k != Kind::None;
}

// Everything that names a code file's module has to come through here with the same set, or the
// ids of one file would differ between its parse and the links that point to it.
std::string file_module_path(const std::set<std::string>& colliding, std::string_view path) {
  return colliding.contains(std::string(path)) ? build::c_cpp_module_path_of_file(path)
                                               : build::module_path_of_file(path);
}

graph::NodeId file_module_id(graph::RepoId repo, const std::set<std::string>& colliding,
                             std::string_view path) {
  return graph::node_id(repo, graph::NodeKind::MODULE, file_module_path(colliding, path));
}

graph::NodeId document_module_id(graph::RepoId repo, std::string_view path) {
  return graph::node_id(repo, graph::NodeKind::MODULE, build::c_cpp_module_path_of_file(path));
}

// The set passed by route_document holds the walked component scripts, not the naming collisions.
// The .tsx name is chosen only when it is in the set and .ts is not; with neither or both the
// answer is .ts.
std::string template_companion_path(std::string_view path, const std::set<std::string>& colliding) {
  std::string stem(path);
  // Drops the five characters of ".html": "src/a.component.html" becomes "src/a.component", then
  // "src/a.component.ts".
  if (stem.ends_with(".html")) stem.resize(stem.size() - 5);
  std::string ts = stem + ".ts", tsx = stem + ".tsx";
  if (!colliding.contains(ts) && colliding.contains(tsx)) return tsx;
  return ts;
}

bool cached_naming_changed(const graph::FileParse& cached, std::string_view path,
                           std::string_view module_path) {
  std::string plain = build::module_path_of_file(path);
  // A file has two possible names, plain and extension-keeping; this picks the one it does not
  // have now.
  std::string other = module_path == plain ? build::c_cpp_module_path_of_file(path) : plain;
  // When both forms are equal the name cannot have changed. A record without nodes or names gives
  // no evidence either, so it counts as unchanged.
  if (module_path == other || cached.nodes.empty() || cached.nav.qnames.empty()) return false;
  // The first node stands for the file's module: if the cached record names it by the other form,
  // its ids were made under a different collision decision.
  auto it = cached.nav.qnames.find(cached.nodes.front().id);
  return it != cached.nav.qnames.end() && it->second == other;
}

// Grafts own the full collision census; this form names C/C++ files and files whose "::"
// module path another code file shares with their extension, which keeps their ids apart.
ModuleCollisions colliding_module_files(const std::vector<WalkedFile>& files) {
  // What each file is named by reads its path only: found on the pool in chunks, then
  // grouped in file order.
  enum class Naming : uint8_t { None, CCpp, Stem };
  struct Named {
    Naming naming = Naming::None;
    std::string stem;
  };
  // Sized before the pool starts, so each worker writes only the entries of its own chunk and
  // needs no lock.
  std::vector<Named> named(files.size());
  constexpr size_t kChunk = 512;
  // The part count rounds up: 1300 files give (1300 + 511) / 512 = 3 parts, the last covering 1024
  // to 1299, and no files give 0 parts.
  run_indexed((files.size() + kChunk - 1) / kChunk, [&](size_t part) {
    for (size_t i = part * kChunk; i < std::min(files.size(), (part + 1) * kChunk); ++i) {
      auto lang = file_kind_of(files[i].path);
      if (!lang) continue;
      if (graph::language_from_name(*lang) == graph::Language::C_CPP) {
        named[i].naming = Naming::CCpp;
      } else {
        named[i] = {Naming::Stem, build::module_path_of_file(files[i].path)};
      }
    }
  });
  ModuleCollisions out;
  // The keys are views into named and the pointers lead into files, so neither vector may change
  // while this map is in use.
  std::map<std::string_view, std::vector<const WalkedFile*>> by_stem;
  for (size_t i = 0; i < files.size(); ++i) {
    const WalkedFile& f = files[i];
    if (named[i].naming == Naming::CCpp) {
      // C and C++ files join the set without any partner, and they are left out of by_stem, so
      // they do not make another language's file collide.
      out.colliding.insert(f.path);
      out.c_cpp_files += 1;
      auto ext = extension_of(f.path);
      // Covers h, hh, hpp and hxx as well as inl; the test is case-sensitive, so "H" is not
      // counted.
      if (ext && (ext->starts_with("h") || *ext == "inl")) out.c_cpp_headers += 1;
    } else if (named[i].naming == Naming::Stem) {
      by_stem[named[i].stem].push_back(&f);
    }
  }
  for (const auto& [stem, list] : by_stem) {
    // A stem with one file keeps its plain name. From two on, every file of the group takes the
    // longer name, so the outcome does not depend on which was walked first.
    if (list.size() < 2) continue;
    for (const auto* f : list) out.colliding.insert(f->path);
  }
  return out;
}

RoutedFile route_file(const std::string& path, const graph::CellData& text,
                      const RouteContext& ctx, const cache::ParseCache* cache, StageLabel& stage,
                      parsers::code::ParseScratch* scratch) {
  std::string_view content = text.view();
  Kind kind = kind_of(path);
  if (kind == Kind::None) return Skipped{};
  // Set before any handler runs, since route_file_guarded reads it after a panic to say where the
  // file stood.
  stage = kKinds[static_cast<size_t>(kind)].stage;
  if (kind != Kind::Code) return route_document(kind, path, content, ctx);

  CodeOutcome out;
  // Kind::Code guarantees a language here, as file_kind_of applies the same tests as kind_of.
  out.language = *file_kind_of(path);
  std::string module = file_module_path(ctx.collisions.colliding, path);
  // A C or C++ file reads the repository's namespace macros: its record holds for their
  // table as well as for its text.
  const bool reads_macros = out.language == "c_cpp" && ctx.namespace_macros.digest != 0;
  // Without a cache the hash stays 0 and cache_consulted stays false.
  if (cache) {
    out.content_hash = cache::content_hash(content);
    // Xor and multiplication by an odd number modulo 2^64 can both be undone, so for one text two
    // different digests give two different keys, and a changed macro table misses the cache.
    if (reads_macros) out.content_hash = (out.content_hash ^ ctx.namespace_macros.digest) * 1099511628211ull;
    out.cache_consulted = true;
    if (auto cached = cache::reusable_parse(*cache, path, out.content_hash, out.language)) {
      // Matching text is not enough: a record made under the other module name carries ids that no
      // longer fit, so it is parsed afresh and the reason is noted in naming_changed.
      if (!cached_naming_changed(*cached, path, module)) {
        out.result = std::make_unique<graph::FileParse>(std::move(*cached));
        return out;
      }
      out.naming_changed = true;
    }
  }
  // The file's memory bound is held from the shared budget until its records are made.
  const auto* def = parsers::code::find_language(out.language);
  // Taken after the cache check, so a reused file does not draw on the budget. An unknown language
  // counts with 0 bytes per source byte.
  parsers::code::ParseMemoryHold memory(
      ctx.parse_memory, parsers::code::parse_memory_bound(content.size(), def ? def->parse_memory_per_byte : 0));
  // The scratch outlives this file, so the pointer is set for every parse, to null for languages
  // that do not read macros.
  if (scratch) scratch->namespace_macros = reads_macros ? &ctx.namespace_macros : nullptr;
  auto job = par_item([&] {
    return parse_and_extract(content, path, out.language, ctx.repo, ctx.go_modules,
                             ctx.collisions.colliding, ctx.parse ? ctx.parse : &registry::dispatch_parse,
                             scratch, text.piece_buffer() ? *text.piece_buffer() : nullptr);
  });
  // par_item hands a panic back as a value, so this line is reached after one as well, and the
  // worker's scratch does not keep a pointer into this context.
  if (scratch) scratch->namespace_macros = nullptr;
  // Panic and parser error both end as text, which marks the file as failed; success gives a boxed
  // FileExtraction.
  if (job.panicked())
    out.result = fmt::format("{}: PANIC ({} parser/extractors): {}", path, out.language, job.panic);
  else if (!job.value->has_value())
    out.result = fmt::format("{}: {}", path, job.value->error().message);
  else
    out.result = std::make_unique<FileExtraction>(std::move(**job.value));
  return out;
}

RoutedFile route_file_guarded(const std::string& path, const graph::CellData& content,
                              const RouteContext& ctx, const cache::ParseCache* cache,
                              parsers::code::ParseScratch* scratch) {
  // This label stands until route_file knows the kind; a later panic in a YAML handler then reads
  // "path: PANIC (yaml): ...".
  StageLabel stage = "route";
  auto outcome = par_item([&] { return route_file(path, content, ctx, cache, stage, scratch); });
  if (outcome.panicked())
    return RouteFailed{fmt::format("{}: PANIC ({}): {}", path, stage, outcome.panic)};
  return std::move(*outcome.value);
}

}  // namespace vesk::engine::parallel
