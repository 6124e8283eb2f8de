// Environment and .NET configuration reads in code by a literal key: 22 environment needles
// searched in every code file, and the .NET indexers and Get* methods on a receiver named like
// a configuration, in C# files that mention the configuration API. Hits in comments and
// strings of Rust and Python files are dropped by the shared code guard.
#include <fmt/format.h>

#include <span>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::config {
namespace {

// Finds the places where code reads an environment variable or a .NET setting under a key written
// in the source. extract_code_reads gathers hits from the needle table and, for C# files that
// mention the configuration API, from dotnet_reads, which asks configuration_receiver what the
// read is made on. The hits then pass through the code guard, and the survivors become config
// entries and read sites. Nested .NET sections are joined with colons into one full key.
enum class Reader : uint8_t { literal, identifier };
// The reader says how the key follows the needle: literal expects a quoted string, identifier
// takes the bare name, as in process.env.HOME.
struct EnvNeedle {
  std::string_view needle;
  Reader reader;
};
// Suffix needles (environ[, getenv(, env::var() find the longer needles' reads again; the
// core folds the repeats into one node and one edge, while every site stays.
constexpr EnvNeedle kEnvNeedles[] = {
    {"os.environ[", Reader::literal},     {"os.environ.get(", Reader::literal},
    {"os.getenv(", Reader::literal},      {"environ[", Reader::literal},
    {"environ.get(", Reader::literal},    {"getenv(", Reader::literal},
    {"process.env.", Reader::identifier}, {"import.meta.env.", Reader::identifier},
    {"process.env[", Reader::literal},    {"import.meta.env[", Reader::literal},
    {"std::env::var(", Reader::literal},  {"env::var(", Reader::literal},
    {"os.Getenv(", Reader::literal},      {"os.LookupEnv(", Reader::literal},
    {"ENV[", Reader::literal},            {"ENV.fetch(", Reader::literal},
    {"ENV.fetch!(", Reader::literal},     {"System.getenv(", Reader::literal},
    {"getenv(", Reader::literal},         {"$_ENV[", Reader::literal},
    {"$_SERVER[", Reader::literal},       {"Environment.GetEnvironmentVariable(", Reader::literal}};
static_assert(std::size(kEnvNeedles) == 22);

// One of these substrings anywhere in the file is enough. The gate matters because method calls
// are accepted on receivers with quite general names.
constexpr std::string_view kDotnetMentions[] = {"IConfiguration", "Microsoft.Extensions.Configuration",
                                                ".Configuration[", ".Configuration.Get"};
// With generic set, type arguments are required: GetValue<int>("A") is read, GetValue("A") is
// skipped.
struct DotnetMethod {
  std::string_view name;
  bool generic;
};
constexpr DotnetMethod kDotnetMethods[] = {
    {"GetValue", true}, {"GetSection", false}, {"GetRequiredSection", false}, {"GetConnectionString", false}};

// The limit is tested with a greater-than at depths counted from 0, so up to eight chained section
// calls are followed and a ninth gives no result.
constexpr int kReceiverDepth = 7;

// The offset serves twice: the code guard tests it, and it becomes the position of the read site.
struct Hit {
  std::string key;
  uint64_t offset = 0;
  ConfigKind kind = ConfigKind::env;
};

constexpr bool ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The quoted name at `i` after white space and one optional '@': (content, index after it).
std::optional<std::pair<std::string_view, size_t>> dotnet_literal(std::string_view s, size_t i) {
  while (i < s.size() && ws(s[i])) ++i;
  if (i < s.size() && s[i] == '@') ++i;
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  // The literal ends at the next double quote; a backslash has no special meaning here.
  size_t close = s.find('"', i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::pair{s.substr(i + 1, close - i - 1), close + 1};
}

size_t skip_ws_back(std::string_view s, size_t end) {
  while (end > 0 && ws(s[end - 1])) --end;
  return end;
}

// Two passes: indexers such as config["A"], then the Get methods. In config.GetSection("A")["B"]
// the first pass yields A:B at the start of config, and the second yields A at the method name.
void dotnet_reads(std::string_view s, std::vector<Hit>& hits) {
  for (size_t b = s.find('['); b != std::string_view::npos; b = s.find('[', b + 1)) {
    auto lit = dotnet_literal(s, b + 1);
    if (!lit) continue;
    size_t k = lit->second;
    while (k < s.size() && ws(s[k])) ++k;
    // The literal must be the whole index, so a computed key like config["A" + x] is not recorded
    // under a partial name.
    if (k >= s.size() || s[k] != ']') continue;
    auto r = configuration_receiver(s, b, true, 0);
    if (!r) continue;
    hits.push_back({join_section(r->prefix, lit->first), r->start, ConfigKind::setting});
  }
  for (const auto& m : kDotnetMethods) {
    std::string needle = fmt::format(".{}", m.name);
    for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + 1)) {
      size_t i = at + needle.size();
      if (m.generic) {
        if (i >= s.size() || s[i] != '<') continue;
        int depth = 0;
        bool closed = false;
        for (; i < s.size(); ++i) {
          char c = s[i];
          // These characters end the search for the closing angle bracket, which keeps a stray
          // less-than sign from matching far into later code.
          if (c == '\n' || c == '"' || c == ';' || c == '{') break;
          if (c == '<') ++depth;
          else if (c == '>' && --depth == 0) { closed = true; ++i; break; }
        }
        if (!closed) continue;
      }
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i >= s.size() || s[i] != '(') continue;
      auto lit = dotnet_literal(s, i + 1);
      if (!lit) continue;
      size_t k = lit->second;
      while (k < s.size() && ws(s[k])) ++k;
      // A comma allows for a further argument, such as a default value. Anything else means the
      // key is an expression and not a plain literal.
      if (k >= s.size() || (s[k] != ',' && s[k] != ')')) continue;
      // Connection strings live in a section of their own, so GetConnectionString("Main") becomes
      // ConnectionStrings:Main.
      std::string key = m.name == "GetConnectionString" ? fmt::format("ConnectionStrings:{}", lit->first)
                                                        : std::string(lit->first);
      auto r = configuration_receiver(s, at, false, 0);
      if (!r) continue;
      hits.push_back({join_section(r->prefix, key), at + 1, ConfigKind::setting});
    }
  }
}

}  // namespace

