// Elixir documentation attributes: @moduledoc and @doc texts (strings and sigils, heredocs
// made one line) and their false forms, which hide a declaration's documentation.
#include "state.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::elixir {
namespace {

// The bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
size_t utf8_char_len(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

void append_escape(std::string_view e, std::string& out) {
  if (e == "\\n" || e == "\\t" || e == "\\r") {
    out += ' ';
  } else if (e.size() >= 2 && e[0] == '\\' &&
             e.size() - 1 == utf8_char_len(static_cast<unsigned char>(e[1]))) {
    out += e.substr(1);  // \" is a quote, \\ a backslash
  } else {
    out += e;  // hexadecimal and Unicode escapes stay as written
  }
}

}  // namespace

TSNode attribute_call(TSNode n, const ElixirParseState& st) {
  if (!st.is(n, Kind::UnaryOperator)) return TSNode{};
  TSNode op = st.field(n, st.g->f.op);
  if (!present(op) || kind(op) != "@") return TSNode{};
  TSNode operand = st.field(n, st.g->f.operand);
  return st.is(operand, Kind::Call) ? operand : TSNode{};
}

std::string string_content(TSNode string, const ElixirParseState& st) {
  std::string out;
  each_named_child(st.cursor, string, [&](TSNode c) {
    switch (st.kind(c)) {
      case Kind::QuotedContent:
      case Kind::Interpolation:
        out += st.text(c);
        break;
      case Kind::EscapeSequence:
        append_escape(st.text(c), out);
        break;
      default:
        break;  // a sigil's name and modifiers
    }
  });
  return out;
}

std::string normalize_doc(std::string_view text) {
  std::string out;
  for (std::string_view w : split_ws(text)) {
    if (!out.empty()) out += ' ';
    out += w;
    if (out.size() > kDocCap) break;  // the rest is cut anyway
  }
  if (out.size() > kDocCap) out.resize(utf8_prefix(out, kDocCap).size());
  return out;
}

DocAttribute doc_attribute(TSNode n, const ElixirParseState& st) {
  TSNode call = attribute_call(n, st);
  if (!present(call)) return {};
  TSNode target = st.field(call, st.g->f.target);
  if (!st.is(target, Kind::Identifier)) return {};
  std::string_view name = st.text(target);
  bool module = name == "moduledoc";
  if (!module && name != "doc") return {};
  TSNode args = arguments_of(call, st);
  if (!present(args)) return {};
  TSNode first = first_named_child(st.cursor, args);
  if (!present(first)) return {};
  switch (st.kind(first)) {
    case Kind::String:
    case Kind::Sigil:
      return DocAttribute{module ? DocAttr::ModuledocText : DocAttr::DocText,
                          normalize_doc(string_content(first, st))};
    case Kind::Boolean:
      if (node_text(first, st.source) == "false")
        return DocAttribute{module ? DocAttr::ModuledocFalse : DocAttr::DocFalse, {}};
      return {};
    default:
      return {};  // true, `since: "1.2"`, a variable or a call
  }
}

DocState module_doc(TSNode do_block, const ElixirParseState& st) {
  std::vector<TSNode> kids;
  append_named_children(st.cursor, do_block, kids);
  DocState doc;
  for (TSNode c : kids) {
    DocAttribute a = doc_attribute(c, st);
    if (a.kind == DocAttr::ModuledocText) doc = DocState{DocState::Tag::Text, std::move(a.text)};
    if (a.kind == DocAttr::ModuledocFalse) doc = DocState{DocState::Tag::Hidden, {}};
  }
  return doc;
}

}  // namespace vesk::parsers::code::elixir
