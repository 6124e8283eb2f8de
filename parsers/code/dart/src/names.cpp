// Member-name sets of Dart types, supertype references and import directives.
#include <algorithm>

#include "dart.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::dart {

namespace {

// Reads names out of Dart declarations: the members a type declares, the supertypes its clauses
// mention and the libraries a file imports. Member names are returned as sets, so repeated names
// collapse. Supertypes and imports are appended to the parse output instead, the former as
// unresolved references holding a bare name. Nothing is looked up here; a reference carries its
// class, module and line so that it can be resolved later.
void add_declarator_names(TSNode list, std::string_view src, NameSet& out) {
  for_each_child(list, [&](TSNode d, TSFieldId) {
    if (!ts_node_is_named(d)) return;
    if (TSNode n = declarator_name(d); present(n)) out.emplace(text(n, src));
  });
}

}  // namespace

// Covers fields, accessors and functions. Constructors and operators match no branch and are left
// out.
NameSet body_member_names(const BodyView& v, std::string_view src) {
  NameSet out;
  for (const ClassMember& m : v.members) {
    if (!present(m.sig)) continue;
    for_each_child(m.sig, [&](TSNode c, TSFieldId) {
      if (!ts_node_is_named(c)) return;
      std::string_view k = kind(c);
      if (k == "identifier_list") {
        for_each_child(c, [&](TSNode id, TSFieldId) {
          if (ts_node_is_named(id) && kind(id) == "identifier") out.emplace(text(id, src));
        });
      } else if (k == "getter_signature" || k == "setter_signature" || k == "function_signature") {
        if (TSNode n = field(c, "name"); present(n)) out.emplace(text(n, src));
      } else if (k == "initialized_identifier_list" || k == "static_final_declaration_list") {
        add_declarator_names(c, src, out);
      }
    });
  }
  return out;
}

// Extends the body's names with those declared outside ordinary members: enum constants and the
// representation field, such as value in extension type Id(int value).
NameSet type_member_names(const BodyView& v, std::string_view src) {
  NameSet out = body_member_names(v, src);
  for (TSNode c : v.named) {
    if (kind(c) != "enum_constant") continue;
    if (TSNode n = field(c, "name"); present(n)) out.emplace(text(n, src));
  }
  if (TSNode rep = field(v.decl, "representation"); present(rep))
    if (TSNode n = field(rep, "name"); present(n)) out.emplace(text(n, src));
  return out;
}

// Returns one view per type named directly under the node, so a.B, C gives a.B and C. The views
// point into src and are valid only as long as its buffer is.
std::vector<std::string_view> type_identifier_spans(TSNode node, std::string_view src) {
  struct Span {
    uint32_t b, e;
  };
  std::vector<Span> spans;
  bool after_dot = false;
  for_each_child(node, [&](TSNode c, TSFieldId) {
    std::string_view k = kind(c);
    // One-character kinds are punctuation. A dot marks the next type as a continuation and a comma
    // clears the mark; returning here keeps the reset at the end of the callback from undoing it.
    if (k.size() == 1) {
      after_dot = k == ".";
      return;
    }
    if (k == "type_identifier") {
      if (after_dot && !spans.empty()) {
        // Stretches the prefix's span to the end of this identifier, so a qualified name stays in
        // one piece.
        spans.back().e = ts_node_end_byte(c);
      } else {
        spans.push_back({ts_node_start_byte(c), ts_node_end_byte(c)});
      }
    }
    after_dot = false;
  });
  std::vector<std::string_view> out;
  for (const Span& s : spans) {
    // Keeps substr within the source, since a start beyond its end would throw.
    if (s.e < s.b || s.e > src.size()) continue;
    std::string_view t = src.substr(s.b, s.e - s.b);
    if (is_valid_utf8(t)) out.push_back(t);
  }
  return out;
}

