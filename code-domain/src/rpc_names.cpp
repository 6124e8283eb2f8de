// The service names gRPC code generators write, one rule per generator family. Proto
// identifiers are ASCII, so the rules work on bytes.
#include "vesk/code_domain/rpc_names.hpp"

#include <algorithm>

namespace vesk::code_domain {
namespace {

constexpr bool lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool digit(char c) { return c >= '0' && c <= '9'; }
constexpr char to_upper(char c) { return lower(c) ? char(c - 'a' + 'A') : c; }
constexpr char to_lower(char c) { return upper(c) ? char(c - 'A' + 'a') : c; }

// Go's protobuf camel case: a word starts at '_' or a capital, its first letter is raised; an
// '_' before a lower-case letter is dropped, one at the start becomes 'X'; digits stay.
std::string go_camel(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_' && i == 0) {
      out += 'X';
    } else if (c == '_' && i + 1 < s.size() && lower(s[i + 1])) {
    } else if (digit(c)) {
      out += c;
    } else {
      out += to_upper(c);
      while (i + 1 < s.size() && lower(s[i + 1])) out += s[++i];
    }
  }
  return out;
}

// Rust's upper camel case: words split at non-alphanumerics, at a lower-case letter followed
// by a capital and before the last capital of a run followed by a lower-case letter; each
// word capitalised with the rest lowered.
std::string rust_upper_camel(std::string_view s) {
  enum class Mode : uint8_t { boundary, lower, upper };
  std::string out;
  auto word = [&](std::string_view w) {
    for (size_t k = 0; k < w.size(); ++k) out += k == 0 ? to_upper(w[k]) : to_lower(w[k]);
  };
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = start;
    while (end < s.size() && (lower(s[end]) || upper(s[end]) || digit(s[end]))) ++end;
    std::string_view w = s.substr(start, end - start);
    size_t init = 0;
    Mode mode = Mode::boundary;
    for (size_t i = 0; i < w.size(); ++i) {
      if (i + 1 == w.size()) {
        word(w.substr(init));
        break;
      }
      char c = w[i], next = w[i + 1];
      Mode next_mode = lower(c) ? Mode::lower : upper(c) ? Mode::upper : mode;
      if (next_mode == Mode::lower && upper(next)) {
        word(w.substr(init, i + 1 - init));
        init = i + 1;
        mode = Mode::boundary;
      } else if (mode == Mode::upper && upper(c) && lower(next)) {
        word(w.substr(init, i - init));
        init = i;
        mode = Mode::boundary;
      } else {
        mode = next_mode;
      }
    }
    start = end + 1;
  }
  return out;
}

// Ruby's module name: the first character raised, each '_' dropped and the character after
// it raised.
std::string ruby_module(std::string_view s) {
  std::string out;
  bool after_underscore = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 0) out += to_upper(c);
    else if (c != '_') out += after_underscore ? to_upper(c) : c;
    after_underscore = c == '_';
  }
  return out;
}

using Segs = std::vector<std::string>;

bool same_letters(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ignore_case ? to_lower(a[i]) != to_lower(b[i]) : a[i] != b[i]) return false;
  return true;
}

// Whether `q` is a run of consecutive segments of one of the imports.
bool occurs_in_any(const Segs& q, const std::vector<Segs>& imports, bool ignore_case) {
  if (q.empty()) return false;
  for (const Segs& i : imports)
    for (size_t s = 0; s + q.size() <= i.size(); ++s) {
      bool all = true;
      for (size_t k = 0; k < q.size() && all; ++k) all = same_letters(q[k], i[s + k], ignore_case);
      if (all) return true;
    }
  return false;
}

// A file run longer than this scores as this long.
constexpr size_t kMaxFileWords = 64;

// The words a generated module adds to its proto file's path: the file kinds after the stem
// ("order.pbgrpc.dart", "order.grpc.pb.h") and the suffixes joined to it ("order_pb2_grpc").
constexpr std::string_view kGeneratedWords[] = {"pbgrpc", "pbjson", "pb", "grpc", "dart", "h", "hpp", "cc",
                                                "js", "mjs", "cjs", "ts", "rb", "py"};
constexpr std::string_view kGeneratedSuffixes[] = {"_pb2_grpc", "_pb2", "_services_pb", "_grpc_pb", "_pb",
                                                   "_grpc"};

