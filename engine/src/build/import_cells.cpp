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
// Turns a parsed file's imports into IMPORTS cells, and can later rewrite those cells without the
// names the repository itself declares. The second job runs in a fixed order: import_probes reads
// each record, AskedNames::add queues the probes' texts, merge_asked gives them ids, LocalHits
// tests declarations against those ids, LocalNames adds up the hits, and filter_local_imports
// decides. The ids index plain vectors, so every step after the merge must use the same
// ImportQueries. Several steps hold string views, so records must outlive their probes, and probes
// the AskedNames filled from them.
std::vector<std::string> import_module_names(const std::vector<graph::ImportStmt>& imports,
                                             std::string_view language) {
  std::set<std::string> names;
  for (const auto& stmt : imports) {
    std::string_view text;
    if (const auto* m = std::get_if<graph::ImportModule>(&stmt.target)) {
      text = m->path;
    } else if (const auto* s = std::get_if<graph::ImportSymbol>(&stmt.target)) {
      // A non-zero level leaves the import out of the list. import_probes skips the same ones, so
      // the cell and the later filter see the same imports.
      if (s->level != 0) continue;
      text = s->module;
    }
    if (auto m = parsers::code::import_to_module_path(text, language)) names.insert(std::move(*m));
  }
  return {names.begin(), names.end()};
}

// Through the shared writer, so a name holding a control character still gives valid JSON.
namespace {
template <class Names>
std::string names_json(const Names& names) {
  json::Writer w;
  w.begin_array();
  for (const auto& n : names) w.value(n);
  w.end_array();
  return w.take();
}
}  // namespace

std::string imports_json(const std::vector<std::string>& names) { return names_json(names); }
std::string imports_json(const std::vector<std::string_view>& names) { return names_json(names); }

namespace {
// Every node of a file carries the same imports list: one buffer they all refer to, not a
// copy per node.
graph::CellData shared_payload(std::string payload) {
  // Read before the move: inside the call below, the size could be taken from a string already
  // emptied, since argument order is not fixed.
  size_t n = payload.size();
  return graph::CellData::piece(std::make_shared<const std::string>(std::move(payload)), 0, n);
}
}  // namespace

void attach_imports_cells(graph::FileParse& file, std::string_view language) {
  graph::CellData payload = shared_payload(imports_json(import_module_names(file.imports, language)));
  for (auto& n : file.nodes) {
    // Grown by exactly one: a doubled list would hold its slack until the end of the build.
    n.cells.reserve(n.cells.size() + 1);
    n.cells.push_back(graph::Cell{graph::CellType::IMPORTS, {graph::PayloadKind::Json, payload}});
  }
}

// ---- local-name index ----
namespace {

std::vector<std::string_view> module_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs one step past the end so that the end acts as a separator and the last piece is flushed.
  // "net::http/v2" gives net, http, v2; the empty piece between the two colons fails the i > start
  // test.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.' && text[i] != '/' && text[i] != ':' && text[i] != '\\') continue;
    if (i > start) out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

void join_into(std::string& out, std::span<const std::string_view> pieces) {
  out.clear();
  for (auto p : pieces) {
    if (!out.empty()) out += "::";
    out += p;
  }
}

bool is_type_kind(graph::NodeKind k) {
  using K = graph::NodeKind;
  // Functions count as types here, so an imported function's name is decided by type_count, just
  // like a class.
  return k == K::CLASS || k == K::FUNCTION || k == K::INTERFACE || k == K::STRUCT || k == K::ENUM;
}

std::optional<uint32_t> id_of(const ShardedIds& ids, std::string_view text) { return ids.find(text); }

constexpr std::string_view kCppExtensions[] = {"hpp", "hxx", "inl", "ipp", "tpp", "cpp",
                                               "cxx", "hh",  "cc",  "h",   "c"};

// The module text looked for among the declarations.
std::string_view tested_module(std::string_view m, std::string_view language) {
  if (language == "c_cpp") {
    // "net/socket.hpp" becomes "net/socket". Left in place, the dot would later split the text
    // into net::socket::hpp. A text with an unlisted ending, or whose last dot is its first
    // character, is returned whole.
    size_t dot = m.rfind('.');
    if (dot != std::string_view::npos && dot != 0 &&
        std::ranges::find(kCppExtensions, m.substr(dot + 1)) != std::end(kCppExtensions))
      return m.substr(0, dot);
  }
  return m;
}

// One declared module form: recorded when an import asks about it. `buffer` is the
// joined text's scratch space, reused so a miss costs no allocation.
struct FormProbe {
  const ImportQueries& q;
  std::vector<uint32_t>& hits;
  std::string buffer;
  void pieces(std::span<const std::string_view> p) {
    join_into(buffer, p);
    text(buffer);
  }
  void text(std::string_view form) {
    // The same id may be pushed many times; LocalNames::add only sets a flag for forms, so repeats
    // change nothing.
    if (auto id = id_of(q.forms, form)) hits.push_back(*id);
  }
};

}  // namespace

