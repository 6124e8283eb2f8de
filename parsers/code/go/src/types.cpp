// Go type texts and signatures (white space and parameter names dropped, package qualifiers
// dropped except in signatures), receiver and declared type names, and the per-function
// local type map that the router steps use.
#include <algorithm>

#include "go.hpp"
#include "vesk/parsers/code/text.hpp"

extern "C" const TSLanguage* tree_sitter_go(void);

namespace vesk::parsers::code::go {

// The ids are looked up once, on the first call, and shared by all later callers; C++ runs the
// initializer of a local static exactly once even when threads race to it. A name the grammar
// lacks gets id 0, which tree-sitter reserves for "no field".
const Fields& fields() {
  static const Fields f = [] {
    const TSLanguage* l = tree_sitter_go();
    auto id = [l](std::string_view n) {
      return ts_language_field_id_for_name(l, n.data(), static_cast<uint32_t>(n.size()));
    };
    // These values fill the struct by position, so their order must match the order in which
    // Fields declares its members. Swapping two of them would still compile and then read the
    // wrong children.
    return Fields{id("name"),     id("type"),      id("body"),       id("receiver"),
                  id("parameters"), id("result"),  id("type_parameters"), id("type_arguments"),
                  id("function"), id("arguments"), id("operand"),    id("field"),
                  id("left"),     id("right"),     id("value"),      id("key"),
                  id("alias"),    id("path"),      id("package"),    id("operator"),
                  id("tag"),      id("element"),   id("length")};
  }();
  return f;
}

// Keeps source order and includes comments, which tree-sitter reports as named nodes, so callers
// have to skip them by kind or by a missing field.
std::vector<TSNode> named(TSNode n) {
  std::vector<TSNode> out;
  if (!has(n)) return out;
  out.reserve(ts_node_named_child_count(n));
  each_named(n, [&](TSNode c) { out.push_back(c); });
  return out;
}

// A lookup by field id yields just the first match, while `a, b int` carries two name children on
// one declaration; this walk over the children collects both.
std::vector<TSNode> all_of_field(TSNode n, TSFieldId f) {
  std::vector<TSNode> out;
  for_each_child(n, [&](TSNode c, TSFieldId id) {
    if (id == f) out.push_back(c);
  });
  return out;
}

TSNode first_named(TSNode n) {
  if (!has(n) || ts_node_named_child_count(n) == 0) return TSNode{};
  return ts_node_named_child(n, 0);
}

TSNode first_named_non_comment(TSNode n) {
  TSNode out{};
  // The callback returns true to go on to the next child and false to stop, so the walk ends at
  // the first child that is not a comment. With comments alone, the result stays the null node.
  each_named(n, [&](TSNode c) {
    if (is(c, K::comment)) return true;
    out = c;
    return false;
  });
  return out;
}

// Gives a node only when the field holds exactly one expression: a bare child is returned as it
// is, a list of one is unwrapped, and the left side of `a, b := f()` gives the null node. Callers
// must test the result with has().
TSNode single_of_field(TSNode n, TSFieldId f) {
  TSNode c = fld(n, f);
  if (!has(c) || !is(c, K::expression_list)) return c;
  return ts_node_named_child_count(c) == 1 ? ts_node_named_child(c, 0) : TSNode{};
}

// Hides whether the grammar wrapped the field in an expression list: `x` comes back as one
// element, `x, y` as two, and a missing field as an empty vector.
std::vector<TSNode> list_of_field(TSNode n, TSFieldId f) {
  TSNode c = fld(n, f);
  if (!has(c)) return {};
  if (is(c, K::expression_list)) return named(c);
  return {c};
}

// The result is a view into src without its delimiters, so src must outlive it. Escapes stay
// undecoded: a backslash followed by n remains two characters.
std::optional<std::string_view> string_value(TSNode n, std::string_view src) {
  char delim = 0;
  if (is(n, K::raw_string_literal)) delim = '`';
  else if (is(n, K::interpreted_string_literal)) delim = '"';
  else return std::nullopt;
  std::string_view t = txt(n, src);
  // A lone quote is both the first and the last character, so the size check is what keeps it from
  // passing as a complete literal and making the length below wrap around.
  if (t.size() < 2 || t.front() != delim || t.back() != delim) return std::nullopt;
  return t.substr(1, t.size() - 2);
}

// Takes off all leading stars, so `**T` gives the node of T. A pointer node without a child is
// returned unchanged rather than as a null node.
TSNode strip_pointer_types(TSNode n) {
  while (is(n, "pointer_type")) {
    TSNode c = first_named(n);
    if (!has(c)) break;
    n = c;
  }
  return n;
}

namespace {

// Deeper type nesting than this is generated code; its remainder is kept as compact text.
constexpr int kTypeDepth = 256;

// The words are joined with nothing between them, so two spellings that differ only in spacing or
// line breaks give the same text.
void push_compact(std::string_view text, std::string& out) {
  for (std::string_view w : split_ws(text)) out += w;
}
void push_node_compact(TSNode n, std::string_view src, std::string& out) {
  push_compact(txt(n, src), out);
}

// Declared ahead because the helpers below and this function call each other: a parameter list
// holds types, and a function type holds parameter lists. The flag `qualified` has to be handed
// down through each helper, or nested types would fall back to bare names.
void type_text_at(TSNode n, std::string_view src, std::string& out, int depth, bool qualified = false);

void join_texts(const std::vector<std::string>& v, std::string& out) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    out += v[i];
  }
}

