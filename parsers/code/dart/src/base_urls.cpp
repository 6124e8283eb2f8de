// Where a Dart file's Dio clients take their base URL (BaseOptions(baseUrl: …) and
// assignments to options.baseUrl), and its URL-like string constants and getters: navigation
// facts of the file's module, for pairing calls with routes across services.
#include <fmt/format.h>

#include "dart.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

// Lets a target split over lines compare like one written in one piece: `dio .options .baseUrl`
// becomes `dio.options.baseUrl`.
std::string without_space(std::string_view t) {
  std::string out;
  for (std::string_view w : split_ws(t)) out += w;
  return out;
}

// The right side of an assignment: the grammar gives it as several children.
std::string_view right_side(TSNode assign, std::string_view src) {
  // The text is cut from the start of the first piece to the end of the last, so `Env.url`, given
  // as `Env` and `.url`, comes back whole.
  std::vector<TSNode> rights = field_children(assign, "right");
  if (rights.empty()) return {};
  return trim_ws(range_text(rights.front(), rights.back(), src));
}

// The view returned points into `src`. Anything but an assignment to some receiver's
// `.options.baseUrl` gives none.
std::optional<std::string_view> assigned_base(TSNode n, std::string_view src) {
  TSNode left = field(n, "left");
  if (!present(left) || field_children(n, "right").empty()) return std::nullopt;
  std::string l = without_space(text(left, src));
  // The suffix is 16 bytes long with its leading dot, so a bare `options.baseUrl` (15 bytes) does
  // not match: a receiver must stand before it.
  if (l.size() < 16 || !l.ends_with(".options.baseUrl")) return std::nullopt;
  TSNode op = ts_node_next_sibling(left);
  if (!present(op) || (kind(op) != "=" && kind(op) != "?\?=")) return std::nullopt;
  std::string_view expr = right_side(n, src);
  if (expr.empty()) return std::nullopt;
  return expr;
}

bool is_type_declaration(std::string_view k) {
  return is_class_declaration(k) || k == "mixin_declaration" || k == "enum_declaration" ||
         k == "extension_declaration" || k == "extension_type_declaration";
}

// The first named child of a function body, when it is the body's only one (an arrow body
// whose expression the grammar did not flatten).
std::optional<TSNode> sole_expression(TSNode body) {
  // A flattened expression such as a call with its selectors leaves several children and so gives
  // none; comments do not count.
  std::vector<TSNode> kids = named_non_comment_children(body);
  if (kids.size() != 1) return std::nullopt;
  return kids[0];
}

}  // namespace

std::optional<std::string_view> keep_url_like(std::string_view t) {
  if (t.find("://") != std::string_view::npos || (!t.empty() && t[0] == '/')) return t;
  return std::nullopt;
}

std::vector<ValuePair> url_static_finals(TSNode list, std::string_view src) {
  std::vector<ValuePair> out;
  for_each_child(list, [&](TSNode d, TSFieldId) {
    if (!ts_node_is_named(d) || kind(d) != "static_final_declaration") return;
    TSNode name = declarator_name(d);
    TSNode value = declarator_value(d);
    if (!present(name) || !present(value)) return;
    // The literal must be the whole initialiser. In `'/a'.trim()` the selectors follow the literal
    // as siblings, and recording `/a` would give a value the constant does not have.
    if (kind(value) != "string_literal" || !value_is_whole(d, value)) return;
    std::string v = string_literal_value(value, src);
    if (!keep_url_like(v)) return;
    out.push_back(ValuePair{std::string(text(name, src)), std::move(v)});
  });
  return out;
}

