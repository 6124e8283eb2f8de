// .NET settings JSON files (appsettings*.json): comments and trailing commas stripped, the
// document flattened into colon-separated setting keys, at most 2000 of them per file.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/config.hpp"

namespace vesk::parsers::code::extractors::config {
namespace {

// Objects in nlohmann::json are sorted by name by default, so the pairs kept under the cap follow
// key order, not file order.
constexpr size_t kPairCap = 2000;
constexpr size_t kMaxDepth = 128;

// Copies the string literal opening at `i` (escapes kept); the index of its last byte.
size_t copy_string(std::string_view s, size_t i, std::string& out) {
  out.push_back(s[i]);
  for (++i; i < s.size(); ++i) {
    out.push_back(s[i]);
    // An escaped byte is copied together with its backslash, so \" does not end the literal.
    if (s[i] == '\\' && i + 1 < s.size()) out.push_back(s[++i]);
    else if (s[i] == '"') return i;
  }
  // An unclosed literal has been copied to the end; this index makes the caller's loop stop.
  return s.size();
}

// Line and block comments outside string literals removed.
std::string strip_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      i = copy_string(s, i, out);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t lf = s.find('\n', i);
      if (lf == std::string_view::npos) break;
      // The line break is kept and `i` set to its position, so the loop resumes on the next line.
      // A comment that runs to the end of the text ends the scan instead.
      out.push_back('\n');
      i = lf;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      out.push_back(' ');
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// A comma outside strings whose next non-white-space character closes a bracket is dropped.
std::string drop_trailing_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      i = copy_string(s, i, out);
      continue;
    }
    if (c == ',') {
      std::string_view rest = vesk::text::trim_start(s.substr(i + 1));
      // Only the comma directly before the bracket goes: [1,,] becomes [1,], which the parser
      // still rejects.
      if (!rest.empty() && (rest.front() == ']' || rest.front() == '}')) continue;
    }
    out.push_back(c);
  }
  return out;
}

// Deepest bracket nesting outside strings; the parser's own recursion is never asked to go
// deeper than the limit.
size_t nesting_depth(std::string_view s) {
  size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // For {"a":[{}]} the depth reaches 3.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps the unsigned counter from wrapping on a stray closing bracket;
      // the parser is left to reject such text.
      --depth;
    }
  }
  return deepest;
}

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Each leaf becomes one pair whose key is the path to it. Empty objects and arrays have no leaves
// and give no pair.
void flatten(const nlohmann::json& v, const std::string& prefix, Pairs& out) {
  auto child = [&](std::string_view name) {
    return prefix.empty() ? std::string(name) : prefix + ":" + std::string(name);
  };
  switch (v.type()) {
    // Null and the empty string keep their key but have no value, so the node is made without a
    // cell.
    case nlohmann::json::value_t::null: out.emplace_back(prefix, std::nullopt); break;
    case nlohmann::json::value_t::boolean: out.emplace_back(prefix, v.get<bool>() ? "true" : "false"); break;
    case nlohmann::json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      out.emplace_back(prefix, s.empty() ? std::nullopt : std::optional<std::string>(s));
      break;
    }
    case nlohmann::json::value_t::array:
      // Positions become segments: {"Urls":["a","b"]} gives Urls:0 and Urls:1.
      for (size_t i = 0; i < v.size(); ++i) flatten(v[i], child(std::to_string(i)), out);
      break;
    case nlohmann::json::value_t::object:
      for (const auto& [name, member] : v.items()) flatten(member, child(name), out);
      break;
    // Numbers land here and are kept as their JSON text, so 5 becomes "5".
    default: out.emplace_back(prefix, v.dump()); break;
  }
}

}  // namespace

bool is_appsettings_file(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string name = vesk::text::ascii_lowered(sep == std::string_view::npos ? path : path.substr(sep + 1));
  // 16 is the length of appsettings.json, 11 for the stem and 5 for the extension. The test also
  // keeps the subtraction below from wrapping. For appsettings.Development.json the middle part is
  // .development.
  if (name.size() < 16 || !name.starts_with("appsettings") || !name.ends_with(".json")) return false;
  std::string_view mid = std::string_view(name).substr(11, name.size() - 16);
  return std::all_of(mid.begin(), mid.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
  });
}

ConfigExtraction extract_settings_file(std::string_view text, std::string_view path, graph::NodeId file,
                                       graph::RepoId repo) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Comments go first: in [1, // last followed by a line with ], the comma is seen to precede the
  // bracket only once the comment is gone.
  std::string clean = drop_trailing_commas(strip_comments(text));
  Pairs pairs;
  // Starts as true, so text nested too deeply, text that does not parse and a root that is no
  // object are all reported as errors.
  bool parse_error = true;
  if (nesting_depth(clean) <= kMaxDepth) {
    // With exceptions switched off, a failure comes back as a discarded value, which the next line
    // tests.
    nlohmann::json doc = nlohmann::json::parse(clean, nullptr, false);
    if (!doc.is_discarded() && doc.is_object()) {
      parse_error = false;
      flatten(doc, "", pairs);
    }
  }
  // The comparison avoids unsigned wrap-around: 2300 pairs give capped=300, 1500 give 0.
  size_t capped = pairs.size() > kPairCap ? pairs.size() - kPairCap : 0;
  if (capped) pairs.resize(kPairCap);
  std::vector<ConfigEntry> entries;
  entries.reserve(pairs.size());
  for (auto& [key, value] : pairs)
    entries.push_back({std::move(key), std::move(value), "appsettings", ConfigKind::setting, true, false});
  ConfigExtraction out = emit_config_keys(std::move(entries), file, repo);
  // Counted from the finished nodes, because emit_config_keys adds only variables to its own
  // valued and redacted totals.
  size_t valued = 0, redacted = 0;
  for (const auto& n : out.nodes) {
    for (const auto& c : n.cells) {
      if (c.kind != graph::CellType::ENV) continue;
      ++valued;
      redacted += c.payload.data.str().find("\"redacted\":true") != std::string::npos;
      // Ends the cell loop, so a node counts at most once.
      break;
    }
  }
  // Written even when parsing failed, then with keys=0. The key count is of nodes, so pairs with
  // invalid or repeated keys are not in it.
  out.lines.push_back(fmt::format("[config] settings file={} keys={} valued={} redacted={} capped={} parse_error={}",
                                  path, out.nodes.size(), valued, redacted, capped, parse_error));
  return out;
}

}  // namespace vesk::parsers::code::extractors::config