std::string text_of(TSNode n, std::string_view src, int depth, bool qualified) {
  std::string s;
  type_text_at(n, src, s, depth, qualified);
  return s;
}

// Gives one entry per parameter, not per declaration, so that arity survives the loss of the
// names: `a, b int, rest ...string` becomes int, int, ...string. Comments in the list have no type
// field and drop out.
std::vector<std::string> param_types(TSNode list, std::string_view src, int depth, bool qualified) {
  const Fields& F = fields();
  std::vector<std::string> out;
  for (TSNode c : named(list)) {
    TSNode t = fld(c, F.type);
    if (!has(t)) continue;
    if (is(c, "variadic_parameter_declaration")) {
      out.push_back("..." + text_of(t, src, depth, qualified));
    } else if (is(c, "parameter_declaration")) {
      std::string tt = text_of(t, src, depth, qualified);
      size_t names = all_of_field(c, F.name).size();
      // An unnamed parameter such as the `int` in `func(int)` has zero names but still counts
      // once, hence the lower bound of 1.
      for (size_t i = 0; i < std::max<size_t>(names, 1); ++i) out.push_back(tt);
    }
  }
  return out;
}

std::vector<std::string> result_types(TSNode result, std::string_view src, int depth, bool qualified) {
  if (!has(result)) return {};
  if (is(result, "parameter_list")) return param_types(result, src, depth, qualified);
  return {text_of(result, src, depth, qualified)};
}

// A single result is written without parentheses, so `func(a int) error` and `func(int) (err
// error)` both give `(int)error`. Two or more results keep theirs, as in `(int)(string,error)`.
void signature_type_text(TSNode params, TSNode result, std::string_view src, std::string& out,
                         int depth, bool qualified) {
  out += '(';
  if (has(params)) join_texts(param_types(params, src, depth, qualified), out);
  out += ')';
  auto rs = result_types(result, src, depth, qualified);
  if (rs.size() == 1) {
    out += rs[0];
  } else if (rs.size() > 1) {
    out += '(';
    join_texts(rs, out);
    out += ')';
  }
}

// Joins the terms of a union, so `int | ~string` becomes `int|~string`. Nodes of other kinds go
// straight to the plain type text, which lets callers pass any type argument.
std::string type_elem_text(TSNode n, std::string_view src, int depth, bool qualified) {
  if (!is(n, "type_elem")) return text_of(n, src, depth, qualified);
  std::string out;
  bool first = true;
  for (TSNode c : named(n)) {
    if (is(c, K::comment)) continue;
    if (!first) out += '|';
    first = false;
    type_text_at(c, src, out, depth, qualified);
  }
  return out;
}

