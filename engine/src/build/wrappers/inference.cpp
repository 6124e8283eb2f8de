// Go functions that wrap a document store's collection accessor (`func (r *Repo) coll(name
// string) { return r.db.Collection(name) }`) and, up to three levels, the functions that pass
// their own parameter on to such a wrapper. Reads the records and texts only; mints nothing.
#include <algorithm>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "build/wrappers/text_scanners.hpp"
#include "build/wrappers/wrappers.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build::grafts {
namespace {

namespace ex = parsers::code::extractors;
namespace ms = ex::marker_swap;

// Finds Go wrappers by working outward from collection calls. A seed is a call that passes a bare
// identifier; infer_file_wrappers finds the function around it and, if the identifier is one of
// that function's parameters, yields a candidate. register_inferred accepts or refuses candidates
// by name, and the accepted names are searched for as calls to seed the next level. The Registry
// carries the names seen, the name counts and the result through all levels, and its counts must
// be complete before the first registration.
constexpr int kLevels = 3;

// ident is a view into the file's text and so must not outlive it.
struct InferenceSeed {
  size_t offset = 0;
  std::string_view ident;
};

// param is the zero-based position of the parameter passed on, and def_line the zero-based row of
// the declaration.
struct WrapperCandidate {
  std::string name;
  std::string_view path;
  size_t param = 0;
  uint32_t def_line = 0;
};

// Holds views and a pointer into the walked files and language groups, both of which must outlive
// it; record is null when no parse record matches the file.
struct GoFile {
  std::string_view path, text;
  const graph::FileParse* record = nullptr;
};

// unparsed counts seeds, not files or functions: two seeds in one unreadable function add two.
struct FileCandidates {
  std::vector<WrapperCandidate> found;
  uint64_t unparsed = 0;
};

using ex::is_word;

// The Go files in walk order with the record whose first node is the file's MODULE node.
std::vector<GoFile> go_files(const LanguageGroups& groups, const std::vector<WalkedFile>& files,
                             CollidingFiles& colliding, graph::RepoId repo) {
  std::unordered_map<graph::NodeId, const graph::FileParse*> by_module;
  if (auto g = groups.find("go"); g != groups.end())
    for (const auto& r : g->second)
      if (!r.nodes.empty()) by_module.emplace(r.nodes.front().id, &r);
  std::vector<GoFile> out;
  for (const auto& f : files) {
    auto lang = parsers::code::language_for_path(f.path);
    if (!lang || *lang != "go") continue;
    auto it = by_module.find(parallel::file_module_id(repo, colliding(), f.path));
    out.push_back({f.path, f.content, it == by_module.end() ? nullptr : it->second});
  }
  return out;
}

// Skips spaces, tabs, carriage returns and line feeds.
size_t skip_gap(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  return i;
}

struct Declaration {
  std::string_view name;
  std::vector<std::string> params;
};

// Reads `func [(recv)] name[[T]](params)` starting at the `func` keyword at `at`; none when
// the row holds no named declaration.
std::optional<Declaration> read_declaration(std::string_view text, size_t at) {
  size_t i = skip_gap(text, at + 4);
  // For a function literal this parenthesis opens its parameters instead of a receiver. "func(x
  // int) {" then fails for want of a name, and "func(x int) error {" because no parenthesis
  // follows "error".
  if (i < text.size() && text[i] == '(') {
    auto recv = scan_string_window(text, i + 1);
    if (!recv.closed) return std::nullopt;
    i = skip_gap(text, recv.closer + 1);
  }
  size_t start = i;
  while (i < text.size() && is_word(text[i])) ++i;
  if (i == start) return std::nullopt;
  Declaration d{text.substr(start, i - start), {}};
  i = skip_gap(text, i);
  if (i < text.size() && text[i] == '[') {
    auto generics = scan_string_window(text, i + 1);
    if (!generics.closed) return std::nullopt;
    i = skip_gap(text, generics.closer + 1);
  }
  if (i >= text.size() || text[i] != '(') return std::nullopt;
  auto params = scan_string_window(text, i + 1);
  if (!params.closed) return std::nullopt;
  // "a, b string" splits into "a" and "b string" and gives the names a and b, so positions here
  // line up with argument positions in a call.
  for (auto piece : split_top_level_args(params.text)) d.params.push_back(param_name(piece));
  // An empty last piece, such as a trailing comma can leave, is no parameter.
  if (!d.params.empty() && d.params.back().empty()) d.params.pop_back();
  return d;
}

// True when the row, after leading white space, starts with "func" and white space or '('.
std::optional<size_t> func_keyword(std::string_view row, size_t row_start) {
  // Gives the offset of the keyword in the whole text: "  func f()" on a row starting at 100
  // yields 102. A word such as "function" is refused by the check on what follows.
  std::string_view lead = text::trim_start(row);
  if (!lead.starts_with("func")) return std::nullopt;
  std::string_view after = lead.substr(4);
  if (after.empty()) return std::nullopt;
  bool ok = after.front() == '(';
  if (!ok) {
    size_t i = 0;
    int32_t cp = text::next_char(after, i);
    ok = cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp));
  }
  if (!ok) return std::nullopt;
  return row_start + (row.size() - lead.size());
}

