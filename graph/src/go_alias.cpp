// Go alias expansion: a left-to-right rewrite of type texts with a per-pass cache, a
// recursion guard against alias cycles and a depth budget.
#include "vesk/graph/build/go_alias.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "go/pass.hpp"

namespace vesk::graph {
namespace {

// Scans a type text name by name and hands known alias names to resolve_alias, which gathers the
// declarations visible from the caller's scope and expands each target by calling go_type_text
// again in the declaring file's scope, with one level less of budget. Both functions write the
// expansion cache, the in-progress stack and the counters in GoAliasTables, without locking. The
// qname lookups at the end stand apart: they cache a resolver's answers and filter them by whether
// the caller is a test file.
bool is_ident_char(UChar32 c) {
  if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  if (c < 0x80) return false;
  if (u_isUAlphabetic(c)) return true;
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// A token that starts with a digit is a number, not a name: in "[4]ID" the 4 is copied through and
// only ID is looked up.
bool is_number_start(UChar32 c) {
  if (c >= '0' && c <= '9') return true;
  if (c < 0x80) return false;
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Next scalar at `i` (advancing it); invalid bytes read as one non-identifier unit.
UChar32 next_cp(std::string_view s, size_t& i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  // U8_NEXT moves on by at least one byte even on invalid input, where it gives a negative value,
  // so the scanning loops always end.
  U8_NEXT(s.data(), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c;
}

// Stay keeps the name as written and Replace puts text in its place. On Fail, budget tells a spent
// depth budget from a cycle; depth counts the alias levels below the name.
struct Resolved {
  enum { Stay, Replace, Fail } what = Stay;
  std::string text;
  uint32_t depth = 0;
  bool budget = false;
};

Resolved resolve_alias(GoAliasTables& t, const std::string& name, const GoScope& scope,
                       uint32_t budget) {
  std::vector<std::string_view> packages;
  if (scope.package) packages.push_back(*scope.package);
  for (const auto& p : scope.imports)
    if (!scope.package || p != *scope.package) packages.push_back(p);

  std::vector<std::pair<const GoAliasDecl*, bool>> cands;  // (decl, local)
  for (std::string_view p : packages) {
    auto it = t.aliases.find({std::string(p), name});
    if (it == t.aliases.end()) continue;
    const bool local = scope.package && p == *scope.package;
    for (const GoAliasDecl& d : it->second) {
      // An alias of a test file is visible only to test files of the same package, never through
      // an import.
      if (d.test_file && !(local && scope.is_test)) continue;
      cands.emplace_back(&d, local);
    }
  }
  if (cands.empty()) return {};
  const bool all_foreign =
      std::none_of(cands.begin(), cands.end(), [](const auto& c) { return c.second; });
  // An entry in others under the caller's own package wins over aliases that come only from
  // imports, so the name stays.
  if (all_foreign && scope.package && t.others.contains({*scope.package, name})) {
    ++t.shadowed;
    return {};
  }

  std::vector<std::pair<std::string, uint32_t>> done;
  for (const auto& [decl, local] : cands) {
    std::pair<NodeId, std::string> key{decl->module, name};
    if (auto c = t.expansions.find(key); c != t.expansions.end()) {
      if (!c->second.first) return {Resolved::Fail, {}, 0, false};
      // A cached depth is the budget a fresh expansion would need: depth 3 with budget 2 fails
      // here just as it would when expanded anew.
      if (c->second.second > budget) return {Resolved::Fail, {}, 0, true};
      done.emplace_back(*c->second.first, c->second.second);
      continue;
    }
    // With A = B and B = A, expanding A reaches B and then A again, which is still on the stack.
    // The test comes before the budget test, so a cycle is reported as a cycle even at budget 0.
    if (std::find(t.in_progress.begin(), t.in_progress.end(), key) != t.in_progress.end())
      return {Resolved::Fail, {}, 0, false};
    if (budget == 0) return {Resolved::Fail, {}, 0, true};
    std::optional<GoScope> decl_scope;
    if (t.files && t.graph) decl_scope = go_file_scope(*t.files, *t.graph, decl->module);
    if (!decl_scope) {
      done.emplace_back(decl->target, 1);  // not cached: no scope to rewrite it in
      continue;
    }
    t.in_progress.push_back(key);
    // Strict, so a failure inside the target fails this alias instead of leaving it half expanded.
    // With A = []B and B = int, B gives "int" at depth 1 and A gives "[]int" at depth 2.
    auto r = go_type_text(t, decl->target, *decl_scope, budget - 1, true);
    t.in_progress.pop_back();
    if (r) {
      t.expansions[key] = {r->text, r->depth + 1};
      done.emplace_back(r->text, r->depth + 1);
    } else if (!r.error().budget) {
      // Only failures that do not depend on the budget are cached; one that ran out of depth may
      // succeed later from a shallower start.
      t.expansions[key] = {std::nullopt, 0};
      return {Resolved::Fail, {}, 0, false};
    } else {
      return {Resolved::Fail, {}, 0, true};
    }
  }
  // Several declarations are fine as long as they expand to the same text; otherwise none is
  // chosen and the name stays.
  for (const auto& d : done) {
    if (d.first != done.front().first) {
      ++t.ambiguous;
      return {};
    }
  }
  uint32_t depth = 0;
  for (const auto& d : done) depth = std::max(depth, d.second);
  return {Resolved::Replace, done.front().first, depth, false};
}

// One past the identifier characters from `i` on.
size_t ident_end(std::string_view text, size_t i) {
  while (i < text.size()) {
    size_t probe = i;
    UChar32 d = next_cp(text, probe);
    if (d < 0 || !is_ident_char(d)) break;
    i = probe;
  }
  return i;
}

// An alias's expansion written where a qualifier named it ("storage.AOptions"): its own
// package's names are that qualifier's ("storage.AppendV2Options"), as the alias's file reads
// them; predeclared names, member names (a '(' follows) and qualified names stay.
std::string requalified(std::string_view text, std::string_view qualifier) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    UChar32 c = next_cp(text, i);
    if (c < 0 || !is_ident_char(c)) {
      out.append(text.substr(start, i - start));
      continue;
    }
    const size_t end = ident_end(text, i);
    const std::string_view ident = text.substr(start, end - start);
    i = end;
    // A dot on either side marks a qualified name, so neither half of "model.ID" gets a second
    // qualifier.
    const bool qualified = (start > 0 && text[start - 1] == '.') || (end < text.size() && text[end] == '.');
    if (!is_number_start(c) && !qualified && !go_predeclared(ident) && !(end < text.size() && text[end] == '(')) {
      out.append(qualifier);
      out += '.';
    }
    out.append(ident);
  }
  return out;
}

// End (one past) of the "}" that balances the "{" at `open`, or npos.
size_t balanced_end(std::string_view s, size_t open) {
  int level = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '{') ++level;
    // For "{a{b}}" the level runs 1, 2, 1, 0 and the result is 6, one past the last brace.
    if (s[i] == '}' && --level == 0) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool go_predeclared(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "any",     "bool",    "byte",      "chan",   "comparable", "complex128", "complex64",
      "error",   "float32", "float64",   "func",   "int",        "int16",      "int32",
      "int64",   "int8",    "interface", "map",    "rune",       "string",     "struct",
      "uint",    "uint16",  "uint32",    "uint64", "uint8",      "uintptr"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Only a strict call can return an error; otherwise a name that fails to expand keeps its source
// spelling. The depth returned is that of the deepest alias replaced, 0 if there was none.
std::expected<GoTypeText, GoExpandFailure> go_type_text(GoAliasTables& t, std::string_view text,
                                                        const GoScope& scope, uint32_t budget,
                                                        bool strict) {
  GoTypeText out;
  out.text.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    UChar32 c = next_cp(text, i);
    if (c < 0 || !is_ident_char(c)) {
      out.text.append(text.substr(start, i - start));
      continue;
    }
    const size_t end = ident_end(text, i);
    const std::string_view ident = text.substr(start, end - start);
    i = end;
    // An inline body is copied whole, so a field that shares its name with an alias is not
    // rewritten. The brace must follow the keyword directly.
    if ((ident == "struct" || ident == "interface") && end < text.size() && text[end] == '{') {
      size_t close = balanced_end(text, end);
      if (close == std::string_view::npos) {
        out.text.append(text.substr(start));
        break;
      }
      out.text.append(text.substr(start, close - start));
      i = close;
      continue;
    }
    // A qualified name ("model.ID" of a signature) is one unit: the qualifier is never an
    // alias, and an alias the name expands to replaces the qualifier with it.
    std::string_view unit = ident, named = ident;
    if (!is_number_start(c) && i < text.size() && text[i] == '.') {
      const size_t probe = i + 1, name_end = ident_end(text, probe);
      if (name_end > probe) {
        named = text.substr(probe, name_end - probe);
        unit = text.substr(start, name_end - start);
        i = name_end;
      }
    }
    const std::string name(named);
    if (is_number_start(c) || ident == "map" || ident == "func" || ident == "chan" ||
        !t.alias_names.contains(name)) {
      out.text.append(unit);
      continue;
    }
    Resolved r = resolve_alias(t, name, scope, budget);
    if (r.what == Resolved::Replace) {
      // The unit is longer than the name only when a qualifier was read with it; the expansion's
      // own names then need that qualifier.
      out.text += unit.size() > named.size() ? requalified(r.text, ident) : r.text;
      out.depth = std::max(out.depth, r.depth);
    } else if (r.what == Resolved::Fail && strict) {
      return std::unexpected(GoExpandFailure{r.budget});
    } else {
      out.text.append(unit);
    }
  }
  return out;
}

// Gives nothing for a module without a known package; resolve_alias then takes the alias target
// unexpanded. Imports that map to no package are left out.
std::optional<GoScope> go_file_scope(const GoFileTable& files, const RepoGraph&, NodeId module) {
  auto p = files.packages.find(module);
  if (p == files.packages.end()) return std::nullopt;
  GoScope s;
  s.package = p->second;
  if (auto im = files.imports.find(module); im != files.imports.end() && files.import_package) {
    for (const auto& entry : im->second)
      if (auto key = files.import_package(module, entry)) s.imports.insert(std::move(*key));
  }
  s.is_test = files.test_files.contains(module);
  return s;
}

namespace {

// A resolved node declared in a test file is seen only from a test file.
std::pair<bool, NodeId> admit_for_caller(const GoQnameCache& state, const RepoGraph& graph,
                                         std::pair<bool, NodeId> resolved, bool caller_is_test) {
  auto [found, id] = resolved;
  if (!found) return {false, id};
  // A node without an enclosing module, or a state without a test file set, passes unfiltered.
  auto module = enclosing_module(graph.nav, id);
  if (!module || !state.test_files || !state.test_files->contains(*module)) return {true, id};
  return {caller_is_test, id};
}

}  // namespace

std::pair<bool, NodeId> resolve_qname_cached(GoQnameCache& state, const RepoGraph& graph,
                                             std::string_view text, bool caller_is_test) {
  std::string key(text);
  auto it = state.cache.find(key);
  if (it == state.cache.end()) {
    std::pair<bool, NodeId> r{false, 0};
    if (state.resolve) r = state.resolve(graph, text);
    // Misses are cached too. The entry holds the answer before the test-file filter, so one entry
    // serves both test and other callers.
    it = state.cache.emplace(std::move(key), r).first;
  }
  return admit_for_caller(state, graph, it->second, caller_is_test);
}

// Leaves the cache untouched, so a text not yet cached is resolved again on every call.
std::pair<bool, NodeId> find_qname_cached(const GoQnameCache& state, const RepoGraph& graph,
                                          std::string_view text, bool caller_is_test) {
  std::pair<bool, NodeId> r{false, 0};
  if (auto it = state.cache.find(std::string(text)); it != state.cache.end()) {
    r = it->second;
  } else if (state.resolve) {
    r = state.resolve(graph, text);
  }
  return admit_for_caller(state, graph, r, caller_is_test);
}

}  // namespace vesk::graph