std::span<const std::string_view> env_read_needles() {
  // Built once and kept for the life of the program, so the returned span stays valid. It comes
  // from the same table that extract_code_reads searches.
  static const std::vector<std::string_view> kList = [] {
    std::vector<std::string_view> out;
    for (const auto& n : kEnvNeedles) out.push_back(n.needle);
    return out;
  }();
  return kList;
}

std::string join_section(const std::optional<std::string>& prefix, std::string_view key) {
  return prefix ? fmt::format("{}:{}", *prefix, key) : std::string(key);
}

// Returns each key with the offset of its needle, not of the key. In getenv( "HOME") the needle is
// at 0, the quote at 8, and the result is HOME with 0. Escapes stay in the key as written, and an
// unclosed string is skipped.
std::vector<std::pair<std::string, uint64_t>> literal_after_needle(std::string_view s, std::string_view needle) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) {
    size_t i = at + needle.size();
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || !is_quote(s[i])) continue;
    // The string closes only at the same quote character, and a backslash carries the scan past
    // the character after it.
    char q = s[i];
    size_t j = i + 1;
    while (j < s.size() && s[j] != q) j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
    if (j >= s.size()) continue;
    out.emplace_back(std::string(s.substr(i + 1, j - i - 1)), at);
  }
  return out;
}

