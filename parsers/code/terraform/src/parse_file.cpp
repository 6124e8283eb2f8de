// The Terraform parse entry: the MODULE node, one node per top-level resource, data,
// variable, output and module block, module sources as imports, and the edges from a
// resource to the other resources of the file that its attributes name.
#include "vesk/parsers/code/terraform/parse_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "vesk/graph/text.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/terraform/language.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::terraform {
namespace {

using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

using ResourceIndex = std::unordered_map<std::string, NodeId, TextHash, std::equal_to<>>;

struct TerraformParse {
  graph::FileParse out;
  ResourceIndex resources;  // "type.name" of each resource block of the file -> its node
  std::string_view source, path, module;
  graph::RepoId repo = 0;
  NodeId module_id = 0;
  graph::CellData::Buffer text;  // `source` held once: CODE cells are pieces of it
  // Byte ranges of the file masked in every CODE cell that holds them: the literal defaults
  // of secret variables. In file order, disjoint.
  std::vector<std::pair<uint32_t, uint32_t>> secret_values;
  ReusableCursor cursor;
  std::vector<TSNode> kids, stack;  // scratch
};

std::string_view text_of(TSNode n, const TerraformParse& st) { return node_utf8(n, st.source); }

void named_children_into(TerraformParse& st, TSNode n, std::vector<TSNode>& out) {
  out.clear();
  append_named_children(st.cursor, n, out);
}

// The block type and its labels: identifiers as written, strings by their content; an empty
// string is no label.
std::vector<std::string_view> block_labels(TSNode block, TerraformParse& st) {
  std::vector<std::string_view> labels;
  each_named_child(st.cursor, block, [&](TSNode c) {
    std::string_view k = kind(c);
    if (k == "identifier") labels.push_back(text_of(c, st));
    else if (k == "string_lit")
      if (auto lit = child_of_kind(c, "template_literal")) labels.push_back(text_of(*lit, st));
  });
  return labels;
}

// What a block of one type makes, when it has at least `labels` labels (the type counted).
struct BlockRow {
  std::string_view type;
  size_t labels;
  NodeKind kind;
};
constexpr BlockRow kBlocks[] = {
    {"resource", 3, NodeKind::INFRA_RESOURCE}, {"data", 3, NodeKind::STRUCT},
    {"variable", 2, NodeKind::FUNCTION},       {"output", 2, NodeKind::FUNCTION},
    {"module", 2, NodeKind::PACKAGE},
};

const BlockRow* row_of(const std::vector<std::string_view>& labels) {
  if (labels.empty()) return nullptr;
  for (const BlockRow& r : kBlocks)
    if (labels[0] == r.type && labels.size() >= r.labels) return &r;
  return nullptr;
}

std::string resource_key(std::string_view type, std::string_view name) {
  return fmt::format("{}.{}", type, name);
}

std::string resource_qname(std::string_view type, std::string_view name) {
  return infra_qname(iac_resource_role(type), name);
}

// Resource blocks directly under the root or its bodies (read through ERROR nodes); a later
// block of one key wins.
void index_resources(TSNode root, TerraformParse& st) {
  std::vector<TSNode> pending{root};
  std::vector<TSNode> kids;
  while (!pending.empty()) {
    TSNode n = pending.back();
    pending.pop_back();
    named_children_into(st, n, kids);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      std::string_view k = kind(*it);
      if (k == "body" || ts_node_is_error(*it)) pending.push_back(*it);
    }
    for (TSNode c : kids) {
      if (kind(c) != "block") continue;
      auto labels = block_labels(c, st);
      if (labels.size() >= 3 && labels[0] == "resource")
        st.resources.insert_or_assign(
            resource_key(labels[1], labels[2]),
            graph::node_id(st.repo, NodeKind::INFRA_RESOURCE, resource_qname(labels[1], labels[2])));
    }
  }
}

// The node's text with the secret variable defaults inside it masked; none when it holds
// none.
std::optional<std::string> masked_defaults(TSNode n, const TerraformParse& st) {
  std::string_view code = node_utf8(n, st.source);
  if (code.empty() || st.secret_values.empty()) return std::nullopt;
  const size_t from = static_cast<size_t>(code.data() - st.source.data()), to = from + code.size();
  std::optional<std::string> out;
  size_t copied = from;
  for (auto [b, e] : st.secret_values) {
    if (b < from || e > to) continue;
    if (!out) out.emplace();
    out->append(st.source.substr(copied, b - copied));
    out->append("***");
    copied = e;
  }
  if (out) out->append(st.source.substr(copied, to - copied));
  return out;
}

