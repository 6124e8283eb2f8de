// Doc comments of declarations, POSITION texts and NatSpec tags.
#include "vesk/parsers/code/doc_comment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code {
namespace {

bool contains(std::string_view s, std::string_view w) { return s.find(w) != s.npos; }
bool starts_with(std::string_view s, std::string_view p) { return s.starts_with(p); }

// Node kinds that may stand between a doc comment and its declaration without ending the walk. The
// test is by substring, so a kind such as `attribute_item` or `marker_annotation` passes too.
bool is_passed_over(std::string_view k) {
  return contains(k, "attribute") || contains(k, "decorator") || contains(k, "annotation") ||
         contains(k, "modifier");
}

// Comment texts right before `node`, in source order. Only named siblings are looked at:
// grammars put anonymous tokens (separators, terminators) between a comment and the
// declaration it documents, and those must not end the walk.
// `prev(i)` gives the i-th earlier named sibling, nearest first (a null node past the first).
template <class Prev>
std::vector<std::string_view> comments_before(const CommentTest* test, Prev&& prev,
                                              std::string_view source) {
  std::vector<std::string_view> texts;
  TSNode sib = prev(0);
  // The limit counts each sibling visited, including passed-over attributes and comments the test
  // rejects, so the walk stays short in a file with long runs of them.
  for (size_t seen = 0; !ts_node_is_null(sib) && seen < kDocSiblingLimit; ++seen) {
    std::string_view k = kind(sib);
    if (contains(k, "comment")) {
      std::string_view text = node_text(sib, source);
      // A comment that is refused here is left out but does not end the walk, so an accepted
      // comment further up is still collected.
      if (is_valid_utf8(text) && (test == nullptr || (*test)(text))) texts.push_back(text);
    } else if (!is_passed_over(k)) {
      // Any other named sibling is code of its own, and comments above it do not belong to `node`.
      break;
    }
    sib = prev(seen + 1);
  }
  // The walk runs from the nearest comment upwards, so the texts are turned round to read from top
  // to bottom.
  std::reverse(texts.begin(), texts.end());
  return texts;
}

std::vector<std::string_view> preceding_comments(const CommentTest* test, TSNode node,
                                                 std::string_view source) {
  // `sib` is the state of the walk: the callback ignores its index and steps back from wherever
  // the last call ended. It depends on `comments_before` calling it exactly once per step, in
  // order.
  TSNode sib = node;
  return comments_before(
      test, [&](size_t) { return sib = ts_node_prev_named_sibling(sib); }, source);
}

// The same over a list of earlier named siblings in source order.
std::vector<std::string_view> listed_comments(std::span<const TSNode> before,
                                              std::string_view source,
                                              const CommentTest* test = nullptr) {
  return comments_before(
      test,
      [&](size_t i) { return i < before.size() ? before[before.size() - 1 - i] : TSNode{}; },
      source);
}

std::string join(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += sep;
    out += lines[i];
  }
  return out;
}

std::string join_views(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Returns none both when no comment is accepted and when `clean_doc_comment` rejects the joined
// text, so callers can't tell the two apart and go on to the parent in either case.
std::optional<std::vector<std::string>> lines_before(const CommentTest* test, TSNode node,
                                                     std::string_view source) {
  auto texts = preceding_comments(test, node, source);
  if (texts.empty()) return std::nullopt;
  return clean_doc_comment(join_views(texts, "\n"));
}

// The parent whose comments also document `node` (an export or decorated wrapper).
std::optional<TSNode> wrapping_parent(TSNode node) {
  TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent)) return std::nullopt;
  // An equal start byte covers a wrapper that begins with the node itself. The first-child test
  // covers one that begins with an anonymous token, such as the keyword in `export class A`, where
  // the parent starts earlier.
  if (ts_node_start_byte(parent) == ts_node_start_byte(node) ||
      is_first_named_child(parent, node)) {
    return parent;
  }
  return std::nullopt;
}

