// Prisma schemas by a line parser: block headers at depth 0, provider and "@@map" lines at
// depth 1, braces counted outside string literals and comments. Deeper than eight braces the
// parse stops, keeping what it read.
#include "vesk/parsers/code/extractors/prisma.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code::extractors::prisma {
namespace {

constexpr int kMaxDepth = 8;

// The first double-quoted string; a backslash takes the next character as it is.
std::optional<std::string> read_quoted(std::string_view s) {
  size_t q = s.find('"');
  if (q == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = q + 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) { out.push_back(s[++i]); continue; }
    if (s[i] == '"') return out;
    out.push_back(s[i]);
  }
  return std::nullopt;
}

enum class Block : uint8_t { none, datasource, other, model };

struct Parser {
  PrismaSchema schema;
  Block block = Block::none;
  PrismaModel model;
  bool provider_line_read = false;

  void flush_model() {
    if (block == Block::model) {
      auto same = [&](const PrismaModel& m) { return m.name == model.name; };
      if (std::none_of(schema.models.begin(), schema.models.end(), same))
        schema.models.push_back(std::move(model));
    }
    block = Block::none;
    model = {};
  }
};

struct LineBraces {
  int opens = 0, closes = 0;
  std::string_view content;  // before any comment, trimmed
};

LineBraces braces_of(std::string_view line) {
  LineBraces b;
  size_t end = line.size();
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') ++b.opens;
    else if (c == '}') ++b.closes;
    else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') { end = i; break; }
  }
  b.content = vesk::text::trim(line.substr(0, end));
  return b;
}

bool is_model_name(std::string_view w) {
  if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

void header(Parser& p, std::string_view content) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < content.size();) {
    while (i < content.size() && (vesk::text::is_ascii_space(content[i]) || content[i] == '{')) ++i;
    size_t j = i;
    while (j < content.size() && !(vesk::text::is_ascii_space(content[j]) || content[j] == '{')) ++j;
    if (j > i) words.push_back(content.substr(i, j - i));
    i = j;
  }
  p.block = Block::other;
  p.provider_line_read = false;
  if (!words.empty() && words[0] == "datasource") {
    p.block = Block::datasource;
  } else if (words.size() >= 2 && words[0] == "model" && is_model_name(words[1])) {
    p.block = Block::model;
    p.model = {std::string(words[1]), std::nullopt};
  }
}

void body_line(Parser& p, std::string_view content) {
  if (p.block == Block::datasource && !p.schema.provider && !p.provider_line_read &&
      content.starts_with("provider")) {
    std::string_view rest = vesk::text::trim_start(content.substr(8));
    if (!rest.starts_with('=')) return;
    p.provider_line_read = true;
    rest = vesk::text::trim_start(rest.substr(1));
    if (rest.starts_with('[') || rest.starts_with('"')) p.schema.provider = read_quoted(rest);
  } else if (p.block == Block::model && !p.model.table && content.starts_with("@@map")) {
    auto t = read_quoted(content.substr(5));
    if (t && !vesk::text::trim(*t).empty()) p.model.table = std::move(*t);
  }
}

}  // namespace

bool is_prisma_schema(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  return name.size() >= 8 && name.ends_with(".prisma");
}

PrismaSchema parse_schema(std::string_view text) {
  Parser p;
  int depth = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
    if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
    start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    LineBraces b = braces_of(line);
    if (depth == 0 && b.opens > 0) header(p, b.content);
    else if (depth == 1) body_line(p, b.content);
    int next = std::max(0, depth + b.opens - b.closes);
    if (next > kMaxDepth) break;
    if (b.closes >= depth + b.opens) p.flush_model();
    depth = next;
  }
  p.flush_model();
  return std::move(p.schema);
}

PrismaExtraction extract(std::string_view text, graph::NodeId file, graph::RepoId repo,
                         const std::optional<std::string>& fallback) {
  PrismaSchema schema = parse_schema(text);
  PrismaExtraction out;
  out.provider_declared = schema.provider.has_value();
  out.provider = schema.provider ? schema.provider : fallback;
  std::string_view store = out.provider == "mongodb" ? "nosql" : "sql";
  for (const auto& m : schema.models) {
    std::string qname = data_entity_qname(store, m.name);
    graph::NodeId id = graph::node_id(repo, graph::NodeKind::DATA_ENTITY, qname);
    graph::Node node{id, repo, graph::Confidence::Strong, {}};
    if (m.table) node.cells.push_back(table_cell_json(*m.table, "prisma"));
    out.nodes.push_back(std::move(node));
    graph::define(out.nav, id, m.name, qname, graph::NodeKind::DATA_ENTITY, file);
    out.edges.push_back(graph::Edge{file, id, graph::EdgeCategory::ACCESSES_DATA, graph::Confidence::Strong, {}});
    out.mapped += m.table.has_value();
  }
  out.models = schema.models.size();
  return out;
}

std::string report(const PrismaExtraction& x, std::string_view path) {
  std::string_view source = x.provider_declared ? "here" : x.provider ? "repo" : "none";
  return fmt::format("[orm-prisma] models={} mapped={} provider={} datasource={} file={}", x.models,
                     x.mapped, x.provider ? *x.provider : "-", source, path);
}

std::optional<std::string> common_datasource_provider(
    const std::vector<std::pair<std::string_view, std::string_view>>& files) {
  std::optional<std::string> common;
  for (const auto& [path, text] : files) {
    if (!is_prisma_schema(path)) continue;
    auto provider = parse_schema(text).provider;
    if (!provider) continue;
    if (common && *common != *provider) return std::nullopt;
    common = std::move(provider);
  }
  return common;
}

}  // namespace vesk::parsers::code::extractors::prisma
