// Swift client requests: every URL(...) call of a body with a string literal whose text has a
// path becomes a client ENDPOINT and a CALLS edge from the body's node; the method is the one
// a `.httpMethod = "..."` assignment of the same body names, else GET.
#include "state.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::swift {
namespace {

constexpr std::string_view kRequestMethods[] = {"GET",   "PUT",    "POST",   "HEAD",
                                                "PATCH", "DELETE", "OPTIONS"};

// The method a `x.httpMethod = "..."` assignment of the body names: the first met, walking
// later siblings first, nested declarations and closures included.
std::optional<std::string> assigned_method(TSNode body, SwiftFileState& st) {
  std::vector<TSNode>& stack = st.stack;
  stack.clear();
  each_named_child(st.cursor, body, [&](TSNode c) { stack.push_back(c); });
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (st.is(n, Kind::Assignment)) {
      TSNode target = st.field(n, st.g->f.target);
      TSNode result = st.field(n, st.g->f.result);
      if (present(target) && text::trim_end(st.text(target)).ends_with(".httpMethod") &&
          st.is(result, Kind::LineStringLiteral)) {
        std::string m = text::ascii_uppered(trim_ws(string_literal_text(result, st).text));
        for (std::string_view k : kRequestMethods)
          if (m == k) return m;
      }
    }
    each_named_child(st.cursor, n, [&](TSNode c) { stack.push_back(c); });
  }
  return std::nullopt;
}

}  // namespace

LiteralText string_literal_text(TSNode literal, const SwiftFileState& st) {
  LiteralText out;
  each_named_child(st.cursor, literal, [&](TSNode c) {
    if (st.is(c, Kind::LineStrText)) {
      out.text += st.text(c);
    } else if (st.is(c, Kind::InterpolatedExpr)) {
      out.text += "${\u2026}";
      out.interpolated = true;
    }
  });
  return out;
}

TSNode first_string_literal(TSNode n, SwiftFileState& st) {
  if (st.is(n, Kind::LineStringLiteral)) return n;
  if (auto known = st.literal_of.find(n.id); known != st.literal_of.end()) return known->second;
  // Post-order over the subtrees not searched before: a node's answer is its first named
  // child's that has one, so nested URL(...) calls search each node once between them.
  struct Visit {
    TSNode node;
    bool expanded;
  };
  std::vector<Visit> todo{{n, false}};
  std::vector<TSNode> kids;
  while (!todo.empty()) {
    Visit v = todo.back();
    todo.pop_back();
    if (st.is(v.node, Kind::LineStringLiteral) || st.literal_of.contains(v.node.id)) continue;
    kids.clear();
    append_named_children(st.cursor, v.node, kids);
    if (!v.expanded) {
      todo.push_back({v.node, true});
      for (TSNode c : kids) todo.push_back({c, false});
      continue;
    }
    TSNode found{};
    for (TSNode c : kids) {
      if (st.is(c, Kind::LineStringLiteral)) {
        found = c;
        break;
      }
      auto k = st.literal_of.find(c.id);
      if (k != st.literal_of.end() && present(k->second)) {
        found = k->second;
        break;
      }
    }
    st.literal_of.emplace(v.node.id, found);
  }
  return st.literal_of[n.id];
}

void collect_http_clients(TSNode body, NodeId caller, SwiftFileState& st) {
  if (st.url_calls.empty()) return;
  std::optional<std::string> explicit_method = assigned_method(body, st);
  std::string method = explicit_method.value_or("GET");
  for (TSNode call : st.url_calls) {
    TSNode literal = first_string_literal(call, st);
    if (!present(literal)) continue;
    LiteralText lit = string_literal_text(literal, st);
    code_domain::UrlParts parts = code_domain::parse_url(lit.text);
    if (!parts.path) continue;
    TSPoint at = ts_node_start_point(call);
    code_domain::HttpEndpointCall req{method,
                                      std::move(*parts.path),
                                      std::string(st.path),
                                      uint64_t{at.row} + 1,
                                      uint64_t{at.column} + 1,
                                      explicit_method || lit.interpolated
                                          ? graph::Confidence::Medium
                                          : graph::Confidence::Strong};
    code_domain::add_http_endpoint(st.repo, req,
                                   code_domain::HttpEndpointExtras{std::nullopt, parts.host},
                                   caller, st.out.nodes, st.out.edges, st.out.nav, st.endpoint_ids);
  }
  st.url_calls.clear();
}

}  // namespace vesk::parsers::code::swift
