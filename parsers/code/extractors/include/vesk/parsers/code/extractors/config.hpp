// Configuration keys: the one core that turns a file's configuration facts into CONFIG_KEY
// nodes "config:{kind}:{key}" with ENV cells and READS_CONFIG / DEFINES_CONFIG edges, and the
// file readers that feed it (dotenv files, Dockerfile ENV lines). A secret's value never
// reaches a node: secrets are kept as references, and a defined value whose key or content
// looks secret is withheld; every kept value is redacted and cut. Pure; never fails; safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors::config {

enum class ConfigKind : uint8_t { env = 0, secret = 1, flag = 2, setting = 3 };
inline constexpr std::string_view CONFIG_KIND_WORDS[] = {"env", "secret", "flag", "setting"};
static_assert(std::size(CONFIG_KIND_WORDS) == 4);

struct ConfigEntry {
  std::string key;
  std::optional<std::string> value;  // definitions of env and setting keys only
  std::string source;                // file-kind word ("dotenv"), a provider, or empty
  ConfigKind kind = ConfigKind::env;
  bool defines = false;
  bool env_override = false;  // set by the core on the settings it derives from A__B
  bool operator==(const ConfigEntry&) const = default;
};

struct ConfigReadSite {
  graph::NodeId key = 0;
  uint64_t offset = 0;
  bool operator==(const ConfigReadSite&) const = default;
};

struct ConfigExtraction {
  std::vector<graph::Node> nodes;  // one per distinct key id, first-seen order
  std::vector<graph::Edge> edges;  // creation order
  std::vector<ConfigReadSite> reads;
  graph::CodeNav nav;
  std::vector<std::string> lines;  // the "[config]" summary lines, without newline
};

ConfigExtraction emit_config_keys(std::vector<ConfigEntry> entries, graph::NodeId parent,
                                  graph::RepoId repo);
// "config:{kind}:{key}"; a secret's key part is "{provider}/{key}".
std::string config_key_id(ConfigKind kind, const ConfigEntry& entry);
bool is_valid_config_key(ConfigKind kind, const ConfigEntry& entry);
bool is_secret_like_key(std::string_view key);
// '"' and '\' escaped, control characters below U+0020 as one space.
std::string escape_json_text(std::string_view s);

// Trimmed; one pair of enclosing quotes removed, else cut at " #"; empty gives none.
std::optional<std::string> clean_value(std::string_view text);
// KEY=value lines of a dotenv file.
ConfigExtraction extract_dotenv(std::string_view text, graph::NodeId file, graph::RepoId repo);
// The ENV instructions of a Dockerfile, in pair or legacy form.
ConfigExtraction extract_dockerfile(std::string_view text, graph::NodeId file, graph::RepoId repo);

// appsettings*.json (ASCII case folded; letters, digits and ".-_" between the two parts).
bool is_appsettings_file(std::string_view path);
// Every leaf of the document as a colon-separated setting key, at most 2000 per file, and the
// "[config] settings file=" line, also for a file that does not parse.
ConfigExtraction extract_settings_file(std::string_view text, std::string_view path, graph::NodeId file,
                                       graph::RepoId repo);

}  // namespace vesk::parsers::code::extractors::config