// Reduces a written type to its last segment: p.Base<T> becomes p.Base, then Base.
void add_supertype_ref(std::string_view type_text, graph::EdgeCategory category,
                       NodeId class_id, NodeId module_id, uint32_t line, graph::FileParse& out) {
  // Type arguments go first; otherwise the last dot in Base<p.T> would be found inside them and
  // leave T>. With no angle bracket, find returns npos and the whole text is kept.
  std::string_view t = type_text.substr(0, type_text.find('<'));
  t = trim_ws(t);
  if (size_t cut = t.find_last_of(".:"); cut != std::string_view::npos) t = t.substr(cut + 1);
  t = trim_ws(t);
  if (t.empty()) return;
  out.unresolved.push_back(
      graph::UnresolvedRef{class_id, module_id, graph::QBare{std::string(t)}, category, line});
}

void add_supertype_refs(TSNode clause, graph::EdgeCategory category, NodeId class_id,
                        const FileCtx& f) {
  // Every reference from a clause gets the clause's own row, even when its types spread over
  // several lines.
  uint32_t line = row(clause);
  for (std::string_view t : type_identifier_spans(clause, f.src))
    add_supertype_ref(t, category, class_id, f.module_id, line, f.st.out);
}

// Looks at direct children only and keeps source order and duplicates; the catch clause handling
// relies on that order.
std::vector<std::string> identifier_texts(TSNode node, std::string_view src) {
  std::vector<std::string> out;
  for_each_child(node, [&](TSNode c, TSFieldId) {
    if (ts_node_is_named(c) && kind(c) == "identifier") out.emplace_back(text(c, src));
  });
  return out;
}

void add_import(TSNode import_or_export, const FileCtx& f) {
  auto lib = child_of_kind(import_or_export, "library_import");
  if (!lib) return;
  auto spec = child_of_kind(*lib, "import_specification");
  if (!spec) return;
  TSNode uri = field(*spec, "uri");
  // The URI may be a field or a configurable_uri child, which is unwrapped below. A directive with
  // neither records nothing.
  if (!present(uri)) uri = opt_node(child_of_kind(*spec, "configurable_uri"));
  if (!present(uri)) return;
  if (kind(uri) == "configurable_uri") {
    uri = opt_node(child_of_kind(uri, "uri"));
    if (!present(uri)) return;
  }
  std::string path(strip_quote_chars(trim_ws(text(uri, f.src))));
  if (path.empty()) return;
  TSNode alias_node = field(*spec, "alias");
  if (!present(alias_node)) alias_node = opt_node(child_of_kind(*spec, "identifier"));
  std::optional<std::string> alias;
  if (present(alias_node) && !text(alias_node, f.src).empty())
    alias = std::string(text(alias_node, f.src));
  uint32_t line = row(import_or_export);

  // No value means that no show combinator was met, which differs from a list that has become
  // empty.
  std::optional<std::vector<std::string>> shown;
  for_each_child(*spec, [&](TSNode c, TSFieldId) {
    if (!ts_node_is_named(c) || kind(c) != "combinator") return;
    std::vector<std::string> names = identifier_texts(c, f.src);
    if (ts_node_child_count(c) == 0) return;
    std::string_view how = kind(ts_node_child(c, 0));
    if (how == "show") {
      if (!shown) {
        shown = std::move(names);
      } else {
        // Successive show combinators intersect: show A, B show B, C leaves only B.
        std::erase_if(*shown, [&](const std::string& s) {
          return std::find(names.begin(), names.end(), s) == names.end();
        });
      }
    } else if (how == "hide" && shown) {
      // Removes hidden names from those already shown, so show A, B hide A leaves B.
      retain_unlisted(*shown, names);
    }
  });

  auto& imports = f.st.out.imports;
  // Without an alias, show A, B yields two symbol records on the same line. An aliased import is
  // recorded as one module, whatever it shows.
  if (!alias && shown && !shown->empty()) {
    for (std::string& name : *shown)
      imports.push_back(graph::ImportStmt{std::string(f.module),
                                          graph::ImportSymbol{path, std::move(name), std::nullopt, 0},
                                          line});
    return;
  }
  imports.push_back(graph::ImportStmt{std::string(f.module),
                                      graph::ImportModule{std::move(path), std::move(alias)}, line});
}

}  // namespace vesk::parsers::code::dart
