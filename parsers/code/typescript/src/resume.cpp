// Resuming the top level after a swallowing error.
#include "resume.hpp"

#include <algorithm>
#include <limits>

#include "ts_util.hpp"

namespace vesk::parsers::code::typescript {
namespace {

// A file resumes at most this often; each resume point lies past the previous one anyway.
constexpr size_t kMaxResumes = 64;

bool starts_declaration(std::string_view line) {
  static constexpr std::string_view kWords[] = {
      "export",  "import", "function", "async",     "class",  "abstract", "const", "let",
      "var",     "interface", "type",  "enum",      "declare", "namespace", "module"};
  if (line.starts_with('@')) return true;
  for (auto w : kWords) {
    if (!line.starts_with(w) || line.size() == w.size()) continue;
    char next = line[w.size()];
    if (next == ' ' || next == '\t' || (w == "function" && next == '*')) return true;
  }
  return false;
}

std::vector<TSNode> named_children_of(TSNode n) {
  std::vector<TSNode> out;
  uint32_t count = ts_node_named_child_count(n);
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) out.push_back(ts_node_named_child(n, i));
  return out;
}

// The first swallowing error among the statements: its index and the resume point.
std::optional<std::pair<size_t, uint32_t>> swallowing_error(const std::vector<TSNode>& kids,
                                                            std::string_view source) {
  for (size_t k = 0; k < kids.size(); ++k) {
    if (!ts_node_is_error(kids[k])) continue;
    if (auto at = next_declaration_line(source, ts_node_start_byte(kids[k]),
                                        ts_node_end_byte(kids[k])))
      return std::pair{k, *at};
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> next_declaration_line(std::string_view source, uint32_t from, uint32_t to) {
  to = std::min<uint32_t>(to, static_cast<uint32_t>(source.size()));
  size_t nl = source.find('\n', from);
  while (nl != std::string_view::npos && nl + 1 < to) {
    size_t start = nl + 1;
    size_t end = source.find('\n', start);
    std::string_view line = source.substr(start, (end == std::string_view::npos ? source.size() : end) - start);
    if (starts_declaration(line)) return static_cast<uint32_t>(start);
    nl = end;
  }
  return std::nullopt;
}

TopLevel top_level_statements(TSParser* parser, TSNode root, std::string_view source) {
  TopLevel out;
  // A root that is itself an error swallows the file from its first byte.
  std::vector<TSNode> kids = ts_node_is_error(root) ? std::vector<TSNode>{root}
                                                    : named_children_of(root);
  bool from_resume = false;
  for (size_t round = 0;; ++round) {
    auto err = round < kMaxResumes ? swallowing_error(kids, source) : std::nullopt;
    size_t keep = err ? err->first : kids.size();
    out.kids.insert(out.kids.end(), kids.begin(), kids.begin() + keep);
    if (from_resume) out.resumed_statements += keep;
    if (!err) break;
    uint32_t at = err->second;
    uint32_t row = static_cast<uint32_t>(std::count(source.begin(), source.begin() + at, '\n'));
    constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
    TSRange range{TSPoint{row, 0}, TSPoint{kEnd, kEnd}, at, kEnd};
    if (!ts_parser_set_included_ranges(parser, &range, 1)) break;
    auto tree = parse_source(parser, source);
    ts_parser_set_included_ranges(parser, nullptr, 0);
    if (!tree) break;
    TSNode again = ts_tree_root_node(tree->get());
    kids = ts_node_is_error(again) ? std::vector<TSNode>{again} : named_children_of(again);
    out.resumed.push_back(std::move(*tree));
    from_resume = true;
  }
  return out;
}

}  // namespace vesk::parsers::code::typescript