// Maps each seed to the function around its line, then rereads that function's declaration from
// the text to learn its parameter names. Without a record no seed can be placed, so all count as
// unparsed.
FileCandidates infer_file_wrappers(const GoFile& file, const std::vector<InferenceSeed>& seeds) {
  FileCandidates out;
  if (!file.record) {
    out.unparsed = seeds.size();
    return out;
  }
  const graph::FileParse& r = *file.record;
  ms::SpanTable spans = ms::function_spans(r.nodes, r.nav);
  std::unordered_map<graph::NodeId, const graph::Node*> nodes;
  for (const auto& n : r.nodes) nodes.emplace(n.id, &n);
  std::vector<size_t> row_starts{0};
  for (size_t i = 0; i < file.text.size(); ++i)
    if (file.text[i] == '\n') row_starts.push_back(i + 1);
  for (const auto& seed : seeds) {
    uint32_t line = ex::line_of_offset(file.text, seed.offset);
    auto fn = ms::enclosing_span(spans, line);
    // A call outside any function has no parameter to pass on and is not counted as unparsed.
    if (!fn) continue;
    auto name = r.nav.names.find(*fn);
    auto node = nodes.find(*fn);
    std::optional<std::pair<uint32_t, uint32_t>> range;
    if (node != nodes.end()) range = ms::position_lines(*node->second);
    if (name == r.nav.names.end() || !range) {
      ++out.unparsed;
      continue;
    }
    bool done = false;
    // Goes down from the first row of the node until a declaration with the node's own name turns
    // up, since earlier rows may hold something else. Running out of the node's rows or the text
    // counts the seed as unparsed.
    for (size_t row = range->first; !done; ++row) {
      if (row > range->second || row >= row_starts.size() || row > UINT32_MAX) {
        ++out.unparsed;
        break;
      }
      size_t start = row_starts[row];
      size_t end = row + 1 < row_starts.size() ? row_starts[row + 1] - 1 : file.text.size();
      auto at = func_keyword(file.text.substr(start, end - start), start);
      if (!at) continue;
      auto decl = read_declaration(file.text, *at);
      if (!decl || decl->name != name->second) continue;
      // For "func find(ctx C, name string)" calling coll(name), the match is at k = 1. An
      // identifier that is no parameter, such as a local variable, gives no candidate, yet the
      // seed is done.
      for (size_t k = 0; k < decl->params.size(); ++k)
        if (decl->params[k] == seed.ident) {
          out.found.push_back({std::string(decl->name), file.path, k, static_cast<uint32_t>(row)});
          break;
        }
      done = true;
    }
  }
  return out;
}

// Lives across all levels, so a name dealt with at one level is not taken up again at a later one.
struct Registry {
  InferredWrappers result;
  std::set<std::string, std::less<>> seen;
  std::unordered_map<std::string, uint64_t> counts;  // Go FUNCTION/METHOD nodes per short name
};

std::vector<std::pair<std::string, size_t>> register_inferred(const std::vector<WrapperCandidate>& found,
                                                               uint8_t level, Registry& reg) {
  std::vector<std::pair<std::string, size_t>> added;
  for (const auto& c : found) {
    // The name is marked before the checks, so a refused one is counted once and not retried. This
    // also keeps functions that call each other from being registered again.
    if (!reg.seen.insert(c.name).second) continue;
    auto count = reg.counts.find(c.name);
    // Calls are matched by name alone, so a name of one or two bytes, or one that two or more
    // functions or methods share, could tie unrelated calls to the wrapper.
    if (c.name.size() <= 2 || (count != reg.counts.end() && count->second >= 2)) {
      ++reg.result.skipped_ambiguous;
      continue;
    }
    InferredWrapper w;
    w.decl.call = c.name;
    w.decl.kind = "data_entity";
    w.decl.flavor = "nosql";
    w.decl.name_arg = c.param;
    w.decl.languages = {"go"};
    w.def_path = std::string(c.path);
    w.def_line = c.def_line;
    w.level = level;
    reg.result.wrappers.push_back(std::move(w));
    // Only accepted names go on to seed the next level, each with the position of the parameter to
    // follow.
    added.emplace_back(c.name, c.param);
  }
  return added;
}

