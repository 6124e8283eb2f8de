// Elixir functions: a FUNCTION node per def or defp clause under its module, the call sites
// of its do block, then its HTTP client calls.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "state.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::elixir {
namespace {

// Bare names that are syntax, not calls.
constexpr std::array<std::string_view, 13> kSkippedBareCalls = {
    "if",    "do",     "def",       "use",       "end",         "defp",   "case",
    "cond",  "alias",  "import",    "defmodule", "defstruct",   "defprotocol"};

bool skipped_bare(std::string_view name) {
  return std::find(kSkippedBareCalls.begin(), kSkippedBareCalls.end(), name) !=
         kSkippedBareCalls.end();
}

void record_call(TSNode call, NodeId caller, ElixirParseState& st) {
  TSNode target = st.field(call, st.g->f.target);
  switch (st.kind(target)) {
    case Kind::Dot: {
      std::string_view t = st.text(target);
      size_t dot = t.rfind('.');
      if (dot == std::string_view::npos) return;
      st.out.calls.push_back(graph::CallSite{
          caller, graph::QAttribute{std::string(t.substr(0, dot)), std::string(t.substr(dot + 1))},
          start_row(call)});
      return;
    }
    case Kind::Identifier: {
      std::string_view name = st.text(target);
      if (skipped_bare(name)) return;
      st.out.calls.push_back(graph::CallSite{caller, graph::QBare{std::string(name)}, start_row(call)});
      return;
    }
    default:
      return;
  }
}

// One walk of the whole definition, last child first, serves both readers: the call sites of
// its body, a do block or the keyword list of a one-liner (`def g(x), do: B.h(x)`; anonymous
// functions not entered), and its HTTP client calls (anonymous functions entered, head
// included). A body's subtree is visited in one stretch, so its call sites come in the order
// a walk of the body alone gives.
void record_calls_and_clients(TSNode def_call, TSNode args, NodeId caller, ElixirParseState& st) {
  std::vector<ElixirParseState::Pending>& stack = st.stack;
  stack.clear();
  stack.push_back({def_call, false});
  while (!stack.empty()) {
    ElixirParseState::Pending p = stack.back();
    stack.pop_back();
    if (st.is(p.node, Kind::Call)) {
      if (p.calls && present(st.field(p.node, st.g->f.target))) record_call(p.node, caller, st);
      record_http_client(p.node, caller, st);
    }
    const bool top = p.node.id == def_call.id;
    const bool head = p.node.id == args.id;
    each_named_child(st.cursor, p.node, [&](TSNode c) {
      // A leaf (an identifier, an atom) holds no call: not pushed.
      if (ts_node_named_child_count(c) == 0) return;
      bool calls = top ? st.is(c, Kind::DoBlock) : head ? st.is(c, Kind::Keywords) : p.calls;
      if (st.is(c, Kind::AnonymousFunction)) calls = false;
      stack.push_back({c, calls});
    });
  }
}

}  // namespace

std::string_view head_name(TSNode args, const ElixirParseState& st) {
  std::string_view out;
  bool done = false;
  each_named_child(st.cursor, args, [&](TSNode c) {
    if (done) return;
    // A guarded head, `f(x) when is_integer(x)`: the name is the guard's left side.
    if (st.is(c, Kind::BinaryOperator) && st.text(st.field(c, st.g->f.op)) == "when")
      c = st.field(c, st.g->f.left);
    if (st.is(c, Kind::Call)) {
      TSNode target = st.field(c, st.g->f.target);
      if (!present(target)) return;
      out = st.text(target);
      done = true;
    } else if (st.is(c, Kind::Identifier)) {
      out = st.text(c);
      done = true;
    }
  });
  return out;
}

void function_decl(TSNode call, const DeclSite& at, std::string_view parent_qname,
                   NodeId parent_id, const DocState& doc, ElixirParseState& st) {
  TSNode args = arguments_of(call, st);
  if (!present(args)) return;
  std::string_view name = head_name(args, st);
  if (name.empty()) return;
  std::string qname = fmt::format("{}::{}", parent_qname, name);
  if (doc.tag == DocState::Tag::Text && !doc.text.empty()) ++st.attached;
  if (doc.tag == DocState::Tag::Hidden) ++st.hidden;
  const NodeId id = graph::node_id(st.repo, graph::NodeKind::FUNCTION, qname);
  if (st.open_function && st.open_function->id == id) {
    // A further clause: the one node now runs from the first clause to the end of this one.
    std::vector<graph::Cell>& cells = st.out.nodes[st.open_function->node].cells;
    const TSNode first = st.open_function->first;
    cells[0] = code_cell(first, call, st.source, st.source_text);
    cells[1] = graph::json_cell(graph::CellType::POSITION,
                                position_json_after(st.position_head, start_row(first), end_row(call)));
  } else {
    st.open_function = ElixirParseState::OpenFunction{id, st.out.nodes.size(), call};
    add_node(st.out, st.repo, graph::NodeKind::FUNCTION, name, qname, parent_id,
             definition_cells(call, at, doc, st));
    add_edge(st.out, parent_id, id, graph::EdgeCategory::DEFINES);
  }
  record_calls_and_clients(call, args, id, st);
}

}  // namespace vesk::parsers::code::elixir
