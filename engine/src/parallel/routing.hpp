// Per-file routing: the kind of each walked file, its document handlers or its code job, and
// the records the file extraction stage gathers. Every function here runs on pool workers and
// only reads the shared RouteContext and cache.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cache/parse_cache.hpp"
#include "build/walk_records.hpp"
#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/language.hpp"
#include "vesk/parsers/code/namespace_macros.hpp"
#include "vesk/parsers/code/parse_memory.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::engine::parallel {

// The module naming decision over all walked files.
struct ModuleCollisions {
  std::set<std::string> colliding;  // paths named with the extension-keeping module path
  uint64_t cross_files = 0, cross_stems = 0, cross_same_group_ambiguous = 0;
  uint64_t same_group_files = 0;
  std::vector<std::pair<std::string, uint64_t>> same_group_stems;  // family -> stems
  uint64_t c_cpp_files = 0, c_cpp_headers = 0;
};

// `scratch` is the running worker's parser scratch; null: the parser makes its own.
using ParseFn = Result<graph::FileParse> (*)(std::string_view source, std::string_view path,
                                             std::string_view lang, graph::RepoId repo,
                                             const parsers::code::GoModules& go_modules,
                                             std::string_view module_path,
                                             parsers::code::ParseScratch* scratch);

struct RouteContext {
  ParseFn parse = nullptr;  // the registry's dispatcher (tests may put their own)
  parsers::code::GoModules go_modules;  // indexed once per repository, read by every Go file
  ModuleCollisions collisions;
  graph::RepoId repo = 0;
  std::string repo_image;  // the image a root Dockerfile builds: "cartservice"
  std::optional<std::string> datasource_provider;
  // Walked ".component.ts" and ".component.tsx" files: the scripts a component template's
  // links are attributed to.
  std::set<std::string> template_scripts;
  // The namespace macros the repository's C and C++ files define, for each of their parses.
  parsers::code::NamespaceMacros namespace_macros;
  // The parse memory the repository's file jobs share; none: each file is bounded alone.
  parsers::code::ParseMemoryBudget* parse_memory = nullptr;
};

enum DocCounter : uint8_t {
  proto_files, proto_services, proto_rpcs, proto_packages, proto_messages, proto_enums,
  schema_proto_messages, schema_proto_fields, graphql_files, graphql_resolvers, avro_files,
  avro_records, avro_enums, avro_fixed, schema_avro_records, schema_avro_fields,
  jsonschema_files, jsonschema_types, jsonschema_defs, doc_nav_links_router, doc_nav_links_href,
  doc_nav_links_origin, doc_nav_links_template, doc_nav_links_dynamic_skipped,
  kDocCounterCount
};
using DocumentCounters = std::array<uint64_t, kDocCounterCount>;

using parsers::code::extractors::ExtractionCounters;

// One contract document's result for the build's contract report: its nodes keep their ids
// only (the nodes themselves go into the document's parse).
using ContractDoc = parsers::code::extractors::contracts::ContractExtraction;

struct DocumentSummary {
  std::vector<ContractDoc> contract_docs;
  std::vector<std::string> report_lines;
  std::vector<std::string> losses;  // what the document's reading left out, as parse errors
  DocumentCounters counters{};
};

// The routed results of every file stand in one array through the whole parse: records are
// boxed there, each in a block made on the worker that filled it, not in a slot of a record's
// full size for every file.
struct DocumentOutcome {
  DocumentSummary summary;
  std::unique_ptr<graph::FileParse> parse;
  std::string group;
};

struct FileExtraction {
  graph::FileParse parse;  // its report moved to `report`
  graph::ParseReport report;
  ExtractionCounters counters{};
  // What the file's presence pass saw of the graft phase's RPC gate needles.
  parsers::code::extractors::grpc::RpcGateHits rpc_gates;
};

struct CodeOutcome {
  bool cache_consulted = false;
  uint64_t content_hash = 0;
  // Extracted, Reused, Failed.
  std::variant<std::unique_ptr<FileExtraction>, std::unique_ptr<graph::FileParse>, std::string>
      result;
  std::string language;
  bool naming_changed = false;
};

struct Skipped {};
struct RouteFailed {
  std::string text;
};
using RoutedFile = std::variant<Skipped, DocumentOutcome, CodeOutcome, RouteFailed>;

// Stage label slot of one file: "route", then the kind's label.
using StageLabel = std::string_view;

std::optional<std::string> file_kind_of(std::string_view path);
// A file routed to a document handler (YAML, JSON, Dockerfile, proto, ...): its handlers read
// text, where a code parser reads bytes.
bool reads_as_text(std::string_view path);
std::string file_module_path(const std::set<std::string>& colliding, std::string_view path);
graph::NodeId file_module_id(graph::RepoId repo, const std::set<std::string>& colliding,
                             std::string_view path);
graph::NodeId document_module_id(graph::RepoId repo, std::string_view path);
std::string template_companion_path(std::string_view path, const std::set<std::string>& colliding);
bool cached_naming_changed(const graph::FileParse& cached, std::string_view path,
                           std::string_view module_path);
ModuleCollisions colliding_module_files(const std::vector<WalkedFile>& files);

// `scratch`: the running worker's parser scratch (null: each parse makes its own parser).
// `content` is the walk's text, which the parse record shares.
RoutedFile route_file(const std::string& path, const graph::CellData& content,
                      const RouteContext& ctx, const cache::ParseCache* cache, StageLabel& stage,
                      parsers::code::ParseScratch* scratch);
RoutedFile route_file_guarded(const std::string& path, const graph::CellData& content,
                              const RouteContext& ctx, const cache::ParseCache* cache,
                              parsers::code::ParseScratch* scratch);

// The code job: parse, parser provenance, extractors, import cells. Error: the parser's text.
// `shared`, when it holds `content`'s bytes, is the buffer the record's texts are pieces of.
Result<FileExtraction> parse_and_extract(std::string_view content, std::string_view path,
                                         std::string_view language, graph::RepoId repo,
                                         const parsers::code::GoModules& go_modules,
                                         const std::set<std::string>& colliding,
                                         ParseFn parse, parsers::code::ParseScratch* scratch,
                                         const graph::CellData::Buffer& shared = nullptr);

// The MODULE is placed at its file when no handler gave it a POSITION.
graph::FileParse assemble_document_parse(std::string_view path, graph::NodeId module,
                                         graph::RepoId repo,
                                         std::vector<std::vector<graph::Node>> node_lists,
                                         std::vector<std::vector<graph::Edge>> edge_lists,
                                         std::vector<graph::CodeNav> fragments,
                                         std::vector<graph::Cell> module_cells);

// Moves every entry of the source's first five maps into the target; the rest is dropped.
void merge_nav(graph::CodeNav& target, graph::CodeNav&& source);

}  // namespace vesk::engine::parallel