// Appends the returns that belong to this body itself, in document order. `node` is not tested,
// only what lies below it, so a body can be passed although `function_body` is a kind the walk
// refuses to enter.
void collect_return_statements(TSNode node, std::vector<TSNode>& out) {
  ReusableCursor cur;
  std::vector<TSNode> stack, kids;
  auto push_children = [&](TSNode n) {
    children_into(cur, n, kids);
    // Pushed last to first so that the stack hands them back in source order.
    for (size_t i = kids.size(); i > 0; --i)
      if (ts_node_is_named(kids[i - 1])) stack.push_back(kids[i - 1]);
  };
  push_children(node);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    // A return is not searched further, and nested functions, closures and classes are not
    // entered: their returns give the value of something else.
    if (k == "return_statement") {
      out.push_back(n);
    } else if (k != "function_body" && k != "function_expression" && k != "lambda_expression" &&
               k != "local_function_declaration" && k != "class_declaration" &&
               k != "class_definition") {
      push_children(n);
    }
  }
}

std::optional<ValuePair> url_getter_literal(TSNode sig, std::optional<TSNode> body,
                                            std::string_view src) {
  TSNode name = field(sig, "name");
  if (!present(name) || !body) return std::nullopt;
  std::optional<TSNode> e = first_named_non_comment(*body);
  if (!e) return std::nullopt;
  // A block body must hold exactly one return, since with two the value depends on the path taken.
  // `{ return '/v1'; }` and `=> '/v1'` both end with the literal in `e`.
  if (kind(*e) == "block") {
    std::vector<TSNode> returns;
    collect_return_statements(*e, returns);
    if (returns.size() != 1) return std::nullopt;
    // A bare `return;` has no child and a flattened expression has several; neither is a single
    // literal.
    std::vector<TSNode> kids = named_non_comment_children(returns[0]);
    if (kids.size() != 1) return std::nullopt;
    e = kids[0];
  } else {
    e = sole_expression(*body);
    if (!e) return std::nullopt;
  }
  if (kind(*e) != "string_literal") return std::nullopt;
  std::string v = string_literal_value(*e, src);
  if (!keep_url_like(v)) return std::nullopt;
  return ValuePair{std::string(text(name, src)), std::move(v)};
}

// The callback returns true to go on to the next argument and false once `baseUrl` is found, so
// the first one decides.
std::optional<std::string> base_url_argument(TSNode args, std::string_view src) {
  std::optional<std::string> out;
  for_each_child(args, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) return true;
    TSNode named{};
    // The named argument may be a direct child or wrapped in an `argument` node; positional
    // arguments leave `named` null and are passed over.
    if (kind(c) == "named_argument") {
      named = c;
    } else if (kind(c) == "argument") {
      std::optional<TSNode> first = first_named_non_comment(c);
      if (first && kind(*first) == "named_argument") named = *first;
    }
    if (!present(named)) return true;
    std::vector<TSNode> parts = named_children(named);
    if (parts.size() < 2 || kind(parts[0]) != "label") return true;
    if (first_identifier_child(parts[0], src) != "baseUrl") return true;
    // The value runs to the end of the named argument and not of parts[1], because the grammar may
    // spread an expression over several children: for `baseUrl: Env.url` the text is `Env.url`.
    // The range is checked first, as substr throws on a start past the end.
    uint32_t b = ts_node_start_byte(parts[1]), e = ts_node_end_byte(named);
    if (e >= b && e <= src.size()) {
      std::string_view t = src.substr(b, e - b);
      if (is_valid_utf8(t) && !trim_ws(t).empty()) out = std::string(trim_ws(t));
    }
    return false;
  });
  return out;
}

std::optional<BaseSite> base_url_at(TSNode n, std::string_view src) {
  std::string_view k = kind(n);
  std::optional<std::string> expr;
  // A construction without `new` is an identifier followed by its selectors. The arguments must
  // come directly after the name, so a member access on `BaseOptions` is not taken.
  if (k == "identifier" && text(n, src) == "BaseOptions") {
    TSNode sel = ts_node_next_named_sibling(n);
    if (present(sel) && kind(sel) == "selector" &&
        classify_selector(sel, src).kind == SelectorKind::Arguments)
      if (auto args = first_of_kind(sel, "arguments")) expr = base_url_argument(*args, src);
  } else if (k == "new_expression" || k == "const_object_expression") {
    TSNode type = object_type(n);
    TSNode args = object_arguments(n);
    if (present(type) && text(type, src) == "BaseOptions" && present(args))
      expr = base_url_argument(args, src);
  } else if (k == "assignment_expression") {
    if (auto e = assigned_base(n, src)) expr = std::string(*e);
  }
  if (!expr) return std::nullopt;
  // The line is the row where the whole construction or assignment starts, not the row of the URL
  // expression.
  return BaseSite{std::move(*expr), row(n)};
}