uint32_t intern_name(NameIds& ids, std::string_view text) {
  if (auto it = ids.find(text); it != ids.end()) return it->second;
  // The id is the size before the insert, so ids run from 0 without gaps. ShardedIds::finish
  // relies on this when it uses shard sizes as offsets.
  auto id = static_cast<uint32_t>(ids.size());
  ids.emplace(std::string(text), id);
  return id;
}

std::string module_normal_form(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // Must split at the same characters as module_pieces: forms made here are looked up with texts
    // joined from those pieces, and a difference would make them miss each other.
    if (i < text.size() && text[i] != '.' && text[i] != '/' && text[i] != ':' && text[i] != '\\') continue;
    if (i > start) {
      if (!out.empty()) out += "::";
      out.append(text.substr(start, i - start));
    }
    start = i + 1;
  }
  return out;
}

bool has_imports_cell(const graph::FileParse& record) {
  for (const auto& n : record.nodes)
    for (const auto& c : n.cells)
      if (c.kind == graph::CellType::IMPORTS) return true;
  return false;
}

void PathAliases::add(std::string_view pattern) {
  std::string_view key = text::trim(pattern);
  if (key.empty()) return;
  size_t star = key.find('*');
  if (star == std::string_view::npos)
    exact.emplace(key);
  else if (star > 0)
    prefixes.emplace(key.substr(0, star));
}

bool PathAliases::matches(std::string_view raw) const {
  std::string_view t = text::trim(raw);
  if (t.size() >= 2 && t.front() == t.back() && (t.front() == '"' || t.front() == '\''))
    t = t.substr(1, t.size() - 2);
  if (t.empty()) return false;
  if (exact.contains(std::string(t))) return true;
  // The prefixes that could start `t` sort at or before it; walk back from there.
  for (auto it = prefixes.upper_bound(std::string(t)); it != prefixes.begin();) {
    --it;
    if (t.starts_with(*it)) return true;
    // One miss does not end the walk. With prefixes "@a/" and "@a/b/", the text "@a/c" meets
    // "@a/b/" first and matches only on the next step back. Once the first character differs,
    // everything earlier in the order differs too.
    if (it->empty() || (*it)[0] != t[0]) break;
  }
  return false;
}

std::vector<ImportProbe> import_probes(const graph::FileParse& record, std::string_view language,
                                       const PathAliases& aliases) {
  std::vector<ImportProbe> out;
  out.reserve(record.imports.size());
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
    ImportProbe p;
    // Must come before the move on the next line, because tested_module returns a view into *m.
    p.form = module_normal_form(tested_module(*m, language));
    p.module = std::move(*m);
    // Aliases are matched against the import text as written, not the converted module name.
    p.alias = ts_family && aliases.matches(text);
    if (jvm_or_rust && symbol) {
      p.has_symbol = true;
      p.symbol = symbol->name;
    }
    out.push_back(std::move(p));
  }
  return out;
}

void ShardedIds::finish() {
  total = 0;
  for (size_t s = 0; s < kNameShards; ++s) {
    // Shards holding 3, 0 and 2 names get bases 0, 3 and 3. Before this runs all bases are 0, so
    // find would give names in different shards the same id.
    base[s] = static_cast<uint32_t>(total);
    total += shards[s].size();
  }
}

std::optional<uint32_t> ShardedIds::find(std::string_view text) const {
  size_t s = name_shard(text);
  auto it = shards[s].find(text);
  if (it == shards[s].end()) return std::nullopt;
  return base[s] + it->second;
}

void AskedNames::add(const std::vector<ImportProbe>& probes) {
  // A file names the same module many times in a row: a repeat is not queued again.
  auto queue = [](std::vector<std::string_view>& to, std::string_view text) {
    // Drops only repeats that follow each other within a shard; intern_name merges the others.
    if (to.empty() || to.back() != text) to.push_back(text);
  };
  for (const auto& p : probes) {
    queue(forms[name_shard(p.form)], p.form);
    if (p.has_symbol) queue(names[name_shard(p.symbol)], p.symbol);
  }
}

ImportQueries merge_asked(const std::vector<AskedNames>& parts,
                          const std::function<void(size_t, const std::function<void(size_t)>&)>& run) {
  ImportQueries q;
  // Each job writes only shard s of the two tables and just reads the parts, so jobs need no lock.
  // Ids follow the order of the parts, whatever order the jobs run in.
  run(kNameShards, [&](size_t s) {
    for (const auto& part : parts) {
      for (auto t : part.forms[s]) intern_name(q.forms.shards[s], t);
      for (auto t : part.names[s]) intern_name(q.names.shards[s], t);
    }
  });
  q.forms.finish();
  q.names.finish();
  return q;
}

