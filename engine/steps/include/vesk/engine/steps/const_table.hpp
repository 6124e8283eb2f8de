// The string-constant table of a file or a repository: which names and values may be stored,
// how a second value for a name is kept, merging, overlay pins and the lookups the build
// needs. Pure data operations: no I/O, no globals; a table is touched by one thread while it
// is filled and only read afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine::build::lang_build {

struct ConstTable {
  std::map<std::string, std::string> values;                  // first value seen, or the pin
  std::map<std::string, std::vector<std::string>> conflicts;  // further distinct values, in order
  uint64_t files = 0;            // merged files that held at least one value
  std::set<std::string> pinned;  // names bound by the overlay

  bool operator==(const ConstTable&) const = default;
};

// 1..128 bytes, [A-Za-z_] then [A-Za-z0-9_].
bool is_identifier(std::string_view s);
// A..Z first, an identifier, no lower-case letter: API_URL, V2.
bool is_screaming_case(std::string_view s);
// Upper-cased name contains SECRET, PASSWORD, TOKEN, API_KEY, SALT, ... (never stored).
bool looks_secret_name(std::string_view name);

// The value to store for a literal, or none for interpolated, multi-line, empty or over
// 512-byte texts. Credentials in a URL's user-info are masked: "https://u:p@h/x" and
// "https://tok@h/x" both become "https://***@h/x".
std::optional<std::string> parse_constant_value(std::string_view raw);

// Records an already parsed value: first value wins, later different ones become conflicts.
void add_binding(ConstTable& t, std::string_view name, std::string_view value);
// The scanner's entry: secret-looking names and unparsable values are dropped silently.
void bind_scanned_constant(ConstTable& t, std::string_view name, std::string_view raw);
// Adds a file's table (only read) to a repository table.
void merge_constant_table(ConstTable& repo, const ConstTable& file);
// Pins an overlay constant over whatever the scan found. False (table unchanged) when the
// name looks secret or the value is refused.
bool bind_constant(ConstTable& t, std::string_view name, std::string_view raw);
// Conflicting values summed over names that are not pinned.
uint64_t count_keys_missing_from(const ConstTable& t);

// A reference as written in source (Config::API_URL, $this->base, cfg?.x, getBase()) as a
// dotted name, or none (environment reads, non-identifier segments).
std::optional<std::string> normalize_member_path(std::string_view reference);
// Every value the table holds for a reference: its value, then its conflicts.
std::vector<std::string> lookup_constant_ref(const ConstTable& t, std::string_view reference);
// The value stored under exactly this name. Points into the table.
const std::string* single_constant_value(const ConstTable& t, std::string_view name);

}  // namespace vesk::engine::build::lang_build
