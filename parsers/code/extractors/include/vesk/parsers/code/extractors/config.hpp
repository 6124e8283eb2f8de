// Configuration keys: the one core that turns a file's configuration facts into CONFIG_KEY
// nodes "config:{kind}:{key}" with ENV cells and READS_CONFIG / DEFINES_CONFIG edges, and the
// file readers that feed it (dotenv files, Dockerfile ENV lines). A secret's value never
// reaches a node: secrets are kept as references, and a defined value whose key or content
// looks secret is withheld; every kept value is redacted and cut. Pure; never fails; safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code::extractors {
struct NeedlePresence;
namespace code_guard {
struct FileGuard;
}
}  // namespace vesk::parsers::code::extractors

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

// Reads of environment variables (22 needles) and, in C# files that mention the .NET
// configuration API, of settings by indexer or Get* method, each by a literal key; `reads`
// holds one site per kept hit. Hits the file's code guard refuses are dropped, and the
// "[code-guard]" line goes to `lines`. `presence`: the file's needle pass, or none.
ConfigExtraction extract_code_reads(std::string_view text, std::string_view path, graph::NodeId parent,
                                    graph::RepoId repo, code_guard::FileGuard& file,
                                    const NeedlePresence* presence, std::vector<std::string>& lines);
// The environment needles, for the file's presence pass.
std::span<const std::string_view> env_read_needles();
// (literal content, needle offset) for every needle followed (after spaces, tabs) by a quote.
std::vector<std::pair<std::string, uint64_t>> literal_after_needle(std::string_view text, std::string_view needle);
struct ConfigReceiver {
  std::optional<std::string> prefix;  // the sections of GetSection calls the read chains on
  size_t start = 0;                   // where the receiver expression starts
};
// The receiver ending at `pos`, when it is named like a configuration (or, for methods, not
// like a section), through at most 8 chained GetSection calls.
std::optional<ConfigReceiver> configuration_receiver(std::string_view text, size_t pos, bool indexer, int depth);
std::string join_section(const std::optional<std::string>& prefix, std::string_view key);

// Container env blocks and secret references (k8s), compose environment blocks, Secret
// manifests and top-level flags lists of a YAML file; the "[secrets]" line goes to `lines`.
ConfigExtraction extract_yaml(std::string_view text, graph::NodeId file, graph::RepoId repo);

// appsettings*.json (ASCII case folded; letters, digits and ".-_" between the two parts).
bool is_appsettings_file(std::string_view path);
// Every leaf of the document as a colon-separated setting key, at most 2000 per file, and the
// "[config] settings file=" line, also for a file that does not parse.
ConfigExtraction extract_settings_file(std::string_view text, std::string_view path, graph::NodeId file,
                                       graph::RepoId repo);

}  // namespace vesk::parsers::code::extractors::config