// Reads backwards from pos, the bracket or the dot of the read. It returns the section path
// collected so far and the offset where the root name starts, or nothing if the receiver does not
// look like a configuration.
std::optional<ConfigReceiver> configuration_receiver(std::string_view s, size_t pos, bool indexer, int depth) {
  size_t end = indexer ? pos : skip_ws_back(s, pos);
  if (end == 0) return std::nullopt;
  // Steps over one null operator, as in config!["A"] or config?.GetSection("A").
  if (s[end - 1] == '!' || s[end - 1] == '?') {
    --end;
    if (end == 0) return std::nullopt;
  }
  if (s[end - 1] == ')') {
    if (depth > kReceiverDepth) return std::nullopt;
    size_t q = skip_ws_back(s, end - 1);
    // The call must end in a string literal. The test for q below 2 also keeps q - 2 in the next
    // search from wrapping around.
    if (q == 0 || s[q - 1] != '"' || q < 2) return std::nullopt;
    size_t open = s.rfind('"', q - 2);
    if (open == std::string_view::npos || open == 0) return std::nullopt;
    std::string_view section = s.substr(open + 1, q - 1 - open - 1);
    size_t p = open;
    if (p > 0 && s[p - 1] == '@') --p;
    p = skip_ws_back(s, p);
    if (p == 0 || s[p - 1] != '(') return std::nullopt;
    std::string_view before = s.substr(0, skip_ws_back(s, p - 1));
    size_t dot;
    // 18 and 10 are the lengths of the two method names, so dot becomes the index where the name
    // starts and the character before it must be the dot.
    if (before.ends_with("GetRequiredSection")) dot = before.size() - 18;
    else if (before.ends_with("GetSection")) dot = before.size() - 10;
    else return std::nullopt;
    if (dot < 2 || s[dot - 1] != '.') return std::nullopt;
    // The inner receiver is judged by the looser method rule even when the outer read is an
    // indexer, since the section call is itself a sign of a configuration.
    auto inner = configuration_receiver(s, dot - 1, false, depth + 1);
    if (!inner) return std::nullopt;
    // The inner path comes first: for config.GetSection("A").GetSection("B")["C"] the prefix here
    // is A:B and the caller appends C.
    return ConfigReceiver{join_section(inner->prefix, section), inner->start};
  }
  size_t start = end;
  while (start > 0 && (ident_byte(s[start - 1]) || s[start - 1] == '@')) --start;
  if (start == end) return std::nullopt;
  std::string norm;
  // Dropping @ and underscores and lowering the case lets _configuration, Configuration and
  // appConfig pass the same suffix test.
  for (char c : s.substr(start, end - start))
    if (c != '@' && c != '_') norm.push_back(vesk::text::ascii_lower(c));
  if ((norm.size() >= 13 && norm.ends_with("configuration")) || (norm.size() >= 6 && norm.ends_with("config")))
    return ConfigReceiver{std::nullopt, start};
  // Indexers are common on dictionaries and arrays, so they need a configuration-like name. Method
  // calls accept other names, except those containing "section": their parent path is unknown here
  // and the key would be incomplete.
  if (indexer || norm.find("section") != std::string::npos) return std::nullopt;
  return ConfigReceiver{std::nullopt, start};
}

ConfigExtraction extract_code_reads(std::string_view text, std::string_view path, graph::NodeId parent,
                                    graph::RepoId repo, code_guard::FileGuard& file,
                                    const NeedlePresence* presence, std::vector<std::string>& lines) {
  std::vector<Hit> hits;
  for (const auto& n : kEnvNeedles) {
    // Without presence data each needle is searched; with it, needles known to be absent cost no
    // scan.
    if (presence && !presence->has(n.needle)) continue;
    if (n.reader == Reader::literal) {
      for (auto& [key, at] : literal_after_needle(text, n.needle)) hits.push_back({std::move(key), at, ConfigKind::env});
      continue;
    }
    for (size_t at = text.find(n.needle); at != std::string_view::npos; at = text.find(n.needle, at + n.needle.size())) {
      size_t i = at + n.needle.size(), j = i;
      while (j < text.size() && ident_byte(text[j])) ++j;
      if (j > i) hits.push_back({std::string(text.substr(i, j - i)), at, ConfigKind::env});
    }
  }
  size_t dot = path.rfind('.');
  bool cs = dot != std::string_view::npos && path.size() - dot - 1 == 2 && vesk::text::iequals(path.substr(dot + 1), "cs");
  if (cs) {
    bool mentions = false;
    for (auto m : kDotnetMentions) mentions = mentions || text.find(m) != std::string_view::npos;
    if (mentions) dotnet_reads(text, hits);
  }
  code_guard::CodeGuard guard = code_guard::make_code_guard(file);
  // Runs before entries are built, so a hit inside a comment or string leaves neither an entry nor
  // a site. The report line is added only if something was dropped.
  std::erase_if(hits, [&](const Hit& h) { return !code_guard::admits(guard, h.offset); });
  if (auto line = code_guard::guard_line("config", guard)) lines.push_back(std::move(*line));

  std::vector<ConfigEntry> entries;
  std::vector<ConfigReadSite> sites;
  for (auto& h : hits) {
    ConfigEntry e{std::move(h.key), std::nullopt, "", h.kind, false, false};
    // The site needs the key, so it is made before the entry is moved away below. An entry with an
    // invalid key gets no site but is still handed to emit_config_keys.
    if (is_valid_config_key(e.kind, e))
      sites.push_back({graph::node_id(repo, graph::NodeKind::CONFIG_KEY, config_key_id(e.kind, e)), h.offset});
    entries.push_back(std::move(e));
  }
  ConfigExtraction out = emit_config_keys(std::move(entries), parent, repo);
  out.reads = std::move(sites);
  return out;
}

}  // namespace vesk::parsers::code::extractors::config
