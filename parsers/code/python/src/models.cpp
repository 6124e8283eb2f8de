// Data models declared by classes: `__tablename__` classes (noted for query linking) and
// Django models (DATA_ENTITY nodes with the table name Django would give them).
#include <memory>

#include <fmt/format.h>

#include "steps.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/parsers/code/framework_tables.hpp"

namespace vesk::parsers::code::python {

namespace {

// Finds the database tables that a module's classes stand for. scan_django_imports sets
// ctx.django_imported, which lets a `models.Model` base count as Django's, so it has to run before
// model_prepass. model_prepass then tests each class first for `__tablename__`, noting only the
// table's entity id in ctx.table_entities, and next for a Django base, for which it adds a
// DATA_ENTITY node, a nav entry and a DEFINES edge from the class. The class id is computed from
// the qualified name and not looked up, so the class need not have been extracted yet.
bool is_django_module(std::string_view t) {
  return t == "django" || t.starts_with("django.");
}

using code_domain::unicode_lower;

// The `__tablename__` value of a class body: none when absent, "" when empty.
std::optional<std::string> table_name(const ParseContext& ctx, TSNode body) {
  for (TSNode st : named_children(ctx, body)) {
    if (!ctx.is(st, Kind::ExpressionStatement)) continue;
    for (TSNode a : named_children(ctx, st)) {
      if (!ctx.is(a, Kind::Assignment)) continue;
      TSNode left = ctx.field(a, ctx.f.left), right = ctx.field(a, ctx.f.right);
      if (!ctx.is(left, Kind::Identifier) || ctx.text(left) != "__tablename__") continue;
      // A computed value, such as a call or a name, is skipped and the class reads as having no
      // table name, so it may still be tested as a Django model.
      if (!ctx.is(right, Kind::String)) continue;
      return std::string(unquote_string(ctx.text(right)));
    }
  }
  return std::nullopt;
}

// Only dotted bases are recognised: `django.db.models.Model` by its own text, `models.Model` only
// when the file imports Django. A bare `Model` or a `db.Model` does not match.
bool derives_django_model(const ParseContext& ctx, TSNode cls) {
  TSNode supers = ctx.field(cls, ctx.f.superclasses);
  for (TSNode c : named_children(ctx, supers)) {
    if (!ctx.is(c, Kind::Attribute)) continue;
    if (ctx.text(ctx.field(c, ctx.f.attribute)) != "Model") continue;
    std::string_view obj = ctx.text(ctx.field(c, ctx.f.object));
    if (obj == "django" || (obj.size() > 6 && obj.starts_with("django.")) ||
        (obj == "models" && ctx.django_imported)) {
      return true;
    }
  }
  return false;
}

// An unset `db_table` or `app_label` means the table name must be derived from the class and the
// module.
struct MetaOptions {
  std::optional<std::string> db_table;
  std::optional<std::string> app_label;
  bool abstract = false;
};

// Reads only the `Meta` class written directly in this body; options of a base class's `Meta` are
// not followed. When an option is assigned twice the later assignment wins.
MetaOptions meta_options(const ParseContext& ctx, TSNode body) {
  MetaOptions m;
  TSNode meta{};
  for (TSNode c : named_children(ctx, body)) {
    if (ctx.is(c, Kind::ClassDefinition) && ctx.text(ctx.field(c, ctx.f.name)) == "Meta") {
      meta = c;
      break;
    }
  }
  if (is_null(meta)) return m;
  for (TSNode st : named_children(ctx, ctx.field(meta, ctx.f.body))) {
    if (!ctx.is(st, Kind::ExpressionStatement)) continue;
    for (TSNode a : named_children(ctx, st)) {
      if (!ctx.is(a, Kind::Assignment)) continue;
      TSNode left = ctx.field(a, ctx.f.left), right = ctx.field(a, ctx.f.right);
      if (!ctx.is(left, Kind::Identifier) || is_null(right)) continue;
      std::string_view key = ctx.text(left);
      if (key == "db_table") {
        m.db_table = plain_string_value(ctx, right);
      } else if (key == "app_label") {
        m.app_label = plain_string_value(ctx, right);
      } else if (key == "abstract") {
        // Only the literal `True` marks the class abstract; any other expression reads as false.
        m.abstract = ctx.is(right, Kind::True);
      }
    }
  }
  return m;
}

// The segment before the last "models" segment of the module qname (blog::models -> blog).
std::optional<std::string> app_label_of_module(std::string_view module) {
  std::vector<std::string_view> segs;
  size_t start = 0;
  while (true) {
    size_t p = module.find("::", start);
    segs.push_back(
        module.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 2;
  }
  // Searches from the end, so `shop::models::blog::models::post` gives blog. When nothing stands
  // before the last `models` the answer is none, and earlier segments are not tried.
  for (size_t i = segs.size(); i-- > 0;) {
    if (segs[i] != "models") continue;
    if (i == 0 || segs[i - 1].empty()) return std::nullopt;
    return std::string(segs[i - 1]);
  }
  return std::nullopt;
}

}  // namespace

// Only ever raises the flag and stops at the first match. It sees just the statements in `top`, so
// an import inside a block does not count unless the caller lists it there.
void scan_django_imports(ParseContext& ctx, std::span<const TSNode> top) {
  // Every module this looks for is named "django…".
  if (ctx.source.find("django") == std::string_view::npos) return;
  for (TSNode c : top) {
    if (ctx.is(c, Kind::ImportStatement)) {
      for (TSNode n : named_children(ctx, c)) {
        std::string_view t;
        if (ctx.is(n, Kind::AliasedImport)) {
          TSNode name = ctx.field(n, ctx.f.name);
          if (is_null(name)) continue;
          t = ctx.text(name);
        } else {
          t = ctx.text(n);
        }
        // The test wants `django` itself or a dot after it, so a package such as `django_filters`
        // does not set the flag.
        if (is_django_module(t)) {
          ctx.django_imported = true;
          return;
        }
      }
    } else if (ctx.is(c, Kind::ImportFromStatement)) {
      TSNode m = ctx.field(c, ctx.f.module_name);
      if (is_null(m)) continue;
      // A relative import keeps its leading dots in this text, so `from .django import x` does not
      // match.
      if (is_django_module(ctx.text(m))) {
        ctx.django_imported = true;
        return;
      }
    }
  }
}

// Handles the classes directly in `top`, with or without decorators. The two word searches let
// most of the work be skipped, and each also switches off its own half of the loop.
void model_prepass(ParseContext& ctx, std::span<const TSNode> top) {
  // A table name is an assignment to `__tablename__`, a Django model derives from a `Model`:
  // a file without the word has none of the kind.
  const bool tables = ctx.source.find("__tablename__") != std::string_view::npos;
  const bool models = ctx.source.find("Model") != std::string_view::npos;
  if (!tables && !models) return;
  for (TSNode c : top) {
    TSNode cls = c;
    if (ctx.is(c, Kind::DecoratedDefinition)) cls = split_decorated(ctx, c).second;
    if (!ctx.is(cls, Kind::ClassDefinition)) continue;
    TSNode name_node = ctx.field(cls, ctx.f.name);
    if (is_null(name_node)) continue;
    std::string name = ctx.str(name_node);
    TSNode body = ctx.field(cls, ctx.f.body);

    if (tables && !is_null(body)) {
      if (auto table = table_name(ctx, body)) {
        if (!table->empty()) {
          ctx.table_entities[name] = graph::node_id(ctx.repo, graph::NodeKind::DATA_ENTITY,
                                                    fmt::format("data_entity:sql:{}", *table));
        }
        // Leaves the class even when the table name is empty: declaring `__tablename__` at all
        // rules out the Django reading.
        continue;
      }
    }
    if (!models || !derives_django_model(ctx, cls)) continue;
    MetaOptions meta = meta_options(ctx, body);
    // An abstract model has no table of its own, so it gets no entity.
    if (meta.abstract) continue;

    // The entity is named after the class, not the table: class Post gives `data_entity:sql:Post`,
    // while a table name such as blog_post is kept only in the node's cell.
    std::string qname = fmt::format("data_entity:sql:{}", name);
    NodeId entity = graph::node_id(ctx.repo, graph::NodeKind::DATA_ENTITY, qname);
    // Two classes of the same name share one entity id; the first is kept, so no node is added
    // twice.
    if (!ctx.django_entities.insert(entity).second) continue;

    std::string table;
    if (meta.db_table) {
      table = *meta.db_table;
    } else {
      // An explicit app_label goes before the one read from the module path. Class Post in
      // blog::models becomes blog_post; with no label to be had it is just post.
      std::optional<std::string> app =
          meta.app_label ? meta.app_label : app_label_of_module(ctx.module);
      table = app ? fmt::format("{}_{}", *app, unicode_lower(name)) : unicode_lower(name);
    }
    ++ctx.models;
    if (!meta.db_table) ++ctx.implicit_tables;

    // Must be built from the same kind and qualified name as the class's own node, or the edge
    // below would start from an id that matches no class.
    NodeId cls_id =
        graph::node_id(ctx.repo, graph::NodeKind::CLASS, scoped_qname(ctx.module, name));
    ctx.nodes.push_back(graph::Node{
        entity, ctx.repo, graph::Confidence::Medium, {table_cell_json(table, "django")}});
    graph::define(ctx.nav, entity, name, qname, graph::NodeKind::DATA_ENTITY, cls_id);
    ctx.edges.push_back(graph::Edge{
        cls_id, entity, graph::EdgeCategory::DEFINES, graph::Confidence::Strong, {}});
  }
}

}  // namespace vesk::parsers::code::python