std::vector<graph::Cell> block_cells(TSNode n, const TerraformParse& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(2);
  // A block is configuration: its literal values (`password = "…"`) are config values, so the
  // code is kept redacted by the value rules of code (a reference such as `var.db_password`
  // names a value and stays), as a copy of its own where redaction changed it.
  std::optional<std::string> masked = masked_defaults(n, st);
  auto r = code_domain::redact_code(masked ? std::string_view(*masked) : node_utf8(n, st.source));
  if (r.count > 0 || masked)
    cells.push_back(graph::text_cell(graph::CellType::CODE, std::move(r.text)));
  else
    cells.push_back(code_cell(n, st.source, st.text));
  cells.push_back(graph::text_cell(
      graph::CellType::POSITION,
      fmt::format("{}:{}-{}", st.path, uint64_t{start_row(n)} + 1, uint64_t{end_row(n)} + 1)));
  return cells;
}

// The attributes of a block's bodies, in order.
std::vector<TSNode> block_attributes(TSNode block, TerraformParse& st) {
  std::vector<TSNode> bodies, out;
  named_children_into(st, block, bodies);
  for (TSNode b : bodies) {
    if (kind(b) != "body") continue;
    each_named_child(st.cursor, b, [&](TSNode a) {
      if (kind(a) == "attribute") out.push_back(a);
    });
  }
  return out;
}

