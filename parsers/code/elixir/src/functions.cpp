// Elixir functions: a FUNCTION node per def or defp clause under its module, the call sites
// of its do block, then its HTTP client calls.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "state.hpp"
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

// The calls below one do block, last child first; anonymous functions are not entered.
void record_calls(TSNode block, NodeId caller, ElixirParseState& st) {
  std::vector<TSNode>& stack = st.stack;
  stack.clear();
  stack.push_back(block);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (st.is(n, Kind::Call) && present(st.field(n, st.g->f.target))) record_call(n, caller, st);
    each_named_child(st.cursor, n, [&](TSNode c) {
      // A leaf (an identifier, an atom) holds no call: not pushed.
      if (!st.is(c, Kind::AnonymousFunction) && ts_node_named_child_count(c) != 0)
        stack.push_back(c);
    });
  }
}

}  // namespace

std::string_view head_name(TSNode args, const ElixirParseState& st) {
  std::string_view out;
  bool done = false;
  each_named_child(st.cursor, args, [&](TSNode c) {
    if (done) return;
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
  NodeId id = add_node(st.out, st.repo, graph::NodeKind::FUNCTION, name, qname, parent_id,
                       definition_cells(call, at, doc, st));
  add_edge(st.out, parent_id, id, graph::EdgeCategory::DEFINES);
  std::vector<TSNode> blocks;
  each_named_child(st.cursor, call, [&](TSNode c) {
    if (st.is(c, Kind::DoBlock)) blocks.push_back(c);
  });
  for (TSNode b : blocks) record_calls(b, id, st);
  record_http_clients(call, id, st);
}

}  // namespace vesk::parsers::code::elixir
