// IMPORTS cells at parse time. The per-language conversion of an import text to a module
// name is the parser framework's.
#include "build/import_cells.hpp"

#include <algorithm>
#include <set>

#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/text.hpp"

#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::engine::build {
std::vector<std::string> import_module_names(const std::vector<graph::ImportStmt>& imports,
                                             std::string_view language) {
  std::set<std::string> names;
  for (const auto& stmt : imports) {
    std::string_view text;
    if (const auto* m = std::get_if<graph::ImportModule>(&stmt.target)) {
      text = m->path;
    } else if (const auto* s = std::get_if<graph::ImportSymbol>(&stmt.target)) {
      if (s->level != 0) continue;
      text = s->module;
    }
    if (auto m = parsers::code::import_to_module_path(text, language)) names.insert(std::move(*m));
  }
  return {names.begin(), names.end()};
}

// Through the shared writer, so a name holding a control character still gives valid JSON.
std::string imports_json(const std::vector<std::string>& names) {
  json::Writer w;
  w.begin_array();
  for (const auto& n : names) w.value(n);
  w.end_array();
  return w.take();
}

namespace {
// Every node of a file carries the same imports list: one buffer they all refer to, not a
// copy per node.
graph::CellData shared_payload(std::string payload) {
  size_t n = payload.size();
  return graph::CellData::piece(std::make_shared<const std::string>(std::move(payload)), 0, n);
}
}  // namespace

void attach_imports_cells(graph::FileParse& file, std::string_view language) {
  graph::CellData payload = shared_payload(imports_json(import_module_names(file.imports, language)));
  for (auto& n : file.nodes)
    n.cells.push_back(graph::Cell{graph::CellType::IMPORTS, {graph::PayloadKind::Json, payload}});
}

// ---- local-name index ----
namespace {

std::vector<std::string_view> module_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.' && text[i] != '/' && text[i] != ':' && text[i] != '\\') continue;
    if (i > start) out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

std::string joined(std::span<const std::string_view> pieces) {
  std::string out;
  for (auto p : pieces) {
    if (!out.empty()) out += "::";
    out += p;
  }
  return out;
}

bool is_type_kind(graph::NodeKind k) {
  using K = graph::NodeKind;
  return k == K::CLASS || k == K::FUNCTION || k == K::INTERFACE || k == K::STRUCT || k == K::ENUM;
}

}  // namespace

std::string module_normal_form(std::string_view text) {
  auto pieces = module_pieces(text);
  return joined(pieces);
}

bool has_imports_cell(const graph::FileParse& record) {
  for (const auto& n : record.nodes)
    for (const auto& c : n.cells)
      if (c.kind == graph::CellType::IMPORTS) return true;
  return false;
}

void LocalNames::add_record(const graph::FileParse& record) {
  for (const auto& n : record.nodes) {
    auto kind = graph::kind_of(record.nav, n.id);
    if (!kind) continue;
    const std::string* name = graph::name_of(record.nav, n.id);
    if (is_type_kind(*kind)) {
      if (name && !name->empty()) ++type_names[*name];
      continue;
    }
    if (*kind != graph::NodeKind::MODULE && *kind != graph::NodeKind::PACKAGE) continue;
    const std::string* qname = graph::qname_of(record.nav, n.id);
    if (qname) {
      std::string text = *qname;
      if (*kind == graph::NodeKind::MODULE && name && !name->empty())
        if (auto stem = graph::strip_stem_suffix(*qname, *name)) text = std::move(*stem);
      auto pieces = module_pieces(text);
      std::span<const std::string_view> all(pieces);
      if (pieces.size() >= 2 && pieces.back() == "mod") {
        auto before = all.first(pieces.size() - 1);
        for (size_t j = 1; j <= before.size(); ++j) modules.insert(joined(before.last(j)));
      }
      for (size_t j = 1; j <= pieces.size(); ++j) {
        modules.insert(joined(all.first(j)));
        modules.insert(joined(all.last(j)));
      }
      if (*kind == graph::NodeKind::PACKAGE) {
        size_t sep = qname->rfind("::");
        auto last = module_pieces(sep == std::string::npos ? std::string_view(*qname)
                                                            : std::string_view(*qname).substr(sep + 2));
        for (size_t j = 1; j <= last.size(); ++j) modules.insert(joined(std::span(last).first(j)));
      }
    }
    if (name && !name->empty()) ++module_names[*name];
  }
}