BaseCounts add_base_facts(const std::vector<BaseSite>& sites, FileCtx& f) {
  BaseCounts counts;
  for (const BaseSite& b : sites) {
    graph::add_nav_fact(f.st.out.nav, f.module_id, graph::FactClientBase{"dio", b.expr, b.line});
    ++counts.bases;
    // Counts expressions that take their base from another client, such as
    // `other.options.baseUrl`; they are counted in `bases` as well.
    if (b.expr.ends_with(".baseUrl")) ++counts.copy;
  }
  return counts;
}

BaseCounts record_base_urls(TSNode root, FileCtx& f) {
  std::vector<BaseSite> sites;
  visit_named_preorder(root, [&](TSNode n, TSNode, TSNode) {
    if (auto b = base_url_at(n, f.src)) sites.push_back(std::move(*b));
  });
  return add_base_facts(sites, f);
}

// Gathers pairs from top-level getters, top-level constants and the members of types, in document
// order, and returns how many were found.
uint64_t record_value_literals(TSNode root, FileCtx& f) {
  std::vector<ValuePair> pairs;
  std::vector<TSNode> top = named_children(root);
  for (size_t i = 0; i < top.size(); ++i) {
    TSNode c = top[i];
    std::string_view k = kind(c);
    if (k == "getter_signature") {
      std::optional<TSNode> body;
      // A getter's body is a later sibling, not a child. Only comments may stand between them;
      // stopping at the first other node keeps a getter without a body from taking the next one's.
      for (size_t j = i + 1; j < top.size(); ++j) {
        if (kind(top[j]) == "comment") continue;
        if (kind(top[j]) == "function_body") body = top[j];
        break;
      }
      if (auto p = url_getter_literal(c, body, f.src)) pairs.push_back(std::move(*p));
    } else if (k == "static_final_declaration_list") {
      for (ValuePair& p : url_static_finals(c, f.src)) pairs.push_back(std::move(p));
    } else if (is_type_declaration(k)) {
      TSNode name = declaration_name_node(c);
      TSNode body = declaration_body(c);
      if (!present(name) || !present(body)) continue;
      // An extension type wraps its name in a node of its own, so the identifier inside is read;
      // the other types give their name node's text.
      std::string type_name = kind(name) == "extension_type_name"
                                  ? first_identifier_child(name, f.src).value_or("")
                                  : std::string(text(name, f.src));
      BodyView view = body_view(c, body);
      // Members are qualified by their type: `base` in `Api` is recorded as `Api.base`, which
      // keeps equal names in different types apart.
      auto add = [&](ValuePair p) {
        p.name = fmt::format("{}.{}", type_name, p.name);
        pairs.push_back(std::move(p));
      };
      for (const ClassMember& m : view.members) {
        if (!present(m.sig)) continue;
        if (kind(m.sig) == "declaration") {
          for_each_child(m.sig, [&](TSNode d, TSFieldId) {
            if (ts_node_is_named(d) && kind(d) == "static_final_declaration_list")
              for (ValuePair& p : url_static_finals(d, f.src)) add(std::move(p));
          });
        } else if (auto g = child_of_kind(m.sig, "getter_signature")) {
          // A null node must become an empty optional here, since url_getter_literal tests for the
          // optional and not for a null node.
          std::optional<TSNode> b;
          if (present(m.body)) b = m.body;
          if (auto p = url_getter_literal(*g, b, f.src)) add(std::move(*p));
        }
      }
    }
  }
  for (const ValuePair& p : pairs)
    graph::add_nav_fact(f.st.out.nav, f.module_id, graph::FactValueLiteral{p.name, p.value});
  return pairs.size();
}

}  // namespace vesk::parsers::code::dart