// The direction of a channel shows only in the order of its unnamed tokens, so their child
// positions are compared: in `<-chan int` the arrow is at 0 and `chan` at 1, in `chan<- int` it is
// the reverse. Without an arrow the channel goes both ways.
std::string channel_prefix(TSNode n) {
  int arrow = -1, chan = -1, i = 0;
  for_each_child(n, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c)) {
      std::string_view k = code::kind(c);
      if (k == "<-" && arrow < 0) arrow = i;
      if (k == "chan" && chan < 0) chan = i;
    }
    // Named children count too, so that both positions are on the same scale.
    ++i;
  });
  if (arrow >= 0 && chan >= 0) return arrow < chan ? "<-chan" : "chan<-";
  return "chan";
}

// The child a row needs, or the node's own compact text in its place.
void child_or_self(TSNode child, TSNode self, std::string_view src, std::string& out, int depth,
                   bool qualified) {
  if (has(child)) type_text_at(child, src, out, depth, qualified);
  else push_node_compact(self, src, out);
}

void type_text_at(TSNode n, std::string_view src, std::string& out, int depth, bool qualified) {
  const Fields& F = fields();
  // Past the limit the recursion ends and the rest is copied as written, which bounds stack use.
  // Parameter names and qualifiers in that part are therefore kept.
  if (depth > kTypeDepth) {
    push_node_compact(n, src, out);
    return;
  }
  // Raised once here, so each nested call made below, directly or through a helper, starts one
  // level deeper.
  ++depth;
  std::string_view k = code::kind(n);
  if (k == "map_type") {
    out += "map[";
    child_or_self(fld(n, F.key), n, src, out, depth, qualified);
    out += ']';
    child_or_self(fld(n, F.value), n, src, out, depth, qualified);
  } else if (k == "slice_type") {
    out += "[]";
    child_or_self(fld(n, F.element), n, src, out, depth, qualified);
  } else if (k == "array_type") {
    out += '[';
    TSNode len = fld(n, F.length);
    // For a length taken from another package only the constant's name is kept: `[cfg.Max]byte`
    // becomes `[Max]byte`.
    if (is(len, K::selector_expression)) push_node_compact(fld(len, F.field), src, out);
    else if (has(len)) push_node_compact(len, src, out);
    out += ']';
    child_or_self(fld(n, F.element), n, src, out, depth, qualified);
  } else if (k == "implicit_length_array_type") {
    out += "[...]";
    child_or_self(fld(n, F.element), n, src, out, depth, qualified);
  } else if (k == "pointer_type" || k == "negated_type") {
    out += k == "pointer_type" ? '*' : '~';
    child_or_self(first_named_non_comment(n), n, src, out, depth, qualified);
  } else if (k == "parenthesized_type") {
    // Parentheses only group, so they are dropped, and `(T)` and `T` give the same text.
    child_or_self(first_named_non_comment(n), n, src, out, depth, qualified);
  } else if (k == "channel_type") {
    // The element type goes in parentheses because the white space is gone: `chan (<-chan int)`
    // gives `chan(<-chan(int))` and `chan<- (chan int)` gives `chan<-(chan(int))`, which would
    // otherwise run together into the same characters.
    out += channel_prefix(n);
    out += '(';
    child_or_self(fld(n, F.value), n, src, out, depth, qualified);
    out += ')';
  } else if (k == "generic_type") {
    child_or_self(fld(n, F.type), n, src, out, depth, qualified);
    out += '[';
    std::vector<std::string> args;
    for (TSNode a : named(fld(n, F.type_arguments)))
      if (!is(a, K::comment)) args.push_back(type_elem_text(a, src, depth, qualified));
    join_texts(args, out);
    out += ']';
  } else if (k == "function_type") {
    out += "func";
    signature_type_text(fld(n, F.parameters), fld(n, F.result), src, out, depth, qualified);
  } else if (k == "qualified_type") {
    // A signature keeps the package qualifier: two packages' Entry types are two types, which
    // the interface pass tells apart by the import path the qualifier names.
    TSNode name = fld(n, F.name);
    TSNode pkg = fld(n, F.package);
    if (qualified && has(name) && has(pkg)) {
      push_node_compact(pkg, src, out);
      out += '.';
      push_node_compact(name, src, out);
    } else if (has(name)) {
      push_node_compact(name, src, out);
    } else {
      push_node_compact(n, src, out);
    }
  } else if (k == "struct_type") {
    // Fields stay in source order, since that order is part of a struct type's identity in Go.
    // `struct{ A, B int; Base }` becomes `struct{A,B(int);Base}`: names come first with their type
    // in parentheses, an embedded type stands alone, and tags are left out.
    out += "struct{";
    bool first = true;
    // The outer loop visits the field list inside the struct node, the inner one its declarations;
    // comments have no type field and are passed over.
    for (TSNode list : named(n)) {
      for (TSNode f : named(list)) {
        TSNode t = fld(f, F.type);
        if (!has(t)) continue;
        if (!first) out += ';';
        first = false;
        auto names = all_of_field(f, F.name);
        if (names.empty()) {
          type_text_at(t, src, out, depth, qualified);
        } else {
          for (size_t i = 0; i < names.size(); ++i) {
            if (i) out += ',';
            out += txt(names[i], src);
          }
          out += '(';
          type_text_at(t, src, out, depth, qualified);
          out += ')';
        }
      }
    }
    out += '}';
  } else if (k == "interface_type") {
    std::vector<std::string> elems;
    for (TSNode c : named(n)) {
      if (is(c, "type_elem")) {
        elems.push_back(type_elem_text(c, src, depth, qualified));
      } else if (is(c, "method_elem")) {
        std::string s(txt(fld(c, F.name), src));
        signature_type_text(fld(c, F.parameters), fld(c, F.result), src, s, depth, qualified);
        elems.push_back(std::move(s));
      }
    }
    // An empty interface and the predeclared `any` are the same type in Go, so both get the text
    // `any`.
    if (elems.empty()) {
      out += "any";
      return;
    }
    // The order of methods does not matter to an interface type, so the elements are sorted: Write
    // before Close in the source still gives `interface{Close()error;Write([]byte)(int,error)}`.
    std::stable_sort(elems.begin(), elems.end());
    out += "interface{";
    for (size_t i = 0; i < elems.size(); ++i) {
      if (i) out += ';';
      out += elems[i];
    }
    out += '}';
  } else {
    push_node_compact(n, src, out);
  }
}