// Runs one file's inference under the guard; a failure costs that file's candidates.
void infer_guarded(const GoFile& f, const std::vector<InferenceSeed>& seeds, std::vector<WrapperCandidate>& found,
                   Registry& reg, std::vector<std::string>& errors) {
  auto r = parallel::par_item([&] { return infer_file_wrappers(f, seeds); });
  if (r.panicked()) {
    errors.push_back(fmt::format("{}: PANIC (inferred wrappers)", f.path));
    return;
  }
  for (auto& c : r.value->found) found.push_back(std::move(c));
  reg.result.skipped_unparsed += r.value->unparsed;
}

}  // namespace

// Joins the lines of a parameter with spaces and takes the leading word: "name string" gives
// "name", while "...string" gives an empty string.
std::string param_name(std::string_view parameter) {
  std::string joined;
  size_t start = 0;
  for (size_t i = 0; i <= parameter.size(); ++i)
    if (i == parameter.size() || parameter[i] == '\n') {
      if (start > 0) joined += ' ';
      joined.append(parameter.substr(start, i - start));
      start = i + 1;
    }
  std::string_view t = text::trim(joined);
  size_t n = 0;
  while (n < t.size() && is_word(t[n])) ++n;
  return std::string(t.substr(0, n));
}

// Tells a plain variable from other arguments: "userName" passes, while "r.name", "2x" and a
// quoted string do not.
bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  char c = text.front();
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return std::all_of(text.begin(), text.end(), is_word);
}

InferredWrappers infer_wrappers(const LanguageGroups& groups, const std::vector<WalkedFile>& files,
                                CollidingFiles& colliding, graph::RepoId repo,
                                std::vector<std::string>& errors) {
  Registry reg;
  if (auto g = groups.find("go"); g != groups.end())
    for (const auto& r : g->second)
      for (const auto& n : r.nodes) {
        auto k = r.nav.kinds.find(n.id);
        if (k == r.nav.kinds.end() ||
            (k->second != graph::NodeKind::FUNCTION && k->second != graph::NodeKind::METHOD))
          continue;
        // Counted over every Go record before any candidate is judged, so a clash in another file
        // is seen too.
        if (auto name = r.nav.names.find(n.id); name != r.nav.names.end()) ++reg.counts[name->second];
      }
  std::vector<GoFile> go = go_files(groups, files, colliding, repo);
  if (go.empty()) return {};

  std::vector<WrapperCandidate> found;
  for (const auto& f : go) {
    // Leaving off the first letter lets one search cover both "Collection" and "collection".
    if (f.text.find("ollection") == std::string_view::npos) continue;
    std::vector<InferenceSeed> seeds;
    for (auto [offset, ident] : ex::data_entities::collection_calls_with_ident_arg(f.text)) {
      size_t line_start = line_start_of(f.text, offset);
      if (in_comment(f.text.substr(line_start, offset - line_start))) continue;
      seeds.push_back({offset, ident});
    }
    if (!seeds.empty()) infer_guarded(f, seeds, found, reg, errors);
  }
  // Registered only after all files are read, so level 2 starts from the full set of direct
  // wrappers.
  auto added = register_inferred(found, 1, reg);

  // If coll calls Collection(name), find calls coll(name) and load calls find(name), they get
  // levels 1, 2 and 3; a function that passes its parameter to load is not inferred. A level that
  // adds nothing ends the search.
  for (uint8_t level = 2; level <= kLevels && !added.empty(); ++level) {
    found.clear();
    for (const auto& [name, k] : added)
      for (const auto& f : go) {
        if (f.text.find(name) == std::string_view::npos) continue;
        std::vector<InferenceSeed> seeds;
        for (const auto& hit : find_call_sites(f.text, name, false)) {
          size_t line_start = line_start_of(f.text, hit.name);
          std::string_view prefix = f.text.substr(line_start, hit.name - line_start);
          auto args = scan_string_window(f.text, hit.paren + 1);
          std::string_view rest = args.closed ? f.text.substr(args.closer + 1) : std::string_view{};
          // The declaration "coll(name string)" has the shape of a call and would otherwise be
          // read as one.
          if (is_own_declaration(prefix, args.text, rest) || in_comment(prefix)) continue;
          auto pieces = split_top_level_args(args.text);
          // A call with too few arguments passes nothing at the followed position.
          if (k >= pieces.size()) continue;
          std::string_view arg = text::trim(pieces[k]);
          if (is_identifier(arg)) seeds.push_back({hit.name, arg});
        }
        if (!seeds.empty()) infer_guarded(f, seeds, found, reg, errors);
      }
    added = register_inferred(found, level, reg);
  }
  // Orders by name instead of by discovery; compile_wrappers appends in this order, so it also
  // decides the wrapper indexes.
  std::stable_sort(reg.result.wrappers.begin(), reg.result.wrappers.end(),
                   [](const InferredWrapper& a, const InferredWrapper& b) {
                     if (a.decl.call != b.decl.call) return a.decl.call < b.decl.call;
                     return a.def_path < b.def_path;
                   });
  return std::move(reg.result);
}

}  // namespace vesk::engine::build::grafts
