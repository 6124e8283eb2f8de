// The parser entry: grammar choice, the module node, the TypeORM import scan, the statement
// walk, the summary lines, the receiver gate and argument tally over HTTP call candidates,
// then the finish step.
#include <cassert>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "acc.hpp"
#include "resume.hpp"
#include "ts_util.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

// The generated grammars are C code, so these need C linkage to link.
extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_tsx(void);

namespace vesk::parsers::code::typescript {

using graph::CellType;
using graph::NodeKind;

namespace {

// The size test must come first: for a suffix longer than `s` the subtraction would wrap and
// substr would throw.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// JSX in these files would be error nodes (or a type assertion swallowing the code after
// it) under the TypeScript dialect; the TSX dialect reads every construct the walks use,
// and the one it lacks (<T>x assertions) cannot occur in such files.
bool uses_tsx_dialect(std::string_view path) {
  return ends_with(path, ".tsx") || ends_with(path, ".jsx") || ends_with(path, ".js") ||
         ends_with(path, ".mjs") || ends_with(path, ".cjs");
}

// Besides the exact names, a suffix is enough: `AuthHttpClient` passes, while `Logger` or `Map`
// does not. Matching is case-sensitive, and a type text with type arguments, such as `Foo<Bar>`,
// matches neither test.
bool is_http_client_type(std::string_view t) {
  static constexpr std::string_view kExact[] = {
      "Ky",          "Got",        "Http",        "Axios",       "HttpClient",
      "KyInstance",  "HttpService", "HttpHandler", "AxiosStatic", "AxiosInstance"};
  for (auto e : kExact)
    if (t == e) return true;
  return ends_with(t, "HttpClient") || ends_with(t, "HttpService");
}

// Adds one report line per group of counters, and none for a group that stayed at zero. The lines
// land in acc.report, which finish moves out, so this has to run before it.
void summary_lines(Acc& acc) {
  const auto& t = acc.typeorm;
  if (t.entities != 0 || t.repo_calls != 0)
    log_line(acc, fmt::format("[orm-typeorm] entities={} table_cells={} repo_calls={} file={}\n",
                         t.entities, t.table_cells, t.repo_calls, acc.path));
  if (acc.field_fn_arrow + acc.field_fn_function + acc.field_fn_shadowed != 0)
    log_line(acc, fmt::format(
        "[ts-fields] function fields={} (arrow={} function={}) calls={} shadowed={} file={}\n",
        acc.field_fn_arrow + acc.field_fn_function, acc.field_fn_arrow, acc.field_fn_function,
        acc.field_fn_calls, acc.field_fn_shadowed, acc.path));
  if (acc.state_call_fields != 0) {
    // The counters are unsigned; without this comparison a signal count above the total would wrap
    // to a huge number.
    uint64_t other = acc.state_call_fields >= acc.state_signal_fields
                         ? acc.state_call_fields - acc.state_signal_fields
                         : 0;
    log_line(acc, fmt::format("[ts-state] call fields={} (signal={} other={}) calls={} file={}\n",
                         acc.state_call_fields, acc.state_signal_fields, other, acc.state_calls,
                         acc.path));
  }
  if (acc.abstract_classes + acc.abstract_methods != 0)
    log_line(acc, fmt::format("[ts-abstract] classes={} abstract_methods={} file={}\n",
                         acc.abstract_classes, acc.abstract_methods, acc.path));
  // The log line lists all forms, zeros included, while the message names just those that
  // occurred. With assigned=2 and the rest 0 the message ends in "2 declaration(s) read without a
  // node: assigned=2".
  const std::pair<std::string_view, uint64_t> unread[] = {
      {"assigned", acc.unread_assigned},        {"default", acc.unread_default},
      {"generators", acc.unread_generators},    {"class_values", acc.unread_class_values},
      {"object_members", acc.unread_object_members}};
  uint64_t total = 0;
  std::string all, counted;
  for (const auto& [form, n] : unread) {
    total += n;
    all += fmt::format("{}={} ", form, n);
    if (n != 0) counted += fmt::format(" {}={}", form, n);
  }
  if (total != 0)
    report_unread(acc.report, fmt::format("[ts-unread] declarations without a node: {}file={}", all, acc.path),
                  acc.path, fmt::format("{} declaration(s) read without a node:{}", total, counted), "typescript");
}

// Drops verb calls made through a field of `this` whose known type is not an HTTP client
// (a logger's get, a Map's get) when their URL could not be resolved anyway.
void receiver_gate(Acc& acc) {
  // Fields initialised by a call to one of these aliases have their inferred type indexed under
  // the owning class and field name, for type_of below.
  auto inject_names = inject_aliases(acc.imports);
  std::unordered_map<std::pair<NodeId, std::string>, std::string, PairHash> receiver_types;
  for (const auto& f : acc.class_fields)
    if (inject_names.contains(f.callee) && f.inferred)
      receiver_types[{f.owner, f.inferred->first}] = f.inferred->second;

  // Looks in three places, first hit wins: injected fields, the navigation member types, then the
  // accumulator's own. Null means the type is unknown, and the caller then keeps the call. The
  // pointer refers into these maps, so they must not change while it is in use.
  auto type_of = [&](NodeId cls, const std::string& fld) -> const std::string* {
    if (auto it = receiver_types.find({cls, fld}); it != receiver_types.end())
      return &it->second;
    if (auto it = acc.nav.member_types.find(cls); it != acc.nav.member_types.end())
      if (auto jt = it->second.find(fld); jt != it->second.end()) return &jt->second;
    if (auto it = acc.member_types.find({cls, fld}); it != acc.member_types.end())
      return &it->second;
    return nullptr;
  };

  // The module each imported or required name is bound from, made when a verb call on a name
  // first asks.
  std::optional<std::unordered_map<std::string_view, std::string_view>> bound_from;
  // Returns the module when the name is bound from one that names a database, otherwise nothing.
  // The map holds views into acc.imports and acc.required_names, so neither may change while this
  // lambda is in use. emplace keeps the first binding of a name, so an import takes precedence
  // over a require of the same name.
  auto database_module = [&](const std::string& name) -> std::optional<std::string_view> {
    if (!bound_from) {
      bound_from.emplace();
      for (const auto& imp : acc.imports) {
        if (auto* s = std::get_if<graph::ImportSymbol>(&imp.target))
          bound_from->emplace(s->alias ? *s->alias : s->name, s->module);
        else if (auto* m = std::get_if<graph::ImportModule>(&imp.target); m && m->alias)
          bound_from->emplace(*m->alias, m->path);
      }
      for (const auto& [local, module] : acc.required_names) bound_from->emplace(local, module);
    }
    auto it = bound_from->find(name);
    if (it == bound_from->end() || !names_database_module(it->second)) return std::nullopt;
    return it->second;
  };

  std::vector<HttpCallCandidate> kept;
  kept.reserve(acc.http_calls.size());
  uint64_t dropped = 0, databases = 0;
  // Ordered maps give the logged types and modules the same order on every run.
  std::map<std::string, uint64_t> tally, modules;
  for (auto& cand : acc.http_calls) {
    // A database handle or a query builder (`db.delete(users)` of `import { db } from '@/db'`)
    // makes no request, whatever its URL reads.
    if (cand.receiver_name)
      if (auto module = database_module(*cand.receiver_name)) {
        ++databases;
        ++modules[std::string(*module)];
        continue;
      }
    // Three things must hold before a field's call is dropped: its class is known, its path is
    // unresolved and its type is known not to be an HTTP client. For `this.cache.get(key)` with
    // type Map the call goes; with a resolved path, or no known type, it stays.
    if (cand.cls && cand.receiver_field && cand.path == kUnresolved) {
      const std::string* t = type_of(*cand.cls, *cand.receiver_field);
      if (t && !is_http_client_type(*t)) {
        ++dropped;
        ++tally[*t];
        continue;
      }
    }
    kept.push_back(std::move(cand));
  }
  // Elements of the old vector were moved from in the loop, so it must be replaced before anything
  // reads the candidates again.
  acc.http_calls = std::move(kept);
  // "name:count" entries in ascending byte order of the name, joined by ",".
  auto joined = [](const std::map<std::string, uint64_t>& counts) {
    std::string out;
    for (const auto& [name, n] : counts) {
      if (!out.empty()) out += ',';
      out += fmt::format("{}:{}", name, n);
    }
    return out;
  };
  if (dropped != 0)
    log_line(acc, fmt::format("[ts-endpoint-gate] dropped non-HTTP receivers={} (types={}) file={}\n",
                         dropped, joined(tally), acc.path));
  if (databases != 0)
    log_line(acc, fmt::format("[ts-endpoint-gate] dropped database receivers={} (modules={}) file={}\n",
                              databases, joined(modules), acc.path));
}

// Counts where the URLs of the remaining calls came from. Names that are neither imported nor
// required are skipped, as client_endpoints skips them, so the figures match the endpoints made.
// It reads what receiver_gate kept and must therefore follow it.
void argument_tally(Acc& acc) {
  auto bound = import_local_names(acc.imports);
  for (const auto& [name, module] : acc.required_names) bound.insert(name);
  uint64_t wrapper = 0, local = 0, fieldc = 0, method = 0, unresolved = 0;
  for (const auto& cand : acc.http_calls) {
    if (cand.receiver_name && !bound.contains(*cand.receiver_name)) continue;
    if (cand.path == kUnresolved) {
      ++unresolved;
      continue;
    }
    // An unresolved path was counted above and never reaches the switch. Literals need no tracing
    // and are left out of the tally.
    switch (cand.source) {
      case ArgSource::WRAPPER: ++wrapper; break;
      case ArgSource::METHOD: ++method; break;
      case ArgSource::LOCAL: ++local; break;
      case ArgSource::FIELD: ++fieldc; break;
      case ArgSource::LITERAL: break;
    }
  }
  // The unresolved count alone prints no line; at least one URL must have been traced through a
  // wrapper, local, field or method.
  if (wrapper + local + fieldc + method != 0)
    log_line(acc, fmt::format(
        "[ts-endpoint-args] wrapper={} local={} field={} method={} unresolved={} file={}\n",
        wrapper, local, fieldc, method, unresolved, acc.path));
}

}  // namespace

// The extra 2 reserves room for the separator, so `a` and `b` become `a::b` in one allocation at
// most.
std::string qjoin(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size() + 2);
  out.append(a);
  out.append("::");
  out.append(b);
  return out;
}