void LocalHits::add_record(const graph::FileParse& record, const ImportQueries& q) {
  FormProbe probe{q, forms, {}};
  for (const auto& n : record.nodes) {
    auto kind = graph::kind_of(record.nav, n.id);
    if (!kind) continue;
    const std::string* name = graph::name_of(record.nav, n.id);
    if (is_type_kind(*kind)) {
      // Pushed once per declaration, repeats included, because unique_symbol needs the real count.
      if (name && !name->empty())
        if (auto id = id_of(q.names, *name)) type_names.push_back(*id);
      continue;
    }
    if (*kind != graph::NodeKind::MODULE && *kind != graph::NodeKind::PACKAGE) continue;
    const std::string* qname = graph::qname_of(record.nav, n.id);
    if (qname) {
      std::string_view text = *qname;
      std::optional<std::string> stem;
      if (*kind == graph::NodeKind::MODULE && name && !name->empty())
        if ((stem = graph::strip_stem_suffix(*qname, *name))) text = *stem;
      auto pieces = module_pieces(text);
      std::span<const std::string_view> all(pieces);
      // For net::http::mod this also probes "http", which the loop below would not reach because
      // it tries only runs touching either end of the full list.
      if (pieces.size() >= 2 && pieces.back() == "mod") {
        auto before = all.first(pieces.size() - 1);
        for (size_t j = 1; j <= before.size(); ++j) probe.pieces(before.last(j));
      }
      // For a::b::c this probes a, a::b, c, b::c and the whole, but never b alone.
      for (size_t j = 1; j <= pieces.size(); ++j) {
        probe.pieces(all.first(j));
        probe.pieces(all.last(j));
      }
      // The part after the last "::" may itself be dotted. "src::com.shop.cart" adds com,
      // com::shop and com::shop::cart; com::shop lies in the middle of the full list, so the loop
      // above misses it.
      if (*kind == graph::NodeKind::PACKAGE) {
        size_t sep = qname->rfind("::");
        auto last = module_pieces(sep == std::string::npos ? std::string_view(*qname)
                                                            : std::string_view(*qname).substr(sep + 2));
        for (size_t j = 1; j <= last.size(); ++j) probe.pieces(std::span(last).first(j));
      }
    }
    if (name && !name->empty())
      if (auto id = id_of(q.names, *name)) module_names.push_back(*id);
  }
}

void LocalHits::add_walked_path(std::string_view path, const ImportQueries& q) {
  // Only the whole path is probed, without the shorter runs add_record tries: "docs/api" asks for
  // docs::api alone.
  FormProbe{q, forms, {}}.pieces(module_pieces(path));
}

void LocalHits::add_package(std::string_view name, const ImportQueries& q) {
  std::string form = module_normal_form(name);
  if (!form.empty()) FormProbe{q, forms, {}}.text(form);
}

// Sized from the totals, so q must already have been through finish.
LocalNames::LocalNames(const ImportQueries& q)
    : forms(q.forms.total, 0), type_count(q.names.total, 0), module_count(q.names.total, 0) {}

void LocalNames::add(const LocalHits& hits) {
  for (uint32_t id : hits.forms) forms[id] = 1;
  for (uint32_t id : hits.type_names) ++type_count[id];
  for (uint32_t id : hits.module_names) ++module_count[id];
}

// A name declared as a type decides by its type count, else by its module count.
bool LocalNames::unique_symbol(uint32_t name) const {
  // One type and three modules of the same name count as unique; two types and one module do not.
  // A name declared nowhere gives false, so its import is kept.
  if (type_count[name] > 0) return type_count[name] == 1;
  return module_count[name] == 1;
}

ImportFilterCounts filter_local_imports(graph::FileParse& record, const std::vector<ImportProbe>& probes,
                                        const ImportQueries& q, const LocalNames& index) {
  // Sorted and de-duplicated views of the probes' names: the order a set of texts gives.
  std::vector<std::string_view> kept, dropped;
  for (const auto& p : probes) {
    // The results of find are dereferenced unchecked, here and for the symbol below, so these
    // probes must have been queued and merged into q beforehand.
    bool drop = index.forms[*q.forms.find(p.form)] != 0;
    if (!drop && p.alias) drop = true;
    if (!drop && p.has_symbol) drop = index.unique_symbol(*q.names.find(p.symbol));
    (drop ? dropped : kept).push_back(p.module);
  }
  for (auto* names : {&kept, &dropped}) {
    // The binary search below needs kept sorted, and unique removes only neighbours, so the sort
    // must come first.
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
  }
  ImportFilterCounts counts;
  counts.kept = kept.size();
  // A module can be in both lists, for example when one of its imported symbols is unique in the
  // repository and another is not. It then stays in the cell and is not counted as dropped.
  for (auto d : dropped)
    if (!std::binary_search(kept.begin(), kept.end(), d)) ++counts.dropped;
  graph::CellData payload = shared_payload(imports_json(kept));
  for (auto& n : record.nodes) {
    bool seen = false;
    // The first IMPORTS cell takes the new payload in its place, and later ones are erased. The
    // flag starts afresh for each node, and a node without such a cell gets one appended below.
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
