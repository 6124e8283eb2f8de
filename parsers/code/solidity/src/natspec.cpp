// NatSpec: which comments are written in its style, how their lines split into tags, and the
// declaration cells that carry those tags with the names of @param and @return checked.
#include <functional>

#include "solidity.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/solidity/parse_file.hpp"

namespace vesk::parsers::code::solidity {
namespace {

// Turns a declaration and the comment before it into cells. declaration_cells looks the comment up
// twice, once in any style for the DOC cell and once in NatSpec style for tags. natspec_tags
// splits the cleaned lines, the names are then checked against the declaration, and natspec_json
// writes the result as the DOC_TAGS cell. Tag counts gather in st.natspec over the whole file, and
// parse_file reports them at the end.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool word_char(char c) {
  return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A tag word: an ASCII letter, then letters, digits, '-' or '_'; "custom:" before one such
// word is kept as part of it.
bool valid_tag_word(std::string_view w) {
  // Only this local view loses the prefix; the caller's word keeps it. "custom:" alone becomes
  // empty and fails, and "custom:a:b" fails at the second colon.
  if (w.starts_with("custom:")) w.remove_prefix(7);
  if (w.empty() || !ascii_letter(w[0])) return false;
  for (char c : w)
    if (!word_char(c)) return false;
  return true;
}

// The bytes of `s` before its first Unicode white-space character.
std::string_view before_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // next_char moves i past the character, so its start is kept to cut before it. A negative
    // result is treated as an ordinary character.
    size_t at = i;
    int32_t cp = text::next_char(s, i);
    if (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp))) return s.substr(0, at);
  }
  return s;
}

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// The tags come from the same comment as the DOC cell and are redacted as it is.
std::string natspec_json(const std::vector<NatSpecTag>& tags) {
  std::string out = R"({"style":"natspec","tags":[)";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ',';
    out += R"({"tag":")";
    json::escape_into(out, tags[i].tag);
    // Both this fragment and the "text" one below begin with the quote that closes the value
    // before them, so the JSON stays well formed with or without a name.
    if (tags[i].name) {
      out += R"(","name":")";
      // Redaction runs before escaping, so it sees the text as written and not its JSON escapes.
      json::escape_into(out, code_domain::redact(*tags[i].name).text);
    }
    out += R"(","text":")";
    json::escape_into(out, code_domain::redact(tags[i].text).text);
    out += "\"}";
  }
  out += "]}";
  return out;
}

void count(const std::vector<NatSpecTag>& tags, NatspecStats& s) {
  ++s.nodes;
  s.tags += tags.size();
  for (const NatSpecTag& t : tags) {
    // Each tag falls into exactly one branch, so the five counters always add up to s.tags.
    if (t.tag == "param") ++s.param;
    else if (t.tag == "return") ++s.ret;
    else if (t.tag == "notice") ++s.notice;
    else if (t.tag == "dev") ++s.dev;
    else ++s.other;
  }
}

}  // namespace

bool is_natspec_comment(std::string_view comment) {
  std::string_view t = text::trim_start(comment);
  return t.starts_with("///") || (t.starts_with("/**") && !t.starts_with("/**/"));
}

std::vector<NatSpecTag> natspec_tags(const std::vector<std::string>& lines,
                                     std::string_view default_tag) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& raw : lines) {
    std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    if (line.front() == '@') {
      std::string_view word = before_white_space(line.substr(1));
      // A line whose word is not valid, such as "@1x", falls through and is handled as plain text,
      // '@' included.
      if (valid_tag_word(word)) {
        // The 1 skips the '@': "@param to the receiver" gives the word "param" and the body "to
        // the receiver".
        pairs.emplace_back(std::string(word), std::string(text::trim(line.substr(1 + word.size()))));
        continue;
      }
    }
    // Text before the first tag opens one of default_tag. Later lines join the last body with one
    // blank, so "Swaps" and "tokens" become "Swaps tokens".
    if (pairs.empty()) {
      pairs.emplace_back(std::string(default_tag), std::string(line));
    } else {
      std::string& t = pairs.back().second;
      if (!t.empty()) t += ' ';
      t += line;
    }
  }
  std::vector<NatSpecTag> out;
  out.reserve(pairs.size());
  // Bodies are interpreted only now, once all continuation lines have been joined to them.
  for (const auto& [word, body] : pairs) out.push_back(natspec_tag(word, body));
  return out;
}

std::vector<graph::Cell> declaration_cells(TSNode decl, const DeclSite& site, SolidityParse& st) {
  std::vector<graph::Cell> cells;
  cells.reserve(2);
  // CODE and POSITION are present for every declaration; DOC and DOC_TAGS follow only if a comment
  // supports them.
  cells.push_back(code_cell(decl, st.source, st.text));
  cells.push_back(graph::json_cell(
      graph::CellType::POSITION,
      position_json_after(st.position_head, start_row(decl), end_row(decl))));
  if (auto doc = doc_comment_known(decl, site.before, site.parent, site.parent_before, st.source))
    cells.push_back(doc_cell(*doc));
  static const CommentTest kNatspec = [](std::string_view c) { return is_natspec_comment(c); };
  auto lines =
      doc_comment_of_known(kNatspec, decl, site.before, site.parent, site.parent_before, st.source);
  // A comment in another style keeps its DOC cell but gets no tags.
  if (!lines) return cells;
  std::vector<NatSpecTag> tags = natspec_tags(*lines, "notice");
  if (tags.empty()) return cells;

  // Names are read only for a declaration whose comment gave tags.
  std::vector<std::string_view> params, returns;
  each_named_child(st.cursor, decl, [&](TSNode c) {
    std::string_view k = kind(c);
    if (k == "parameter" || k == "event_parameter" || k == "error_parameter") {
      TSNode name = field_node(c, "name");
      if (!ts_node_is_null(name)) params.push_back(node_utf8(name, st.source));
    }
  });
  // Unnamed return values add nothing to the list, so a name in @return can match only a named
  // one.
  if (TSNode rt = field_node(decl, "return_type"); !ts_node_is_null(rt)) {
    each_named_child(st.cursor, rt, [&](TSNode c) {
      if (kind(c) != "parameter") return;
      TSNode name = field_node(c, "name");
      if (!ts_node_is_null(name)) returns.push_back(node_utf8(name, st.source));
    });
  }
  for (NatSpecTag& t : tags) {
    // Tags without a name and tags other than param and return pass unchanged.
    if (!t.name) continue;
    if (t.tag == "param" && !listed(params, *t.name)) join_doc_lines(t);
    else if (t.tag == "return" && !listed(returns, *t.name)) join_doc_lines(t);
  }
  // Reached only when the comment gave tags, so st.natspec.nodes counts tagged declarations, not
  // all of them.
  count(tags, st.natspec);
  cells.push_back(graph::json_cell(graph::CellType::DOC_TAGS, natspec_json(tags)));
  return cells;
}

}  // namespace vesk::parsers::code::solidity