// "root.attr" of every variable with an attribute access in `value` and below, in pre-order
// (aws_iam_role.exec.arn gives aws_iam_role.exec). An explicit stack: generated values nest
// without bound.
void collect_references(TSNode value, TerraformParse& st, std::vector<std::string>& out) {
  std::vector<TSNode>& stack = st.stack;
  std::vector<TSNode>& kids = st.kids;
  stack.assign(1, value);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    named_children_into(st, n, kids);
    if (kind(n) == "expression" && kids.size() >= 2 && kind(kids[0]) == "variable_expr" &&
        kind(kids[1]) == "get_attr") {
      std::string_view root = text::trim(text_of(kids[0], st));
      TSNode attr = ts_node_named_child_count(kids[1]) > 0 ? ts_node_named_child(kids[1], 0)
                                                           : TSNode{};
      std::string_view name = ts_node_is_null(attr) ? std::string_view{} : text_of(attr, st);
      if (!root.empty() && !name.empty()) out.push_back(fmt::format("{}.{}", root, name));
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

void add_references(TSNode block, std::string_view own_key, NodeId from, TerraformParse& st) {
  std::set<std::pair<NodeId, EdgeCategory>> seen;  // target and category of each edge made
  std::vector<std::string> refs;
  for (TSNode a : block_attributes(block, st)) {
    if (ts_node_named_child_count(a) < 2) continue;
    TSNode value = ts_node_named_child(a, 1);
    EdgeCategory cat = text_of(ts_node_named_child(a, 0), st) == "depends_on"
                           ? EdgeCategory::DEPENDS_ON
                           : EdgeCategory::INFRA_REFERENCES;
    refs.clear();
    collect_references(value, st, refs);
    for (const std::string& r : refs) {
      if (r == own_key) continue;
      auto it = st.resources.find(r);
      if (it == st.resources.end()) continue;
      if (!seen.emplace(it->second, cat).second) continue;
      add_edge(st.out, from, it->second, cat);
    }
  }
}

void add_module_import(TSNode block, TerraformParse& st) {
  for (TSNode a : block_attributes(block, st)) {
    if (ts_node_named_child_count(a) == 0 || text_of(ts_node_named_child(a, 0), st) != "source")
      continue;
    std::string_view path;
    if (ts_node_named_child_count(a) >= 2) path = text_of(ts_node_named_child(a, 1), st);
    while (path.starts_with('"')) path.remove_prefix(1);
    while (path.ends_with('"')) path.remove_suffix(1);
    st.out.imports.push_back(graph::ImportStmt{
        std::string(st.module), graph::ImportModule{std::string(path), std::nullopt},
        start_row(block)});
    return;
  }
}

// A variable whose name is secret-named or that is declared `sensitive = true` keeps its
// default out of every cell: the text of each literal in the default (a string's content, a
// number) is masked wherever the code is stored.
void find_secret_defaults(TSNode block, TerraformParse& st) {
  auto labels = block_labels(block, st);
  if (labels.size() < 2 || labels[0] != "variable") return;
  bool secret = code_domain::is_secret_key_name(labels[1]);
  std::optional<TSNode> value;
  for (TSNode a : block_attributes(block, st)) {
    if (ts_node_named_child_count(a) < 2) continue;
    std::string_view name = text_of(ts_node_named_child(a, 0), st);
    TSNode v = ts_node_named_child(a, 1);
    if (name == "default") value = v;
    if (name == "sensitive" && text::trim(text_of(v, st)) == "true") secret = true;
  }
  if (!secret || !value) return;
  std::vector<TSNode>& stack = st.stack;
  std::vector<TSNode>& kids = st.kids;
  stack.assign(1, *value);
  std::vector<std::pair<uint32_t, uint32_t>> found;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    if (k == "template_literal" || k == "numeric_lit") {
      if (ts_node_end_byte(n) > ts_node_start_byte(n))
        found.emplace_back(ts_node_start_byte(n), ts_node_end_byte(n));
      continue;
    }
    named_children_into(st, n, kids);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  st.secret_values.insert(st.secret_values.end(), found.begin(), found.end());
}

void add_block(TSNode block, TerraformParse& st) {
  auto labels = block_labels(block, st);
  const BlockRow* row = row_of(labels);
  if (!row) return;
  std::string name, qname;
  switch (row->kind) {
    case NodeKind::INFRA_RESOURCE:
      name = resource_key(labels[1], labels[2]);
      qname = resource_qname(labels[1], labels[2]);
      break;
    case NodeKind::STRUCT:
      name = fmt::format("data.{}.{}", labels[1], labels[2]);
      break;
    case NodeKind::FUNCTION:
      name = fmt::format("{}.{}", labels[0] == "variable" ? "var" : "output", labels[1]);
      break;
    default:
      name = std::string(labels[1]);
      break;
  }
  if (qname.empty()) qname = fmt::format("{}::{}", st.module, name);
  NodeId id = add_node(st.out, st.repo, row->kind, name, qname, st.module_id, block_cells(block, st));
  add_edge(st.out, st.module_id, id,
           row->kind == NodeKind::PACKAGE ? EdgeCategory::CONTAINS : EdgeCategory::DEFINES);
  if (row->kind == NodeKind::PACKAGE) add_module_import(block, st);
  if (row->kind == NodeKind::INFRA_RESOURCE) add_references(block, name, id, st);
}

}  // namespace

namespace {

// The blocks of the file, those the grammar built inside a region it could not parse too.
std::vector<TSNode> top_blocks(TSNode root) {
  std::vector<TSNode> blocks;
  for (TSNode c : named_children_through_errors(root)) {
    std::string_view k = kind(c);
    if (k == "block") {
      blocks.push_back(c);
    } else if (k == "body") {
      for (TSNode b : named_children_through_errors(c))
        if (kind(b) == "block") blocks.push_back(b);
    }
  }
  return blocks;
}

}  // namespace

std::string mask_source(std::string_view source) {
  auto tree = parse_in_scratch(nullptr, tree_sitter_hcl(), source);
  if (!tree) return std::string(source);
  TerraformParse st;
  st.source = source;
  for (TSNode b : top_blocks(ts_tree_root_node(tree->get()))) find_secret_defaults(b, st);
  std::sort(st.secret_values.begin(), st.secret_values.end());
  std::string out;
  out.reserve(source.size());
  size_t copied = 0;
  for (auto [b, e] : st.secret_values) {
    if (b < copied || e > source.size()) continue;
    out.append(source.substr(copied, b - copied));
    out.append("***");
    for (char c : source.substr(b, e - b))
      if (c == '\n') out += '\n';
    copied = e;
  }
  out.append(source.substr(copied));
  return out;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  auto tree = parse_in_scratch(scratch, tree_sitter_hcl(), source);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  TerraformParse st;
  st.source = source;
  st.path = path;
  st.module = module_qname;
  st.repo = repo;
  st.text = source_buffer(source, scratch);
  index_resources(root, st);

  // Blocks the grammar built inside a region it could not parse are still the file's.
  const std::vector<TSNode> blocks = top_blocks(root);
  for (TSNode b : blocks) find_secret_defaults(b, st);
  std::sort(st.secret_values.begin(), st.secret_values.end());

  // The MODULE node's position is the same text form as its blocks'.
  std::string_view short_name = module_qname;
  if (size_t at = short_name.rfind("::"); at != std::string_view::npos)
    short_name = short_name.substr(at + 2);
  st.module_id = add_node(st.out, repo, NodeKind::MODULE, short_name, module_qname, std::nullopt,
                          block_cells(root, st));

  for (TSNode b : blocks) add_block(b, st);
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::terraform
