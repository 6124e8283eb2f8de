// Environment variables defined in dotenv files and Dockerfile ENV lines: line scanners whose
// definitions go to the configuration core in one call per file.
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::config {
namespace {

using vesk::text::trim;

ConfigEntry definition(std::string_view key, std::optional<std::string> value, std::string_view source) {
  return {std::string(key), std::move(value), std::string(source), ConfigKind::env, true, false};
}

constexpr bool ascii_ws(char c) { return is_blank(c); }
constexpr bool key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads pairs from left to right: A=1 B="x y" gives A with 1 and B with x y.
void env_pairs(std::string_view args, std::vector<ConfigEntry>& out) {
  size_t i = 0;
  for (;;) {
    while (i < args.size() && ascii_ws(args[i])) ++i;
    if (i >= args.size()) return;
    size_t k = i;
    while (i < args.size() && key_byte(args[i])) ++i;
    std::string_view key = args.substr(k, i - k);
    // A last word without = still defines its name, with no value. The key cannot be empty here,
    // since the end was reached by consuming key bytes.
    if (i >= args.size()) {
      out.push_back(definition(key, std::nullopt, "dockerfile"));
      return;
    }
    // A byte that is neither a key byte nor = ends the scan, keeping the pairs already found.
    // Returning also prevents an endless loop on a byte that no branch would consume.
    if (args[i] != '=') {
      if (!key.empty()) out.push_back(definition(key, std::nullopt, "dockerfile"));
      return;
    }
    // The slice starts at the opening quote, so clean_value sees both quotes and strips them as a
    // pair.
    size_t start = ++i;
    if (i < args.size() && (args[i] == '"' || args[i] == '\'')) {
      char q = args[i++];
      while (i < args.size() && args[i] != q) i += (args[i] == '\\' && i + 1 < args.size()) ? 2 : 1;
      // Steps over the closing quote; the clamp keeps `i` in range when the quote is never closed.
      i = std::min(args.size(), i + 1);
    } else {
      while (i < args.size() && !ascii_ws(args[i])) ++i;
    }
    // Text such as =x is consumed but defines nothing.
    if (!key.empty()) out.push_back(definition(key, clean_value(args.substr(start, i - start)), "dockerfile"));
  }
}

}  // namespace

// Quotes protect a hash: "a # b" in quotes stays a # b, while unquoted it becomes a. A hash
// without a space before it, as in a#b, is kept. An empty result becomes nullopt, so the variable
// counts as defined without a value.
std::optional<std::string> clean_value(std::string_view text) {
  std::string_view t = trim(text);
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
    t = trim(t.substr(1, t.size() - 2));
  } else {
    size_t hash = t.find(" #");
    if (hash != std::string_view::npos) t = trim(t.substr(0, hash));
  }
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

ConfigExtraction extract_dotenv(std::string_view text, graph::NodeId file, graph::RepoId repo) {
  std::vector<ConfigEntry> entries;
  for_each_line(text, [&](std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') return;
    if (t.size() > 6 && t.starts_with("export ")) t.remove_prefix(7);
    // Only the first = separates, so URL=x?a=b keeps x?a=b as its value.
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = trim(t.substr(0, eq));
    if (key.empty()) return;
    entries.push_back(definition(key, clean_value(t.substr(eq + 1)), "dotenv"));
  });
  // Everything goes over in one call, because duplicates are merged only within a call.
  return emit_config_keys(std::move(entries), file, repo);
}

ConfigExtraction extract_dockerfile(std::string_view text, graph::NodeId file, graph::RepoId repo) {
  std::vector<ConfigEntry> entries;
  for_each_line(text, [&](std::string_view line) {
    std::string_view t = vesk::text::trim_start(line);
    t = trim(t.substr(0, t.find('#')));
    // The keyword matches in either case. The size test guards t[3], and as the line is already
    // trimmed, a bare ENV is skipped here.
    if (t.size() < 4 || vesk::text::ascii_upper(t[0]) != 'E' || vesk::text::ascii_upper(t[1]) != 'N' ||
        vesk::text::ascii_upper(t[2]) != 'V' || t[3] != ' ')
      return;
    std::string_view args = trim(t.substr(4));
    // An = anywhere selects the pair form. Without one the line defines a single variable: ENV
    // NAME some value gives NAME with "some value".
    if (args.find('=') != std::string_view::npos) return env_pairs(args, entries);
    size_t i = 0;
    while (i < args.size()) {
      // `k` probes ahead and `i` follows only past characters that are not white space, so `i`
      // ends on a character boundary right after the name.
      size_t k = i;
      int32_t cp = vesk::text::next_char(args, k);
      if (cp >= 0 && vesk::text::is_white_space(uint32_t(cp))) break;
      i = k;
    }
    if (i == 0) return;
    entries.push_back(definition(args.substr(0, i), clean_value(args.substr(i)), "dockerfile"));
  });
  return emit_config_keys(std::move(entries), file, repo);
}

}  // namespace vesk::parsers::code::extractors::config