void LocalNames::add_walked_path(std::string_view path) { modules.insert(module_normal_form(path)); }

void LocalNames::add_package(std::string_view name) {
  std::string form = module_normal_form(name);
  if (!form.empty()) modules.insert(std::move(form));
}

void LocalNames::add_alias(std::string_view pattern) {
  std::string_view key = text::trim(pattern);
  if (key.empty()) return;
  size_t star = key.find('*');
  if (star == std::string_view::npos)
    alias_exact.emplace(key);
  else if (star > 0)
    alias_prefixes.emplace(key.substr(0, star));
}

namespace {

constexpr std::string_view kCppExtensions[] = {"hpp", "hxx", "inl", "ipp", "tpp", "cpp",
                                               "cxx", "hh",  "cc",  "h",   "c"};

bool is_internal_module(std::string_view m, std::string_view language, const LocalNames& index) {
  std::string_view tested = m;
  if (language == "c_cpp") {
    size_t dot = m.rfind('.');
    if (dot != std::string_view::npos && dot != 0 &&
        std::ranges::find(kCppExtensions, m.substr(dot + 1)) != std::end(kCppExtensions))
      tested = m.substr(0, dot);
  }
  return index.modules.contains(module_normal_form(tested));
}

bool is_alias_import(std::string_view raw, const LocalNames& index) {
  std::string_view t = text::trim(raw);
  if (t.size() >= 2 && t.front() == t.back() && (t.front() == '"' || t.front() == '\''))
    t = t.substr(1, t.size() - 2);
  if (t.empty()) return false;
  if (index.alias_exact.contains(std::string(t))) return true;
  // The prefixes that could start `t` sort at or before it; walk back from there.
  for (auto it = index.alias_prefixes.upper_bound(std::string(t)); it != index.alias_prefixes.begin();) {
    --it;
    if (t.starts_with(*it)) return true;
    if (it->empty() || (*it)[0] != t[0]) break;
  }
  return false;
}

bool unique_local_symbol(std::string_view name, const LocalNames& index) {
  std::string key(name);
  if (auto t = index.type_names.find(key); t != index.type_names.end()) return t->second == 1;
  if (auto m = index.module_names.find(key); m != index.module_names.end()) return m->second == 1;
  return false;
}

}  // namespace

ImportFilterCounts filter_local_imports(graph::FileParse& record, std::string_view language,
                                        const LocalNames& index) {
  std::set<std::string> kept, dropped;
  const bool ts_family = language == "vue" || language == "react" || language == "angular" ||
                         language == "typescript" || language == "javascript";
  const bool jvm_or_rust = language == "java" || language == "rust" || language == "kotlin" || language == "scala";
  for (const auto& stmt : record.imports) {
    std::string_view text;
    const graph::ImportSymbol* symbol = nullptr;
    if (const auto* m = std::get_if<graph::ImportModule>(&stmt.target)) {
      text = m->path;
    } else if ((symbol = std::get_if<graph::ImportSymbol>(&stmt.target))) {
      if (symbol->level != 0) continue;
      text = symbol->module;
    }
    auto m = parsers::code::import_to_module_path(text, language);
    if (!m) continue;
    bool drop = is_internal_module(*m, language, index);
    if (!drop && ts_family) drop = is_alias_import(text, index);
    if (!drop && jvm_or_rust && symbol) drop = unique_local_symbol(symbol->name, index);
    (drop ? dropped : kept).insert(std::move(*m));
  }
  ImportFilterCounts counts;
  counts.kept = kept.size();
  for (const auto& d : dropped)
    if (!kept.contains(d)) ++counts.dropped;
  graph::CellData payload = shared_payload(imports_json({kept.begin(), kept.end()}));
  for (auto& n : record.nodes) {
    bool seen = false;
    std::erase_if(n.cells, [&](graph::Cell& c) {
      if (c.kind != graph::CellType::IMPORTS) return false;
      if (seen) return true;
      seen = true;
      c.payload = {graph::PayloadKind::Json, payload};
      return false;
    });
    if (!seen) n.cells.push_back(graph::Cell{graph::CellType::IMPORTS, {graph::PayloadKind::Json, payload}});
  }
  return counts;
}

}  // namespace vesk::engine::build
