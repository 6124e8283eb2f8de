// The code file job: module path, parse, parser provenance, extractors, import cells.
#include "build/import_cells.hpp"
#include "build/module_paths.hpp"
#include "extract/extract_code_file.hpp"
#include "extract/stamp.hpp"
#include "parallel/routing.hpp"

namespace vesk::engine::parallel {
namespace {

// The file's shared text on the worker's scratch for the length of one parse.
struct HeldText {
  parsers::code::ParseScratch* scratch;
  HeldText(parsers::code::ParseScratch* s, const graph::CellData::Buffer& text) : scratch(s) {
    if (scratch) scratch->text = text;
  }
  ~HeldText() {
    if (scratch) scratch->text.reset();
  }
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
};

}  // namespace

Result<FileExtraction> parse_and_extract(std::string_view content, std::string_view path,
                                         std::string_view language, graph::RepoId repo,
                                         const parsers::code::GoModules& go_modules,
                                         const std::set<std::string>& colliding, ParseFn parse,
                                         parsers::code::ParseScratch* scratch,
                                         const graph::CellData::Buffer& shared) {
  std::string module = file_module_path(colliding, path);
  // The parse takes its pieces from the walk's buffer of the file; the scratch lets go of it
  // when the parse ends, whichever way it ends.
  auto parsed = [&] {
    HeldText held(scratch, shared);
    return parse(content, path, language, repo, go_modules, module, scratch);
  }();
  if (!parsed) return std::unexpected(parsed.error());
  FileExtraction out;
  out.parse = std::move(*parsed);
  out.report = std::exchange(out.parse.report, {});
  extract::place_namespace_containment(out.parse);
  extract::stamp_evidence(std::span(out.parse.edges), std::string("parser:") + std::string(language));
  graph::NodeId file_node = file_module_id(repo, colliding, path);
  if (colliding.contains(std::string(path))) {
    // The id and qname keep the extension; the short name stays the stem people search for.
    if (auto it = out.parse.nav.names.find(file_node); it != out.parse.nav.names.end()) {
      std::string plain = build::module_path_of_file(path);
      size_t at = plain.rfind("::");
      it->second = at == std::string::npos ? plain : plain.substr(at + 2);
    }
  }
  out.rpc_gates = extract::extract_code_file(out.parse, content, path, language, file_node, repo,
                                             out.counters, out.report.lines);
  build::attach_imports_cells(out.parse, language);
  // Declaration texts are pieces of the file: held once per file, not once per nesting level.
  graph::share_code_text(out.parse, content, shared);
  // Positions, comments and other long texts: one buffer for the file, not a block each.
  graph::pool_cell_blocks(out.parse);
  // Every record stays alive until the language build: the doubling slack of its lists would
  // be held by thousands of files at once. Shrinking here, on the thread whose heap holds them,
  // is one cheap reallocation each.
  out.parse.nodes.shrink_to_fit();
  out.parse.edges.shrink_to_fit();
  out.parse.imports.shrink_to_fit();
  out.parse.block_imports.shrink_to_fit();
  out.parse.calls.shrink_to_fit();
  out.parse.unresolved.shrink_to_fit();
  return out;
}

}  // namespace vesk::engine::parallel