// Fails unless both halves are present, so a half-parsed `pkg.` never yields a name with a
// dangling dot.
std::optional<std::string> qualified_name(std::string_view pkg, std::string_view name) {
  if (pkg.empty() || name.empty()) return std::nullopt;
  std::string s(pkg);
  s += '.';
  s += name;
  return s;
}

}  // namespace

// Appends to out without clearing it, and writes package types by their bare names.
void type_text(TSNode n, std::string_view src, std::string& out) { type_text_at(n, src, out, 0); }

// Refuses a signature when the parser had to recover from an error inside it, as the recovered
// nodes could describe other types than the source. A missing result is no failure: `func F()`
// gives `()()`, and `func F(a, b int) error` gives `(int,int)(error)`. Unlike nested function
// types, a single result keeps its parentheses here.
std::optional<std::string> decl_signature(TSNode params, TSNode result, std::string_view src) {
  if (!has(params) || ts_node_has_error(params)) return std::nullopt;
  if (has(result) && ts_node_has_error(result)) return std::nullopt;
  std::string out = "(";
  join_texts(param_types(params, src, 0, true), out);
  out += ")(";
  join_texts(result_types(result, src, 0, true), out);
  out += ')';
  return out;
}

// Peels wrappers until a plain name is left, so `*Stack[T]` goes from pointer to generic to
// `Stack`. The package is dropped too. It always returns a string: where a child is missing, the
// name is cut from the node's raw text at the star, bracket or dot.
std::string receiver_base_type(TSNode type, std::string_view src) {
  const Fields& F = fields();
  // Receivers nest a few wrappers at most; the loop form needs no depth bound.
  while (true) {
    std::string_view k = code::kind(type);
    if (k == "pointer_type") {
      TSNode c = first_named(type);
      if (!has(c)) {
        std::string_view t = txt(type, src);
        while (!t.empty() && t.front() == '*') t.remove_prefix(1);
        return std::string(t);
      }
      type = c;
    } else if (k == "generic_type") {
      TSNode c = fld(type, F.type);
      if (!has(c)) {
        std::string_view t = txt(type, src);
        return std::string(t.substr(0, t.find('[')));
      }
      type = c;
    } else if (k == "qualified_type") {
      TSNode c = fld(type, F.name);
      if (has(c)) return std::string(txt(c, src));
      std::string_view t = txt(type, src);
      size_t dot = t.rfind('.');
      return std::string(dot == std::string_view::npos ? t : t.substr(dot + 1));
    } else {
      return std::string(txt(type, src));
    }
  }
}