// The kept lines of a comment text (clean_doc_comment's rules), as pieces of `raw`; none when
// the text is a licence header or a note.
std::optional<std::vector<std::string_view>> doc_lines(std::string_view raw) {
  // These are views into `raw`, so the caller must keep that text alive for as long as it uses the
  // lines.
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t nl = raw.find('\n', start);
    std::string_view line =
        raw.substr(start, nl == raw.npos ? raw.npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ws(line);
    // Lisp-style comments lose all their leading semicolons and skip the marker rules below, so
    // `;; * item` becomes `* item`.
    if (starts_with(line, ";")) {
      while (starts_with(line, ";")) line.remove_prefix(1);
      line = trim_ws(line);
    } else {
      // Only the first match is removed, so longer markers must come before their own prefixes:
      // with `//` ahead of `///`, the line `/// Load` would keep a slash.
      constexpr std::string_view kMarkers[] = {"///", "//!", "//", "/**", "/*", "*/", "*"};
      for (std::string_view m : kMarkers) {
        if (starts_with(line, m)) {
          line.remove_prefix(m.size());
          break;
        }
      }
      // The space is required, so `# Load` becomes `Load` while `#if` stays whole.
      if (starts_with(line, "# ")) line.remove_prefix(2);
      line = trim_ws(line);
      while (line.size() >= 2 && line.substr(line.size() - 2) == "*/") line.remove_suffix(2);
      line = trim_ws(line);
    }
    if (!line.empty()) kept.push_back(line);
    if (nl == raw.npos) break;
    start = nl + 1;
  }
  // The lines are joined before the search so that a phrase broken across two lines, `all rights`
  // and `reserved`, is still found. Only this copy is lowercased; the returned lines keep their
  // case.
  std::string folded = join_views(kept, " ");
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  constexpr std::string_view kLicence[] = {"copyright", "spdx-license", "licensed under",
                                           "all rights reserved",
                                           "permission is hereby granted"};
  for (std::string_view w : kLicence) {
    // A licence phrase anywhere rejects the whole text, including any real documentation joined to
    // it, whereas the note words below count only at the very start.
    if (contains(folded, w)) return std::nullopt;
  }
  constexpr std::string_view kNotes[] = {"todo", "fixme", "xxx", "hack"};
  for (std::string_view w : kNotes) {
    if (starts_with(folded, w)) return std::nullopt;
  }
  return kept;
}

}  // namespace

// The node's own comments win over the wrapper's. A licence header or a note above the node counts
// as no comment, so the wrapper is still tried.
std::optional<std::string> doc_comment(TSNode node, std::string_view source) {
  if (auto own = doc_comment_siblings(node, source)) return own;
  if (auto parent = wrapping_parent(node)) return doc_comment_siblings(*parent, source);
  return std::nullopt;
}

// Gives the answer of `doc_comment` from sibling lists the caller already holds, which spares the
// walk back through the tree. Both lists must hold the earlier named siblings in source order,
// since they are read from the end.
std::optional<std::string> doc_comment_known(TSNode node, std::span<const TSNode> before,
                                             TSNode parent, std::span<const TSNode> parent_before,
                                             std::string_view source) {
  auto doc_of = [&](std::span<const TSNode> sibs) -> std::optional<std::string> {
    auto texts = listed_comments(sibs, source);
    if (texts.empty()) return std::nullopt;
    // `lines` below points into `raw`, so `raw` has to outlive the final join.
    const std::string raw = join_views(texts, "\n");
    auto lines = doc_lines(raw);
    if (!lines) return std::nullopt;
    return cap_doc_text(join_views(*lines, " "));
  };
  if (auto own = doc_of(before)) return own;
  if (ts_node_is_null(parent)) return std::nullopt;
  // An empty `before` means that `node` is the first named child, so this is the condition of
  // `wrapping_parent` without a lookup in the tree.
  if (ts_node_start_byte(parent) == ts_node_start_byte(node) || before.empty())
    return doc_of(parent_before);
  return std::nullopt;
}

// The counterpart of `doc_comment_of` for known siblings: `test` picks the comments that count,
// and the lines come back separately and without the length cap.
std::optional<std::vector<std::string>> doc_comment_of_known(
    const CommentTest& test, TSNode node, std::span<const TSNode> before, TSNode parent,
    std::span<const TSNode> parent_before, std::string_view source) {
  auto lines_of = [&](std::span<const TSNode> sibs) -> std::optional<std::vector<std::string>> {
    auto texts = listed_comments(sibs, source, &test);
    if (texts.empty()) return std::nullopt;
    return clean_doc_comment(join_views(texts, "\n"));
  };
  if (auto own = lines_of(before)) return own;
  if (ts_node_is_null(parent)) return std::nullopt;
  if (ts_node_start_byte(parent) == ts_node_start_byte(node) || before.empty())
    return lines_of(parent_before);
  return std::nullopt;
}

// Looks only at the node's own siblings, never at a wrapper, and folds the lines into one capped
// line of text.
std::optional<std::string> doc_comment_siblings(TSNode node, std::string_view source) {
  auto lines = lines_before(nullptr, node, source);
  if (!lines) return std::nullopt;
  return cap_doc_text(join(*lines, " "));
}

std::optional<std::vector<std::string>> clean_doc_comment(std::string_view raw) {
  auto lines = doc_lines(raw);
  if (!lines) return std::nullopt;
  return std::vector<std::string>(lines->begin(), lines->end());
}