// Adds the node and its navigation entry under one id, so the two stay in step. The id comes from
// repository, kind and qualified name; pushing the same three twice gives two records with one id,
// as nothing is deduplicated here. A caller that needs uniqueness must check first, as
// link_data_entity does with its id set.
NodeId push_node(const Ctx& c, Acc& acc, NodeKind kind, std::string_view name,
                 std::string_view qname, std::optional<NodeId> parent,
                 std::vector<graph::Cell> cells) {
  NodeId id = graph::node_id(c.repo, kind, qname);
  acc.nodes.push_back(graph::Node{id, c.repo, graph::Confidence::Strong, std::move(cells)});
  graph::define(acc.nav, id, name, qname, kind, parent);
  return id;
}

// For relations read directly from the code: confidence is Strong and no evidence cell is
// attached. Client endpoints build their edges themselves, since they carry the call's confidence
// and site.
void push_edge(Acc& acc, NodeId from, NodeId to, graph::EdgeCategory cat) {
  acc.edges.push_back(graph::Edge{from, to, cat, graph::Confidence::Strong, {}});
}

// Removes one trailing newline, so callers may pass a line with or without it; the report stores
// lines without terminators.
void log_line(Acc& acc, std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  acc.report.lines.emplace_back(line);
}

// Strips one pair of matching quotes after trimming whitespace: `'typeorm'` gives typeorm. Text
// with unequal ends, or a lone quote character, comes back trimmed but otherwise unchanged. Escape
// sequences inside are not decoded.
std::string unquote(std::string_view t) {
  t = trim_ws(t);
  if (t.size() >= 2) {
    char q = t.front();
    if ((q == '"' || q == '\'' || q == '`') && t.back() == q)
      return std::string(t.substr(1, t.size() - 2));
  }
  return std::string(t);
}

