// Import records: one ImportStmt per imported name, as written (dots and levels kept).
#include "steps.hpp"

namespace vesk::parsers::code::python {

void extract_imports(ParseContext& ctx, TSNode stmt, std::vector<graph::ImportStmt>& out) {
  const uint32_t line = row(stmt);
  const std::string from(ctx.module);
  if (ctx.is(stmt, Kind::ImportStatement)) {
    for (TSNode c : named_children(ctx, stmt)) {
      if (ctx.is(c, Kind::DottedName)) {
        out.push_back({from, graph::ImportModule{ctx.str(c), std::nullopt}, line});
      } else if (ctx.is(c, Kind::AliasedImport)) {
        TSNode name = ctx.field(c, ctx.f.name), alias = ctx.field(c, ctx.f.alias);
        if (is_null(name) || is_null(alias)) continue;
        out.push_back({from, graph::ImportModule{ctx.str(name), ctx.str(alias)}, line});
      }
    }
    return;
  }
  if (!ctx.is(stmt, Kind::ImportFromStatement)) return;

  TSNode module_node = ctx.field(stmt, ctx.f.module_name);
  std::string module;
  uint32_t level = 0;
  if (ctx.is(module_node, Kind::DottedName)) {
    module = ctx.str(module_node);
  } else if (ctx.is(module_node, Kind::RelativeImport)) {
    // Blanks may stand between the dots and the name (`from . . sub import x`).
    std::string_view t = ctx.text(module_node);
    while (!t.empty() && (t.front() == '.' || t.front() == ' ' || t.front() == '\t' ||
                          t.front() == '\\' || t.front() == '\r' || t.front() == '\n')) {
      if (t.front() == '.') ++level;
      t.remove_prefix(1);
    }
    module = std::string(trim(t));
  }
  bool module_seen = false;
  for (TSNode c : named_children(ctx, stmt)) {
    Kind k = ctx.kind(c);
    if (!module_seen && (k == Kind::DottedName || k == Kind::RelativeImport) &&
        ts_node_eq(c, module_node)) {
      module_seen = true;
      continue;
    }
    if (k == Kind::DottedName) {
      out.push_back(
          {from, graph::ImportSymbol{module, ctx.str(c), std::nullopt, level}, line});
    } else if (k == Kind::AliasedImport) {
      TSNode name = ctx.field(c, ctx.f.name);
      if (is_null(name)) continue;
      TSNode alias = ctx.field(c, ctx.f.alias);
      std::optional<std::string> a;
      if (!is_null(alias)) a = ctx.str(alias);
      out.push_back({from, graph::ImportSymbol{module, ctx.str(name), a, level}, line});
    } else if (k == Kind::WildcardImport) {
      // Kept as the name "*": a package passes on what it star-imports, and the graph build
      // follows that to the declaration a user of the package imports by name.
      out.push_back({from, graph::ImportSymbol{module, "*", std::nullopt, level}, line});
    }
  }
}

}  // namespace vesk::parsers::code::python