// Reads only the first declaration, as Go allows a single receiver. Name and type are set
// independently: `func (User) TableName()` leaves the name unset but has the type `User`.
Receiver receiver(TSNode list, std::string_view src) {
  const Fields& F = fields();
  Receiver r;
  for (TSNode c : named(list)) {
    if (!is(c, "parameter_declaration")) continue;
    TSNode name = fld(c, F.name);
    if (has(name)) r.name = std::string(txt(name, src));
    TSNode t = fld(c, F.type);
    if (has(t)) r.type = receiver_base_type(t, src);
    break;
  }
  return r;
}

// Unlike the receiver version this keeps the package, so `*gorm.DB` gives `gorm.DB`, and it fails
// on unnamed types. `[]User` has no name here, because a slice of User does not have User's
// methods.
std::optional<std::string> declared_type_name(TSNode type, std::string_view src) {
  const Fields& F = fields();
  while (true) {
    std::string_view k = code::kind(type);
    if (k == "pointer_type") {
      type = first_named(type);
      if (!has(type)) return std::nullopt;
    } else if (k == "generic_type") {
      type = fld(type, F.type);
      if (!has(type)) return std::nullopt;
    } else if (k == "qualified_type") {
      return qualified_name(txt(fld(type, F.package), src), txt(fld(type, F.name), src));
    } else if (k == "type_identifier") {
      std::string_view t = txt(type, src);
      if (t.empty()) return std::nullopt;
      return std::string(t);
    } else {
      return std::nullopt;
    }
  }
}

// Infers a type from syntax alone, for three forms: `new(T)`, `&T{}` and `T{}`. Other calls have a
// result type that cannot be read from the expression, so they give nothing.
std::optional<std::string> expr_type_name(TSNode expr, std::string_view src) {
  const Fields& F = fields();
  while (is(expr, K::parenthesized_expression)) expr = first_named(expr);
  std::string_view k = code::kind(expr);
  if (k == "call_expression") {
    TSNode fn = fld(expr, F.function);
    if (!is(fn, K::identifier) || txt(fn, src) != "new") return std::nullopt;
    TSNode arg = first_named(fld(expr, F.arguments));
    if (!has(arg)) return std::nullopt;
    // In an argument list the grammar cannot tell a type from a value, so the T of `new(T)` may
    // arrive as an identifier and `models.User` as a selector expression. Both are handled before
    // the real type nodes.
    if (is(arg, K::identifier)) {
      std::string_view t = txt(arg, src);
      if (t.empty()) return std::nullopt;
      return std::string(t);
    }
    if (is(arg, K::selector_expression)) {
      TSNode op = fld(arg, F.operand);
      if (!is(op, K::identifier)) return std::nullopt;
      return qualified_name(txt(op, src), txt(fld(arg, F.field), src));
    }
    return declared_type_name(arg, src);
  }
  if (k == "unary_expression") {
    TSNode op = fld(expr, F.op);
    TSNode operand = fld(expr, F.operand);
    if (has(op) && code::kind(op) == "&" && is(operand, K::composite_literal))
      return declared_type_name(fld(operand, F.type), src);
    return std::nullopt;
  }
  if (k == "composite_literal") return declared_type_name(fld(expr, F.type), src);
  return std::nullopt;
}

