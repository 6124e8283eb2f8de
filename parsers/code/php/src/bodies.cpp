// Bodies of functions and methods: the classes of local variables, then the call sites,
// each static call also offered to the query recognition.
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/php/parse_file.hpp"

namespace vesk::parsers::code::php {
namespace {

// Receiver and callee texts are kept up to this many bytes: each call of a chain of n calls
// holds the text of the calls before it, so whole texts would cost n * n bytes.
constexpr size_t kMaxReceiverText = 1024;

std::string_view bounded(TSNode n, std::string_view src) {
  return node_utf8_prefix(n, src, kMaxReceiverText);
}

// Pushes the named children of `n` that the walks enter, first to last.
void push_children(TSNode n, std::vector<TSNode>& stack) {
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (ts_node_is_named(c) && !excluded_from_walks(ts_node_type(c))) stack.push_back(c);
  });
}

}  // namespace

bool excluded_from_walks(std::string_view k) {
  // Nested classes and functions are declarations of their own; closures run elsewhere
  // (arrow functions stay part of the body).
  return k == "class_declaration" || k == "anonymous_function" || k == "function_definition";
}

LocalTypes local_var_types(TSNode decl, std::string_view src) {
  LocalTypes out;
  std::vector<TSNode> stack{decl};
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    if (k == "simple_parameter" || k == "property_promotion_parameter") {
      TSNode type = field(n, "type"), name = field(n, "name");
      if (present(type) && present(name))
        if (auto c = class_type_name(text(type, src))) out[std::string(text(name, src))] = *c;
    } else if (k == "assignment_expression") {
      TSNode left = field(n, "left"), right = field(n, "right");
      if (kind(left) == "variable_name" && kind(right) == "object_creation_expression") {
        TSNode first = ts_node_named_child(right, 0);
        std::string_view fk = kind(first);
        if (fk == "qualified_name" || fk == "relative_name" || fk == "name")
          if (auto c = class_type_name(text(first, src))) out[std::string(text(left, src))] = *c;
      }
    }
    // Source order: the first child is taken next.
    kids.clear();
    push_children(n, kids);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

void collect_calls(TSNode body, NodeId caller, const LocalTypes& locals, PhpParseState& st) {
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    if (k == "member_call_expression") {
      std::string_view object = bounded(field(n, "object"), st.src);
      std::string name(text(field(n, "name"), st.src));
      if (object == "$this") {
        st.out.calls.push_back({caller, graph::QSelfMethod{std::move(name)}, row(n)});
      } else if (auto it = locals.find(std::string(object)); it != locals.end()) {
        if (debug_enabled())
          report_line(st.out, fmt::format("[php-local-bind] {} -> {}::{}", object, it->second, name));
        st.out.calls.push_back({caller, graph::QAttribute{it->second, std::move(name)}, row(n)});
      } else {
        st.out.calls.push_back(
            {caller, graph::QAttribute{std::string(object), std::move(name)}, row(n)});
      }
    } else if (k == "scoped_call_expression") {
      st.out.calls.push_back({caller,
                              graph::QAttribute{std::string(bounded(field(n, "scope"), st.src)),
                                                std::string(text(field(n, "name"), st.src))},
                              row(n)});
      query_access(n, caller, st);
    } else if (k == "function_call_expression") {
      st.out.calls.push_back(
          {caller, graph::QBare{std::string(bounded(field(n, "function"), st.src))}, row(n)});
    }
    push_children(n, stack);
  }
}

}  // namespace vesk::parsers::code::php
