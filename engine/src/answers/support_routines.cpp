// The one-step routines of other analyses (see support.hpp): summaries, manifest roots,
// feature-flow file names and keys, module sets, test edges, route-prefix scopes, the timeline's
// text table.
#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/engine/answers.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/engine/support.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine {

// Provides small separate steps for several analyses: a log summary, a check of recorded roots
// against an allowed list, filters over stored names and edges, and text interning. The functions
// do not build on one another and keep no state between calls; what they share is limited to
// canonical_or, used within the root check. Bad or unknown input is generally skipped or given a
// fallback instead of raising an error. Only intern changes an argument, the string table its
// caller owns.
std::string suspected::summary_text(const SuspectedSummary& s) {
  std::string by;
  for (const auto& [k, n] : s.by) by += (by.empty() ? "" : ",") + k + ":" + std::to_string(n);
  return "[suspected] triples=" + std::to_string(s.triples) + " orphans=" + std::to_string(s.orphans) +
         " candidates=" + std::to_string(s.candidates) + " kept=" + std::to_string(s.kept) + " by=" + by;
}

namespace {

std::filesystem::path canonical_or(const std::filesystem::path& p) {
  std::error_code ec;
  // Resolves links and ".." even when the tail of the path does not exist. The error_code overload
  // reports failure without throwing, and the path is then used as given.
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

persist::RecordedRoots persist::recorded_roots(const std::filesystem::path& layout_dir, std::span<const RootRow> rows,
                                               std::span<const std::filesystem::path> trusted) {
  RecordedRoots out;
  // The layout lives at <repo>/.vesk/graph: its own repository is two folders up.
  const auto own = canonical_or(layout_dir / ".." / "..");
  std::vector<std::filesystem::path> allowed{own};
  for (const auto& t : trusted) allowed.push_back(canonical_or(t));
  for (const auto& row : rows) {
    if (!row.root) continue;
    // Joining with an absolute root discards layout_dir, so relative and absolute records both
    // work. Both sides of the comparison are canonical, otherwise "../.." spellings would never
    // equal an allowed path.
    const auto joined = canonical_or(layout_dir / std::filesystem::path(*row.root));
    // Whole paths are compared, so a folder beneath an allowed root is refused too. A refused row
    // only adds a warning; the remaining rows are still read.
    if (std::find(allowed.begin(), allowed.end(), joined) == allowed.end()) {
      out.warnings.push_back("[gmap] recorded root not trusted, skipped: id=" + std::to_string(row.id) +
                             " root=" + joined.string());
      continue;
    }
    // When an id occurs twice, the later accepted row wins.
    out.roots[row.id] = joined.string();
  }
  return out;
}

std::string persist::load_error_text(std::string_view message, std::optional<std::string_view> detail) {
  std::string out(message);
  if (detail) out.append(" - ").append(*detail);
  return out;
}

std::set<std::string> feature_flows::previous_flow_files(std::string_view index_json) {
  std::set<std::string> out;
  // Exceptions are switched off, so malformed JSON comes back as a discarded value and the result
  // is an empty set.
  auto j = nlohmann::json::parse(index_json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  auto f = j.find("features");
  if (f == j.end() || !f->is_array()) return out;
  for (const auto& el : *f) {
    if (!el.is_object()) continue;
    auto file = el.find("file");
    if (file == el.end() || !file->is_string()) continue;
    const std::string& name = file->get_ref<const std::string&>();
    // Six characters means at least one before ".yaml".
    if (name.size() < 6 || !name.ends_with(".yaml") || name.starts_with(".")) continue;
    std::string_view stem(name.data(), name.size() - 5);
    bool ok = std::all_of(stem.begin(), stem.end(), [](char c) {
      // No separator or capital passes, so a kept name cannot lead into another folder:
      // "sign-in.yaml" stays, "a/b.yaml" and "Foo.yaml" are dropped.
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
    if (ok) out.insert(name);
  }
  return out;
}

std::string feature_flows::entry_key(std::string_view name) {
  // Nearly every name is ASCII: lowered and its blanks and hyphens replaced in one pass.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
  std::string out = ascii ? std::string(name) : find::lowercase_text(name);
  for (char& c : out) {
    // Non-ASCII names were already lowered as a whole above. Either way "Sign-In Page" becomes
    // "sign_in_page".
    if (ascii) c = text::ascii_lower(c);
    if (c == ' ' || c == '-') c = '_';
  }
  return out;
}

std::set<std::string> parallel::module_qnames(std::span<const graph::FileParse> parses) {
  std::set<std::string> out;
  for (const auto& fp : parses)
    for (const auto& [id, kind] : fp.nav.kinds) {
      if (kind != graph::NodeKind::MODULE) continue;
      // A module without a recorded qname is left out, and one seen in several files appears once.
      if (auto q = fp.nav.qnames.find(id); q != fp.nav.qnames.end()) out.insert(q->second);
    }
  return out;
}

std::set<std::pair<graph::NodeId, graph::NodeId>> tests_for::module_level_test_edges(const graph::Graph& g) {
  std::set<std::pair<graph::NodeId, graph::NodeId>> out;
  for (const auto& repo : g.repos)
    for (const auto& e : repo.edges) {
      if (e.category != graph::EdgeCategory::TESTS) continue;
      auto ev = code_domain::evidence_of(e.cells);
      // Both the emitter and the rule must match, so TESTS edges with other evidence or none are
      // left out. Parallel edges between the same two nodes collapse into one pair.
      if (ev && ev->emitter == "pass:tests" && ev->rule == "calls_into_tested_module") out.emplace(e.from, e.to);
    }
  return out;
}

std::string passes::route_prefix_scope(const graph::Graph& g, std::string_view scope) {
  std::string_view t = text::trim(scope);
  if (t == ".") return ".";
  std::string_view rest = t;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // The stripped copy serves only to detect a scope that means the root, such as "", "./" or "//";
  // resolve_scope receives the trimmed text with its slashes intact.
  if (rest.empty()) return ".";
  return answers::resolve_scope(g, t);
}

uint32_t timeline::intern(StringTable& t, std::string_view text) {
  if (auto it = t.index.find(std::string(text)); it != t.index.end()) return it->second;
  // Taken before the append, so texts[i] is the new text and the first one gets 0. Both containers
  // must grow together or later lookups return wrong positions.
  const uint32_t i = uint32_t(std::min<size_t>(t.texts.size(), UINT32_MAX));
  t.texts.emplace_back(text);
  t.index.emplace(std::string(text), i);
  return i;
}

}  // namespace vesk::engine