namespace {

// A name is in `map` only while all its declarations agree on one known type; once one is unknown
// or different, it moves to `ambiguous` for good. A name is never in both, and the outcome does
// not depend on the order of the declarations.
struct LocalTypes {
  LocalTypeMap map;
  std::set<std::string> ambiguous;

  void record(std::string_view name, const std::optional<std::string>& type) {
    if (name == "_") return;
    std::string key(name);
    // Without this check, `x := A{}; x := B{}; x := A{}` in nested scopes would bring x back as A
    // after the conflict had removed it.
    if (ambiguous.count(key)) return;
    auto it = map.find(key);
    if (it != map.end()) {
      if (type && *type == it->second) return;
      map.erase(it);
      ambiguous.insert(std::move(key));
      return;
    }
    if (type) map.emplace(std::move(key), *type);
    else ambiguous.insert(std::move(key));
  }
};

// Values pair with names by position when the counts match. With one value for several names, as
// in `v, err := f()`, only the first name can take its type; in all other mismatches each name is
// recorded as unknown, which also cancels an earlier type of that name.
void record_paired(LocalTypes& lt, const std::vector<TSNode>& names,
                   const std::vector<TSNode>& values, std::string_view src, bool identifiers_only) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (identifiers_only && !is(names[i], K::identifier)) continue;
    std::optional<std::string> t;
    if (names.size() == values.size()) t = expr_type_name(values[i], src);
    else if (values.size() == 1 && i == 0) t = expr_type_name(values[0], src);
    lt.record(txt(names[i], src), t);
  }
}

// The whole function is one namespace; function literals are not entered (nor listed).
void collect_local_types(const SiteSpan& body, std::string_view src, LocalTypes& lt) {
  const Fields& F = fields();
  for (const Site& site : body.sites()) {
    const TSNode n = site.node;
    const K k = site.kind;
    if (k == K::var_spec) {
      auto names = all_of_field(n, F.name);
      TSNode t = fld(n, F.type);
      // A written type wins over the initializer: `var r io.Reader = &File{}` records `io.Reader`.
      // An unnamed one such as `[]T` marks the names as unknown.
      if (has(t)) {
        auto tn = declared_type_name(t, src);
        for (TSNode nm : names) lt.record(txt(nm, src), tn);
      } else {
        record_paired(lt, names, list_of_field(n, F.value), src, false);
      }
    } else if (k == K::short_var_declaration) {
      std::vector<TSNode> left;
      for (TSNode l : list_of_field(n, F.left))
        if (is(l, K::identifier)) left.push_back(l);
      record_paired(lt, left, list_of_field(n, F.right), src, false);
    } else if (k == K::range_clause || k == K::receive_statement) {
      // Only `:=` declares variables; with a plain `=` the clause assigns to existing ones, whose
      // recorded type still holds. The new names are recorded as unknown, so that they also
      // override a variable of the same name elsewhere in the function.
      bool define = false;
      for_each_child(n, [&](TSNode c, TSFieldId) {
        if (code::kind(c) == ":=") define = true;
      });
      if (define)
        for (TSNode l : list_of_field(n, F.left))
          if (is(l, K::identifier)) lt.record(txt(l, src), std::nullopt);
    } else if (k == K::type_switch_statement) {
      // In `switch v := x.(type)` the variable has a different type in each case, so no single one
      // can be recorded.
      for (TSNode l : list_of_field(n, F.alias))
        if (is(l, K::identifier)) lt.record(txt(l, src), std::nullopt);
    }
  }
}

}  // namespace

