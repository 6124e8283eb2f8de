// TypeScript path aliases from tsconfig.json / tsconfig.base.json of the root and every
// project root. Comments and trailing commas are stripped before the JSON read.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build/module_paths.hpp"
#include "build/repo_steps.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/code_domain/repo_file.hpp"

namespace vesk::engine::build {
namespace {

// Reads path aliases per directory: each config text goes through strip_json_comments, then a JSON
// parse that reports failure by value, then a sort of its patterns. For one directory
// tsconfig.json is tried before tsconfig.base.json, and the first that yields an alias ends the
// search there. Unreadable, unparsed or alias-free files just let the next name be tried.
std::string trim(std::string_view s) { return std::string(vesk::text::trim_ascii(s)); }

}  // namespace

std::string strip_json_comments(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '"') {
      out += c;
      ++i;
      while (i < t.size()) {
        char d = t[i];
        // An escape is copied as a pair so that \" does not end the string; i may step past the
        // end, which the loop conditions allow for.
        if (d == '\\') {
          out += d;
          if (i + 1 < t.size()) out += t[i + 1];
          i += 2;
          continue;
        }
        out += d;
        ++i;
        if (d == '"') break;
      }
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      size_t nl = t.find('\n', i);
      if (nl == std::string_view::npos) break;
      out += '\n';
      i = nl + 1;
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t end = t.find("*/", i + 2);
      // One space stands in for the comment so the tokens around it stay apart; an unclosed
      // comment drops the rest of the text.
      out += ' ';
      if (end == std::string_view::npos) break;
      i = end + 2;
      continue;
    }
    if (c == ']' || c == '}') {
      size_t k = out.size();
      while (k > 0 && std::isspace(static_cast<unsigned char>(out[k - 1]))) --k;
      if (k > 0 && out[k - 1] == ',') out.resize(k - 1);
    }
    out += c;
    ++i;
  }
  return out;
}

std::vector<TsAliasGroup> ts_path_aliases(const std::filesystem::path& root,
                                          const std::vector<ProjectRootEntry>& projects,
                                          const std::string& root_text) {
  // The set removes duplicate project paths and puts the root, the empty string, first.
  std::set<std::string> dirs{""};
  for (const auto& p : projects) dirs.insert(p.path);
  std::vector<TsAliasGroup> out;
  for (const auto& dir : dirs) {
    for (std::string_view name : {"tsconfig.json", "tsconfig.base.json"}) {
      auto file = root / dir / std::string(name);
      auto text = code_domain::read_repo_file(file, code_domain::kRepoConfigCap, root);
      if (!text) continue;
      auto doc = nlohmann::json::parse(strip_json_comments(*text), nullptr, false);
      if (doc.is_discarded()) {
        log_line(fmt::format("[tsconfig] unparsed file={}", file.string()));
        continue;
      }
      std::string base = ".";
      std::vector<TsPathAlias> aliases;
      if (doc.is_object() && doc.contains("compilerOptions") && doc["compilerOptions"].is_object()) {
        const auto& co = doc["compilerOptions"];
        if (co.contains("baseUrl") && co["baseUrl"].is_string()) {
          std::string b = trim(co["baseUrl"].get<std::string>());
          if (!b.empty()) base = b;
        }
        if (co.contains("paths") && co["paths"].is_object())
          for (const auto& [key, value] : co["paths"].items()) {
            // Only the first target of a list is used; an entry whose first target is not a string
            // is passed over.
            if (!value.is_array() || value.empty() || !value[0].is_string()) continue;
            std::string pat = trim(key), target = trim(value[0].get<std::string>());
            if (!pat.empty() && !target.empty()) aliases.push_back({pat, target});
          }
      }
      std::stable_sort(aliases.begin(), aliases.end(), [](const TsPathAlias& a, const TsPathAlias& b) {
        return tsconfig_pattern_order(a.pattern, b.pattern);
      });
      // A tsconfig.json without aliases does not end the search, so tsconfig.base.json still gets
      // its turn.
      if (aliases.empty()) continue;
      std::string shown = dir.empty() ? std::string(name) : fmt::format("{}/{}", dir, name);
      log_line(fmt::format("[tsconfig] {} path aliases (baseUrl={}) file={} repo={}",
                           aliases.size(), base, shown, root_text));
      out.push_back({dir, dir_module_path(dir), base, std::move(aliases)});
      break;
    }
  }
  return out;
}

}  // namespace vesk::engine::build