// Makes spellings of one key comparable: `base-url`, `BASE_URL` and `baseUrl` all become
// `baseurl`. Only ASCII letters are lowered.
std::string fold_key_name(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char ch : t) {
    if (ch == '-' || ch == '_') continue;
    out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  return out;
}

// Collects the names imports bind in the file, the alias taking the place of the original: `{ api
// as http }` gives http, not api. A module import without an alias binds no name and adds nothing.
std::unordered_set<std::string> import_local_names(
    const std::vector<graph::ImportStmt>& imports) {
  std::unordered_set<std::string> out;
  for (const auto& imp : imports) {
    if (auto* s = std::get_if<graph::ImportSymbol>(&imp.target)) {
      out.insert(s->alias ? *s->alias : s->name);
    } else if (auto* m = std::get_if<graph::ImportModule>(&imp.target)) {
      if (m->alias) out.insert(*m->alias);
    }
  }
  return out;
}

// Builds the cells in a fixed order: CODE, POSITION, then the doc comment if there is one.
// `outer`, when given, moves the start back to a wrapping node while the end stays that of `node`,
// so both code and position cover the wrapper's leading text.
std::vector<graph::Cell> node_cells(const Ctx& c, std::optional<TSNode> outer, TSNode node,
                                    std::optional<std::string> doc) {
  TSNode start = outer ? *outer : node;
  std::vector<graph::Cell> cells;
  cells.reserve(3);
  uint32_t b = ts_node_start_byte(start), e = ts_node_end_byte(node);
  // The CODE cell is present in any case. It stays empty when the range is empty, runs past the
  // source or cuts out invalid UTF-8, so the order of cells doesn't depend on the content.
  graph::Cell code = graph::text_cell(CellType::CODE, std::string());
  if (b < e && e <= c.src.size()) {
    std::string_view s = c.src.substr(b, e - b);
    if (c.src_valid_utf8 || is_valid_utf8(s))
      code.payload.data = graph::CellData::piece(c.buf, b, e - b);
  }
  cells.push_back(std::move(code));
  cells.push_back(graph::json_cell(CellType::POSITION, position_json(start, node, c.path)));
  if (doc) cells.push_back(doc_cell(*doc));
  return cells;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo_id,
                       ParseScratch* scratch) {
  return parse_script(source, path, module_qname, repo_id,
                      uses_tsx_dialect(path) ? ScriptDialect::TSX : ScriptDialect::TYPESCRIPT,
                      scratch);
}