std::optional<std::vector<std::string>> doc_comment_lines_where(const CommentTest& test,
                                                                 TSNode node,
                                                                 std::string_view source) {
  return lines_before(&test, node, source);
}

std::optional<std::vector<std::string>> doc_comment_of(const CommentTest& test, TSNode node,
                                                        std::string_view source) {
  if (auto own = lines_before(&test, node, source)) return own;
  if (auto parent = wrapping_parent(node)) return lines_before(&test, *parent, source);
  return std::nullopt;
}

// Compares node identity rather than position, because a parent and its child can cover the same
// bytes.
bool is_first_named_child(TSNode parent, TSNode node) {
  if (ts_node_is_null(parent) || ts_node_child_count(parent) == 0) return false;
  TSNode first = ts_node_named_child(parent, 0);
  return !ts_node_is_null(first) && ts_node_eq(first, node);
}

std::string cap_doc_text(std::string_view text) {
  return std::string(utf8_prefix(text, kDocCap));
}

// Writes, for example, `{"file":"a.cpp","start_line":3,"end_line":9}`. Rows are written as given,
// and the path is escaped because it may hold quotes or backslashes.
std::string position_json_rows(uint32_t start_row, uint32_t end_row, std::string_view path) {
  std::string out = R"({"file":")";
  json::escape_into(out, path);
  out += fmt::format(R"(","start_line":{},"end_line":{}}})", start_row, end_row);
  return out;
}

// The part of the position text that depends only on the path, so one head can serve many nodes of
// a file and the escaping is done once. It stops right before the start row.
std::string position_json_head(std::string_view path) {
  std::string out = R"({"file":")";
  json::escape_into(out, path);
  out += R"(","start_line":)";
  return out;
}

// Completes a head from `position_json_head`; the result must stay identical to that of
// `position_json_rows` for the same path and rows.
std::string position_json_after(std::string_view head, uint32_t start_row, uint32_t end_row) {
  constexpr std::string_view kEnd = R"(,"end_line":)";
  // `digits10` is 9 for this type, which makes 11 characters per row: enough for 4294967295 with
  // its 10 digits, so `to_chars` can't run out of room.
  char rows[2][std::numeric_limits<uint32_t>::digits10 + 2];
  auto a = std::to_chars(rows[0], rows[0] + sizeof rows[0], start_row).ptr;
  auto b = std::to_chars(rows[1], rows[1] + sizeof rows[1], end_row).ptr;
  std::string out;
  // The exact final length, with the last 1 for the closing brace, so the string is allocated at
  // most once.
  out.reserve(head.size() + (a - rows[0]) + kEnd.size() + (b - rows[1]) + 1);
  out += head;
  out.append(rows[0], a);
  out += kEnd;
  out.append(rows[1], b);
  out += '}';
  return out;
}

std::string position_json(TSNode start, TSNode end, std::string_view path) {
  return position_json_rows(start_row(start), end_row(end), path);
}

std::string node_position(TSNode node, std::string_view path) {
  return position_json(node, node, path);
}

// Runs of whitespace are collapsed first, then the tags that carry a name are split at the first
// space: `param` with `amount  the sum` gives the name `amount` and the text `the sum`. A single
// word becomes the name and leaves the text empty.
NatSpecTag natspec_tag(std::string_view tag, std::string_view text) {
  auto words = split_ws(text);
  std::string collapsed;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) collapsed += ' ';
    collapsed += words[i];
  }
  NatSpecTag out;
  out.tag = std::string(tag);
  if (tag == "param" || tag == "return" || tag == "inheritdoc") {
    size_t space = collapsed.find(' ');
    if (space != std::string::npos) {
      out.name = cap_doc_text(std::string_view(collapsed).substr(0, space));
      out.text = cap_doc_text(std::string_view(collapsed).substr(space + 1));
    } else if (!collapsed.empty()) {
      out.name = cap_doc_text(collapsed);
    }
  } else {
    out.text = cap_doc_text(collapsed);
  }
  return out;
}

// Undoes the split of `natspec_tag`: the name `amount` and the text `the sum` become the text
// `amount the sum`. The cap is applied again because the two parts together can exceed it.
void join_doc_lines(NatSpecTag& tag) {
  if (!tag.name) return;
  // The name is moved out before the reset, which destroys the stored string.
  std::string name = std::move(*tag.name);
  tag.name.reset();
  tag.text = cap_doc_text(tag.text.empty() ? name : fmt::format("{} {}", name, tag.text));
}

}  // namespace vesk::parsers::code
