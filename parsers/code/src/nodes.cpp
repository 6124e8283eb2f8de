// Node registration and the common cells of declared nodes.
#include "vesk/parsers/code/nodes.hpp"

#include <algorithm>

#include "vesk/code_domain/redact.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code {

// Builds the nodes, edges and cells that a parsed file adds to its `graph::FileParse`. A node is
// recorded twice under one id, in `nodes` with its cells and in `nav` with its names, kind and
// parent, while an edge only joins two ids. Code cells either copy their text or refer to a
// stretch of a shared buffer holding the whole source, so a caller that wants sharing gets the
// buffer from `source_buffer` first and passes it along.
graph::NodeId add_node(graph::FileParse& fp, graph::RepoId repo, graph::NodeKind kind,
                       std::string_view name, std::string_view qname,
                       std::optional<graph::NodeId> parent, std::vector<graph::Cell> cells) {
  // The id comes from repo, kind and qualified name; the short name and the parent play no part in
  // it.
  graph::NodeId id = graph::node_id(repo, kind, qname);
  fp.nodes.push_back(graph::Node{id, repo, graph::Confidence::Strong, std::move(cells)});
  graph::define(fp.nav, id, name, qname, kind, parent);
  return id;
}

void add_edge(graph::FileParse& fp, graph::NodeId from, graph::NodeId to,
              graph::EdgeCategory category, graph::Confidence confidence) {
  fp.edges.push_back(graph::Edge{from, to, category, confidence, {}});
}

graph::Cell position_cell(TSNode node, std::string_view path) {
  return graph::json_cell(graph::CellType::POSITION, node_position(node, path));
}

graph::Cell position_cell(TSNode start, TSNode end, std::string_view path) {
  return graph::json_cell(graph::CellType::POSITION, position_json(start, end, path));
}

graph::Cell doc_cell(std::string_view text) {
  // Comments may quote credentials; a cell never carries one.
  return graph::text_cell(graph::CellType::DOC, code_domain::redact(text).text);
}

graph::Cell code_cell(TSNode node, std::string_view source) {
  return graph::text_cell(graph::CellType::CODE, std::string(node_utf8(node, source)));
}

graph::CellData::Buffer source_buffer(std::string_view source) {
  return std::make_shared<const std::string>(source);
}

// Reuses the scratch's buffer only when `source` views that very string, by address and length,
// not merely equal text. Otherwise, or with no scratch, the source is copied into a new buffer.
graph::CellData::Buffer source_buffer(std::string_view source, const ParseScratch* scratch) {
  if (scratch && scratch->text && scratch->text->data() == source.data() &&
      scratch->text->size() == source.size())
    return scratch->text;
  return source_buffer(source);
}

namespace {

// `t` must be a view into `source` once it is long enough to be a piece, since its offset is found
// by subtracting the two data pointers. That offset is then applied to `text`, so both must hold
// the same bytes.
graph::Cell code_cell_of(std::string_view t, std::string_view source,
                         const graph::CellData::Buffer& text) {
  // Short texts sit inline in the cell: a piece would take as much room and a reference.
  constexpr size_t kMinPiece = 16;
  // `text` holds `source`; the size check keeps a caller that passes another buffer safe.
  if (!text || t.size() < kMinPiece || text->size() != source.size())
    return graph::text_cell(graph::CellType::CODE, std::string(t));
  return graph::Cell{graph::CellType::CODE,
                     {graph::PayloadKind::Text,
                      graph::CellData::piece(text, static_cast<size_t>(t.data() - source.data()), t.size())}};
}

}  // namespace

graph::Cell code_cell(TSNode node, std::string_view source, const graph::CellData::Buffer& text) {
  return code_cell_of(node_utf8(node, source), source, text);
}

graph::Cell code_cell(TSNode start, TSNode end, std::string_view source,
                      const graph::CellData::Buffer& text) {
  // Both ends are held inside the source, and the end never falls before the start: with 100
  // bytes, a start of 40 and an end of 30 give 40 to 40, an empty text.
  const size_t from = std::min<size_t>(ts_node_start_byte(start), source.size());
  const size_t to = std::clamp<size_t>(ts_node_end_byte(end), from, source.size());
  std::string_view t = source.substr(from, to - from);
  // Text that is not valid UTF-8 becomes an empty cell; the empty view is below the piece size, so
  // its pointer is never subtracted.
  return code_cell_of(is_valid_utf8(t) ? t : std::string_view(), source, text);
}

graph::NodeId add_module_node(graph::FileParse& fp, graph::RepoId repo, TSNode root,
                              std::string_view source, std::string_view path,
                              std::string_view module_qname) {
  // With no buffer given, the module's code is copied into its cell.
  return add_module_node(fp, repo, root, source, nullptr, path, module_qname);
}

graph::NodeId add_module_node(graph::FileParse& fp, graph::RepoId repo, TSNode root,
                              std::string_view source, const graph::CellData::Buffer& text,
                              std::string_view path, std::string_view module_qname) {
  // `a::b::c` is named `c`; without a `::` the whole qualified name serves.
  size_t sep = module_qname.rfind("::");
  std::string_view name =
      sep == std::string_view::npos ? module_qname : module_qname.substr(sep + 2);
  return add_node(fp, repo, graph::NodeKind::MODULE, name, module_qname, std::nullopt,
                  {code_cell(root, source, text), position_cell(root, path)});
}

// `a::b::c` gives `a::b`, and a name without `::` gives an empty view. The result points into the
// argument, so it must not outlive that text.
std::string_view module_directory(std::string_view module_qname) {
  size_t sep = module_qname.rfind("::");
  return sep == std::string_view::npos ? std::string_view{} : module_qname.substr(0, sep);
}

}  // namespace vesk::parsers::code