// Runs the passes in sequence over one Ctx, which describes the source, and one Acc, which
// collects the results. A failure to get a parser, parse or resume returns an error before any
// statement is walked.
ParseResult parse_script(std::string_view source, std::string_view path,
                         std::string_view module_qname, graph::RepoId repo_id,
                         ScriptDialect dialect, ParseScratch* scratch) {
  const TSLanguage* lang =
      dialect == ScriptDialect::TSX ? tree_sitter_tsx() : tree_sitter_typescript();
  // Used when the caller brings no scratch. It is declared before the parser taken from it, so it
  // is destroyed after it.
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, lang);
  if (!parser) return std::unexpected(parser.error());
  // One budget for every parse of this file.
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  Ctx c;
  // The buffer must be set before c.src, which is a view of it. Node byte offsets come from
  // parsing `source` and are applied to this buffer, so both must hold the same bytes.
  c.buf = source_buffer(source, scratch);
  c.src = *c.buf;
  c.src_valid_utf8 = is_valid_utf8(source);
  c.f = fields_of(lang);
  c.path = path;
  c.module_qname = module_qname;
  c.repo = repo_id;

  Acc acc;
  acc.repo = repo_id;
  acc.path = std::string(path);

  // The module node comes first, before any statement is walked.
  std::string_view short_name = module_qname;
  // `src::api::users` gives the short name `users`; a name without a separator is used whole.
  if (auto p = module_qname.rfind("::"); p != std::string_view::npos)
    short_name = module_qname.substr(p + 2);
  c.module_id = push_node(c, acc, NodeKind::MODULE, short_name, module_qname, std::nullopt,
                          node_cells(c, std::nullopt, root, std::nullopt));
  acc.module_id = c.module_id;

  // The TypeORM flags gate framework work in the later walks, so they come from one scan
  // of the top-level imports before any statement is walked.
  auto resumed = top_level_statements(*parser, root, source, budget);
  if (!resumed) return std::unexpected(resumed.error());
  TopLevel top = std::move(*resumed);
  // What the grammar built inside an error it did not resume after stays top-level.
  top.kids = read_through_errors(std::move(top.kids));
  // `typeorm` and subpaths such as `typeorm/browser` set imports_typeorm, but `typeorm-x` does
  // not. `@nestjs/typeorm` counts solely towards imports_any_typeorm, so the two flags can differ.
  bool nest_typeorm = false;
  for (TSNode ch : top.kids) {
    if (kind(ch) != "import_statement") continue;
    TSNode src = field(ch, c.f.source);
    if (!ok(src)) continue;
    std::string spec = unquote(text(c, src));
    if (spec == "typeorm" || (spec.size() > 7 && spec.starts_with("typeorm/")))
      acc.typeorm.imports_typeorm = true;
    if (spec == "@nestjs/typeorm") nest_typeorm = true;
  }
  acc.typeorm.imports_any_typeorm = acc.typeorm.imports_typeorm || nest_typeorm;

  std::vector<TSNode>& root_kids = top.kids;
  // c.top and each Site point at this vector, so it must not grow, shrink or move until the walk
  // is done.
  c.top = &root_kids;
  // A top-level site has no enclosing site, hence the null. The index lets doc_comment_at look
  // back through the siblings in the same vector.
  for (size_t i = 0; i < root_kids.size(); ++i)
    walk_statement(c, Site{root, &root_kids, i, nullptr}, acc);
  if (top.resumes > 0)
    log_line(acc, fmt::format("[ts-resume] resumed={} statements={} file={}", top.resumes,
                              top.resumed_statements, acc.path));

  // The order matters: the gate removes candidates before the tally counts them, and all three
  // write to the report before finish takes the accumulator away.
  summary_lines(acc);
  receiver_gate(acc);
  argument_tally(acc);

  auto fp = finish(std::move(acc));
  // finish fails only without a repository id, which is always set above.
  assert(fp.has_value());
  // Where NDEBUG removes the assert, this still returns an error instead of reading a missing
  // value.
  if (!fp) return std::unexpected(no_tree_error());
  // What the resumed parse skipped is named by the build beside its files' other losses.
  fp->unread = std::move(top.dropped);
  return std::move(*fp);
}

}  // namespace vesk::parsers::code::typescript
