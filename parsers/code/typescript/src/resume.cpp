// Resuming the top level after a swallowing error.
#include "resume.hpp"

#include <algorithm>
#include <limits>

#include "ts_util.hpp"

namespace vesk::parsers::code::typescript {
namespace {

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

// The statements of a tree: a root that is itself an error swallows its text from the start.
// Stepped by cursor: reaching a child by index walks its siblings from the first.
std::vector<TSNode> statements_of(TSNode root) {
  return ts_node_is_error(root) ? std::vector<TSNode>{root} : named_children(root);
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

// One stretch of source parsed on its own: [begin, end), both line starts (end may be the
// end of the file), `row` the line of `begin`.
struct Segment {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t row = 0;
  bool followed = false;  // another segment comes after it in the file
  bool inner = false;     // cut from a segment whose error held a declaration line
};

enum class Lex : uint8_t { CODE, LINE_COMMENT, BLOCK_COMMENT, QUOTE, TEMPLATE, REGEX, REGEX_CLASS };

// A slash after one of these (or at the start) opens a regular expression, else it divides.
bool regex_may_follow(char last) {
  return last == 0 || std::string_view("(,=:[!&|?{};+-*%<>~^").find(last) != std::string_view::npos;
}

// Cuts [from, to) before each declaration line (see next_declaration_line) that lies at the
// top level: outside brackets, strings, templates and comments, so a declaration keyword at
// column 0 inside a template or an unindented body does not split its statement. Decorator
// lines stay with the declaration they decorate. The lexing is a heuristic (a slash read as
// the wrong one of division and regex can leave it inside a bracket); a segment it keeps
// whole is still resumed inside, see top_level_statements. Segments are pushed onto `out`
// last first, so popping them walks the file in order.
void push_segments(std::string_view source, uint32_t from, uint32_t to, uint32_t row,
                   bool followed, bool inner, std::vector<Segment>& out) {
  std::vector<Segment> cut;
  cut.push_back(Segment{from, to, row, followed, inner});
  Lex lex = Lex::CODE;
  char quote = 0;
  char last = 0;
  uint32_t depth = 0;
  std::vector<uint32_t> templates;  // the depth at which each open `${` returns to its template
  bool decorators_only = from < to && source[from] == '@';
  for (uint32_t i = from; i < to; ++i) {
    char ch = source[i];
    char next = i + 1 < to ? source[i + 1] : '\0';
    if (ch == '\n') {
      ++row;
      if (lex != Lex::BLOCK_COMMENT && lex != Lex::TEMPLATE) lex = Lex::CODE;
      if (lex != Lex::CODE || depth != 0 || !templates.empty() || i + 1 >= to) continue;
      std::string_view rest = source.substr(i + 1, to - (i + 1));
      if (!starts_declaration(rest)) continue;
      if (decorators_only) {
        decorators_only = rest.front() == '@';
        continue;
      }
      cut.back().end = i + 1;
      cut.back().followed = true;
      cut.push_back(Segment{i + 1, to, row, followed, inner});
      decorators_only = rest.front() == '@';
      last = 0;
      continue;
    }
    switch (lex) {
      case Lex::CODE:
        if (ch == ' ' || ch == '\t' || ch == '\r') break;
        if (ch == '/' && next == '/') {
          lex = Lex::LINE_COMMENT;
          ++i;
        } else if (ch == '/' && next == '*') {
          lex = Lex::BLOCK_COMMENT;
          ++i;
        } else if (ch == '/' && regex_may_follow(last)) {
          lex = Lex::REGEX;
        } else if (ch == '\'' || ch == '"') {
          lex = Lex::QUOTE;
          quote = ch;
        } else if (ch == '`') {
          lex = Lex::TEMPLATE;
        } else if (ch == '(' || ch == '[' || ch == '{') {
          ++depth;
        } else if (ch == '}' && !templates.empty() && templates.back() == depth) {
          templates.pop_back();
          lex = Lex::TEMPLATE;
        } else if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) {
          --depth;
        }
        last = ch;
        break;
      case Lex::LINE_COMMENT:
        break;
      case Lex::BLOCK_COMMENT:
        if (ch == '*' && next == '/') {
          lex = Lex::CODE;
          ++i;
        }
        break;
      case Lex::QUOTE:
      case Lex::TEMPLATE:
      case Lex::REGEX:
      case Lex::REGEX_CLASS:
        if (ch == '\\') {
          if (next == '\n') ++row;
          ++i;
        } else if (lex == Lex::QUOTE && ch == quote) {
          lex = Lex::CODE;
          last = 'a';  // a slash after a string divides
        } else if (lex == Lex::TEMPLATE && ch == '`') {
          lex = Lex::CODE;
          last = 'a';
        } else if (lex == Lex::TEMPLATE && ch == '$' && next == '{') {
          templates.push_back(depth);
          lex = Lex::CODE;
          last = '{';
          ++i;
        } else if (lex == Lex::REGEX && ch == '[') {
          lex = Lex::REGEX_CLASS;
        } else if (lex == Lex::REGEX_CLASS && ch == ']') {
          lex = Lex::REGEX;
        } else if (lex == Lex::REGEX && ch == '/') {
          lex = Lex::CODE;
          last = 'a';
        }
        break;
    }
  }
  out.insert(out.end(), cut.rbegin(), cut.rend());
}

bool only_comments_after(const std::vector<TSNode>& kids, size_t k) {
  return std::all_of(kids.begin() + static_cast<std::ptrdiff_t>(k) + 1, kids.end(),
                     [](TSNode n) { return is(n, "comment"); });
}

uint32_t rows_between(std::string_view source, uint32_t from, uint32_t to) {
  return static_cast<uint32_t>(std::count(source.begin() + from, source.begin() + to, '\n'));
}

// The declaration lines of [from, to) that an error swallowed, from the line holding `from`:
// one range from the first to the last, none when the stretch declares nothing. `base` is a
// line start at or before `from` and `base_row` its row, so rows are counted from there.
void note_dropped(std::string_view source, uint32_t base, uint32_t base_row, uint32_t from,
                  uint32_t to, TopLevel& out) {
  to = std::min<uint32_t>(to, static_cast<uint32_t>(source.size()));
  if (from >= to || base > from) return;
  size_t line = from == 0 ? std::string_view::npos : source.rfind('\n', from - 1);
  line = line == std::string_view::npos || line < base ? base : line + 1;
  uint32_t row = base_row + rows_between(source, base, static_cast<uint32_t>(line));
  std::optional<graph::UnreadRows> held;
  for (; line < to; ++row) {
    size_t end = source.find('\n', line);
    if (end == std::string_view::npos) end = source.size();
    if (starts_declaration(source.substr(line, end - line))) {
      if (!held) held = graph::UnreadRows{row, row};
      held->last = row;
    }
    line = end + 1;
  }
  if (held) out.dropped.push_back(*held);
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

std::expected<TopLevel, ParseError> top_level_statements(TSParser* parser, TSNode root,
                                                         std::string_view source,
                                                         const ParseBudget& budget) {
  TopLevel out;
  std::vector<TSNode> kids = statements_of(root);
  auto err = swallowing_error(kids, source);
  out.kids.assign(kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(err ? err->first : kids.size()));
  if (!err) return out;
  ++out.resumes;
  // A root that is itself the error holds the file's first statement too: when the file opens
  // with an import, the segments start at it rather than after it.
  if (ts_node_is_error(root)) {
    size_t first = source.find_first_not_of(" \t\r\n");
    size_t line = first == std::string_view::npos ? 0 : source.rfind('\n', first);
    line = line == std::string_view::npos || first == 0 ? 0 : line + 1;
    if (first != std::string_view::npos && line < err->second &&
        source.substr(line).starts_with("import") &&
        starts_declaration(source.substr(line, source.find('\n', line) - line)))
      err->second = static_cast<uint32_t>(line);
  }
  note_dropped(source, 0, 0, ts_node_start_byte(kids[err->first]), err->second, out);

  // Re-parsing the remainder from each resume point costs a parse of the rest of the file per
  // error: quadratic where every declaration holds the construct, and each tree kept. Instead
  // the rest is cut at its top-level declaration lines and each segment parsed alone, so an
  // error costs only its own segment and the segments cover the rest once. A segment's error
  // that still holds a declaration line (a cut the lexing could not trust) is resumed inside
  // the segment the same way; those inner parses share one file's worth of bytes, so the
  // bytes re-parsed stay under twice the file whatever its errors: the whole build of a file
  // stays within a small multiple of its plain parse.
  const auto file_bytes = static_cast<uint32_t>(source.size());
  uint64_t inner_budget = file_bytes;
  std::vector<Segment> todo;
  push_segments(source, err->second, file_bytes, rows_between(source, 0, err->second), false,
                false, todo);
  constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
  while (!todo.empty()) {
    Segment seg = todo.back();
    todo.pop_back();
    if (seg.inner) {
      if (seg.end - seg.begin > inner_budget) continue;
      inner_budget -= seg.end - seg.begin;
    }
    // An interior end is a line start; the last segment runs to the end of the file.
    TSRange range = seg.end == file_bytes
                        ? TSRange{TSPoint{seg.row, 0}, TSPoint{kEnd, kEnd}, seg.begin, kEnd}
                        : TSRange{TSPoint{seg.row, 0},
                                  TSPoint{seg.row + rows_between(source, seg.begin, seg.end), 0},
                                  seg.begin, seg.end};
    if (!ts_parser_set_included_ranges(parser, &range, 1)) break;
    // The segments draw on the file's one budget: however many there are, the file's parses
    // together stay within it.
    auto tree = parse_source(parser, source, budget);
    // A segment stopped by the file's time or memory bound fails the file, which is then
    // reported whole, rather than dropping that segment's declarations unsaid.
    if (!tree && tree.error().kind != ParseError::Kind::NoTree) {
      ts_parser_set_included_ranges(parser, nullptr, 0);
      return std::unexpected(tree.error());
    }
    if (!tree) continue;
    kids = statements_of(ts_tree_root_node(tree->get()));
    size_t kept = 0;
    for (size_t k = 0; k < kids.size(); ++k) {
      TSNode kid = kids[k];
      if (ts_node_is_error(kid)) {
        uint32_t b = ts_node_start_byte(kid);
        if (auto at = next_declaration_line(source, b, std::min(ts_node_end_byte(kid), seg.end))) {
          ++out.resumes;
          note_dropped(source, seg.begin, seg.row, b, *at, out);
          push_segments(source, *at, seg.end, seg.row + rows_between(source, seg.begin, *at),
                        seg.followed, true, todo);
          break;
        }
        // An error that runs to the segment's end would have run on into the next one.
        if (seg.followed && only_comments_after(kids, k)) {
          ++out.resumes;
          note_dropped(source, seg.begin, seg.row, b, seg.end, out);
          break;
        }
      }
      out.kids.push_back(kid);
      ++kept;
    }
    out.resumed_statements += kept;
    // A tree none of whose statements is kept is freed here.
    if (kept > 0) out.resumed.push_back(std::move(*tree));
  }
  ts_parser_set_included_ranges(parser, nullptr, 0);
  return out;
}

}  // namespace vesk::parsers::code::typescript