// Feeds receiver, parameters and body into one record, so a local that reuses a parameter's name
// with another type removes that name from the result.
LocalTypeMap local_types(TSNode decl, const SiteSpan& body, std::string_view src) {
  const Fields& F = fields();
  LocalTypes lt;
  TSNode recv = fld(decl, F.receiver);
  if (has(recv)) {
    Receiver r = receiver(recv, src);
    if (r.name) {
      std::optional<std::string> t;
      if (r.type && !r.type->empty()) t = r.type;
      lt.record(*r.name, t);
    }
  }
  for (TSNode p : named(fld(decl, F.parameters))) {
    // Stays unset for a variadic parameter, because inside the function `args ...T` is a slice and
    // not a T.
    std::optional<std::string> t;
    if (is(p, "parameter_declaration")) {
      TSNode ty = fld(p, F.type);
      if (has(ty)) t = declared_type_name(ty, src);
    } else if (!is(p, "variadic_parameter_declaration")) {
      continue;
    }
    for (TSNode nm : all_of_field(p, F.name)) lt.record(txt(nm, src), t);
  }
  collect_local_types(body, src, lt);
  // The map is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(lt.map);
}

// Compares the spelling only, so a package's own type that reuses one of these names is treated as
// predeclared.
bool is_predeclared_type(std::string_view s) {
  static constexpr std::string_view kNames[] = {
      "any",     "bool",    "byte",  "comparable", "complex64", "complex128", "error", "float32",
      "float64", "int",     "int8",  "int16",      "int32",     "int64",      "rune",  "string",
      "uint",    "uint8",   "uint16", "uint32",    "uint64",    "uintptr"};
  return std::find(std::begin(kNames), std::end(kNames), s) != std::end(kNames);
}

bool is_builtin_function(std::string_view s) {
  static constexpr std::string_view kNames[] = {
      "append", "cap", "clear", "close", "complex", "copy", "delete", "imag", "len",
      "make",   "max", "min",   "panic", "print",   "println", "real", "recover"};
  return std::find(std::begin(kNames), std::end(kNames), s) != std::end(kNames);
}

// Names a type that a package declares: `*(*store.Item[K])` gives `store.Item`, while `*string`
// and `[]User` give nothing.
std::optional<std::string> named_type_text(TSNode type, std::string_view src) {
  const Fields& F = fields();
  type = strip_pointer_types(type);
  // Pointers and parentheses can alternate, so the stars are taken off again after each pair of
  // parentheses.
  while (is(type, "parenthesized_type")) {
    type = first_named(type);
    if (!has(type)) return std::nullopt;
    type = strip_pointer_types(type);
  }
  if (is(type, "generic_type")) {
    type = fld(type, F.type);
    if (!has(type)) return std::nullopt;
  }
  if (is(type, "qualified_type")) {
    std::string_view p = txt(fld(type, F.package), src), n = txt(fld(type, F.name), src);
    if (p.empty() || n.empty()) return std::nullopt;
    return qualified_name(p, n);
  }
  if (is(type, "type_identifier")) {
    std::string_view t = txt(type, src);
    if (t.empty() || is_predeclared_type(t)) return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

// Only the first result counts: `(*User, error)` gives `User`, and `(int, *User)` gives nothing,
// as the second result is not tried.
std::optional<std::string> result_type_name(TSNode result, std::string_view src,
                                            const std::vector<std::string>& type_params) {
  const Fields& F = fields();
  if (!has(result)) return std::nullopt;
  TSNode t = result;
  if (is(result, "parameter_list")) {
    t = TSNode{};
    for (TSNode c : named(result))
      if (is(c, "parameter_declaration")) {
        t = fld(c, F.type);
        break;
      }
    if (!has(t)) return std::nullopt;
  }
  auto name = named_type_text(t, src);
  // In `func Get[T any]() T` the result is a placeholder that each call fills in, so it must not
  // pass for a declared type named T.
  if (name && std::find(type_params.begin(), type_params.end(), *name) != type_params.end())
    return std::nullopt;
  return name;
}

// One declaration can carry several names: `[K, V any]` gives K and V, just as `[K comparable, V
// any]` does.
std::vector<std::string> type_param_names(TSNode tparams, std::string_view src) {
  std::vector<std::string> out;
  if (!has(tparams)) return out;
  for (TSNode d : named(tparams))
    if (is(d, "type_parameter_declaration"))
      for (TSNode nm : all_of_field(d, fields().name)) out.emplace_back(txt(nm, src));
  return out;
}

}  // namespace vesk::parsers::code::go