// An import's words with a generated module's additions taken off, and whether it had any.
std::pair<Segs, bool> module_words(Segs s) {
  bool generated = false;
  auto is_generated_word = [](const std::string& w) {
    return std::find(std::begin(kGeneratedWords), std::end(kGeneratedWords), w) != std::end(kGeneratedWords);
  };
  while (s.size() >= 2 && is_generated_word(s.back())) {
    s.pop_back();
    generated = true;
  }
  if (!s.empty())
    for (std::string_view suffix : kGeneratedSuffixes)
      if (s.back().size() > suffix.size() && s.back().ends_with(suffix)) {
        s.back().resize(s.back().size() - suffix.size());
        generated = true;
        break;
      }
  return {std::move(s), generated};
}

// How many words, from its end, of `tail` the end of `words` repeats.
size_t common_tail(const Segs& words, const Segs& tail) {
  size_t n = 0;
  while (n < words.size() && n < tail.size() && words[words.size() - 1 - n] == tail[tail.size() - 1 - n]) ++n;
  return n;
}

// The longest run of a proto file's path an import names: a generated module of the file ends
// with its stem, an import of no generated module with its folder. 0 when none does.
size_t file_named(std::string_view file, const std::vector<std::pair<Segs, bool>>& imports) {
  Segs path = word_segments(file);
  if (path.size() < 2 || path.back() != "proto") return 0;
  path.pop_back();
  Segs folder(path.begin(), path.end() - 1);
  size_t best = 0;
  for (const auto& [words, generated] : imports) {
    // A module run ends at the stem, a folder run at the file's own folder.
    best = std::max(best, generated ? common_tail(words, path) : common_tail(words, folder));
  }
  return best;
}

std::optional<int> package_score(const std::optional<std::string>& p,
                                 std::span<const ContractPackage* const> cands,
                                 const std::vector<Segs>& imports,
                                 const std::vector<std::pair<Segs, bool>>& modules) {
  for (const ContractPackage* c : cands) {
    if (c->package != p) continue;
    std::optional<std::string> go = c->go_package;
    if (go) go = go->substr(0, go->find(';'));
    const std::optional<std::string>* options[] = {&go, &c->java_package, &c->csharp_namespace};
    for (const auto* opt : options)
      if (*opt && occurs_in_any(word_segments(**opt), imports, false)) return 1;
  }
  if (p && occurs_in_any(word_segments(*p), imports, true)) return 2;
  // Below both, by how much of a proto file's path the best import names.
  size_t named = 0;
  for (const ContractPackage* c : cands)
    if (c->package == p)
      for (const std::string& f : c->files) named = std::max(named, file_named(f, modules));
  if (named > 0) return 3 + int(kMaxFileWords - std::min(named, kMaxFileWords));
  return std::nullopt;
}

}  // namespace

std::vector<std::string> word_segments(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (lower(c) || upper(c) || digit(c) || c == '_') {
      cur.push_back(c);
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<size_t> package_named_by(std::span<const ContractPackage* const> candidates,
                                       std::span<const std::string> imports) {
  std::vector<Segs> segs;
  std::vector<std::pair<Segs, bool>> modules;
  segs.reserve(imports.size());
  modules.reserve(imports.size());
  for (const std::string& i : imports) {
    segs.push_back(word_segments(i));
    modules.push_back(module_words(segs.back()));
  }
  std::optional<int> best;
  std::optional<size_t> winner;
  bool shared = false;
  for (size_t k = 0; k < candidates.size(); ++k) {
    const auto& p = candidates[k]->package;
    bool seen = false;
    for (size_t j = 0; j < k && !seen; ++j) seen = candidates[j]->package == p;
    if (seen) continue;
    auto s = package_score(p, candidates, segs, modules);
    if (!s) continue;
    if (!best || *s < *best) {
      best = s;
      winner = k;
      shared = false;
    } else if (*s == *best) {
      shared = true;
    }
  }
  if (shared) return std::nullopt;
  return winner;
}

bool generated_module_name(std::string_view name) {
  return std::any_of(std::begin(kGeneratedSuffixes), std::end(kGeneratedSuffixes),
                     [&](std::string_view suffix) { return name.size() > suffix.size() && name.ends_with(suffix); });
}

StubSpelling stub_spelling_of_path(std::string_view path) {
  if (path.ends_with(".go")) return StubSpelling::go;
  if (path.ends_with(".rs")) return StubSpelling::rust;
  if (path.ends_with(".rb")) return StubSpelling::ruby;
  return StubSpelling::as_written;
}

std::string spell_service(std::string_view name, StubSpelling spelling) {
  switch (spelling) {
    case StubSpelling::go: return go_camel(name);
    case StubSpelling::rust: return rust_upper_camel(name);
    case StubSpelling::ruby: return ruby_module(name);
    case StubSpelling::as_written: break;
  }
  return std::string(name);
}

}  // namespace vesk::code_domain
