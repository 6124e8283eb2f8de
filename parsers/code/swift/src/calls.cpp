// Swift call sites: one CallSite per call expression of a body (closures entered, nested
// types and local functions not), its callee read as a bare name, a self, Self or super
// member, a member of a plain name, or a member of anything else; a callee or receiver that
// the grammar gives as an infix expression stands for its right operand.
#include "state.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::swift {
namespace {

TSFieldId infix_field(TSNode n, const SwiftFileState& st) {
  switch (st.kind(n)) {
    case Kind::InfixRhs:
      return st.g->f.rhs;
    case Kind::NilCoalescing:
      return st.g->f.if_nil;
    case Kind::RangeExpr:
      return st.g->f.end;
    default:
      return 0;
  }
}

std::string capped_text(TSNode n, const SwiftFileState& st) {
  return std::string(node_utf8_prefix(n, st.source, kMaxReceiverText));
}

// The start byte of the first infix right operand met going down a receiver chain from
// `target` (through call callees and member targets); none when the chain has none. Each
// chain node's answer is kept, so the calls of one chain descend it once between them.
std::optional<uint32_t> infix_start_below(TSNode target, SwiftFileState& st) {
  Kind k = st.kind(target);
  if (k != Kind::CallExpr && k != Kind::NavigationExpr) {
    TSNode r = infix_rhs(target, st);
    if (present(r)) return ts_node_start_byte(r);
    return std::nullopt;
  }
  std::vector<const void*> path;
  std::optional<uint32_t> found;
  TSNode cur = target;
  while (true) {
    if (auto known = st.infix_below.find(cur.id); known != st.infix_below.end()) {
      found = known->second;
      break;
    }
    path.push_back(cur.id);
    TSNode r = infix_rhs(cur, st);
    if (present(r)) {
      found = ts_node_start_byte(r);
      break;
    }
    TSNode next{};
    if (st.is(cur, Kind::CallExpr)) {
      next = first_named_child(st.cursor, cur);
    } else if (st.is(cur, Kind::NavigationExpr)) {
      next = st.field(cur, st.g->f.target);
    }
    if (!present(next)) break;
    cur = next;
  }
  for (const void* p : path) st.infix_below.emplace(p, found);
  return found;
}

// The qualifier of a member call `callee` (a navigation expression).
graph::CallQualifier member_call(TSNode callee, bool& infix, SwiftFileState& st) {
  const Fields& f = st.g->f;
  std::string_view name = st.text(st.field(st.field(callee, f.suffix), f.suffix));
  TSNode target = first_named_child(st.cursor, callee);
  if (!present(target) || name.empty()) return graph::QComplexReceiver{capped_text(callee, st), {}};
  TSNode recv = target;
  std::string recv_text;
  if (TSNode r = infix_rhs(target, st); present(r)) {
    recv = r;
    recv_text = capped_text(r, st);
    infix = true;
  } else if (auto from = infix_start_below(target, st)) {
    uint32_t end = ts_node_end_byte(target);
    if (*from <= end && end <= st.source.size()) {
      std::string_view t = utf8_prefix(st.source.substr(*from, end - *from), kMaxReceiverText);
      if (is_valid_utf8(t)) recv_text = std::string(t);
    }
    infix = true;
  } else {
    recv_text = capped_text(target, st);
  }
  std::string n(name);
  switch (st.kind(recv)) {
    case Kind::SimpleIdentifier:
      if (recv_text == "Self") {
        ++st.self_calls;
        return graph::QSelfMethod{std::move(n)};
      }
      return graph::QAttribute{std::move(recv_text), std::move(n)};
    case Kind::SuperExpr:
      ++st.super_calls;
      return graph::QSuperMethod{std::move(n)};
    case Kind::SelfExpr:
      ++st.self_calls;
      return graph::QSelfMethod{std::move(n)};
    default:
      return graph::QComplexReceiver{std::move(recv_text), std::move(n)};
  }
}

// The arguments a call passes: those in its parentheses and its trailing closures. A
// subscript's brackets or a call with no suffix give unknown. Each list is read to its end
// before the next, as the cursor allows.
uint16_t argument_count(TSNode call, SwiftFileState& st) {
  TSNode suffix{};
  each_named_child(st.cursor, call, [&](TSNode c) {
    if (kind(c) == "call_suffix") suffix = c;
  });
  if (!present(suffix)) return graph::kArgsUnknown;
  uint32_t n = 0;
  TSNode list{};
  each_named_child(st.cursor, suffix, [&](TSNode c) {
    const std::string_view k = kind(c);
    if (k == "lambda_literal") ++n;
    if (k == "value_arguments") list = c;
  });
  if (present(list)) {
    if (ts_node_child_count(list) > 0 && kind(ts_node_child(list, 0)) == "[") return graph::kArgsUnknown;
    each_named_child(st.cursor, list, [&](TSNode c) {
      if (kind(c) == "value_argument") ++n;
    });
  }
  return n >= graph::kArgsUnknown ? graph::kArgsUnknown : static_cast<uint16_t>(n);
}

void swift_call_site(TSNode call, NodeId caller, SwiftFileState& st) {
  TSNode callee = first_named_child(st.cursor, call);
  if (!present(callee)) return;
  bool infix = false;
  if (TSNode r = infix_rhs(callee, st); present(r)) {
    callee = r;
    infix = true;
  }
  graph::CallQualifier q;
  switch (st.kind(callee)) {
    case Kind::SimpleIdentifier:
      q = graph::QBare{std::string(st.text(callee))};
      break;
    case Kind::NavigationExpr:
      q = member_call(callee, infix, st);
      break;
    default:
      q = graph::QComplexReceiver{capped_text(callee, st), {}};
      break;
  }
  if (infix) ++st.infix_calls;
  st.out.calls.push_back(graph::CallSite{caller, std::move(q), start_row(call), argument_count(call, st)});
}

}  // namespace

TSNode infix_rhs(TSNode n, const SwiftFileState& st) {
  TSFieldId fid = infix_field(n, st);
  if (fid == 0) return TSNode{};
  TSNode cur = st.field(n, fid);
  if (!present(cur)) return TSNode{};
  while (TSFieldId next = infix_field(cur, st)) {
    TSNode c = st.field(cur, next);
    if (!present(c)) break;
    cur = c;
  }
  return cur;
}

void collect_calls(TSNode body, NodeId caller, SwiftFileState& st) {
  st.url_calls.clear();
  std::vector<TSNode>& stack = st.stack;
  stack.clear();
  stack.push_back(body);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (st.is(n, Kind::CallExpr)) {
      swift_call_site(n, caller, st);
      TSNode callee = first_named_child(st.cursor, n);
      if (st.is(callee, Kind::SimpleIdentifier) && st.text(callee) == "URL")
        st.url_calls.push_back(n);
    }
    each_named_child(st.cursor, n, [&](TSNode c) {
      Kind k = st.kind(c);
      if (k != Kind::ClassDecl && k != Kind::FunctionDecl) stack.push_back(c);
    });
  }
}

}  // namespace vesk::parsers::code::swift
