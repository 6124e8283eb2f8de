// The constant table: string constants declared in a repository's source files, so that later
// steps can fold a reference to a constant (in an endpoint template, a queue topic, an event
// name) into its literal text. Filled by a per-file text scan on the pool, merged in file
// order on the build's thread, pinned by the overlay, then only read (any number of threads).
//
// Conservative by design: a name seen with two values folds nowhere unless pinned, secret-
// looking names are never stored, and credentials in URL values are masked before storing
// (any user-info, also a bare "https://TOKEN@host", is replaced by "***").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::parsers::code::extractors::services {

struct ConstTable {
  std::map<std::string, std::string, std::less<>> values;  // first value seen, or the pin
  std::map<std::string, std::vector<std::string>, std::less<>> conflicts;  // further values
  uint64_t files = 0;  // files whose own table held a value (a file table: 0 or 1)
  std::set<std::string, std::less<>> pinned;  // names bound by the overlay
  bool operator==(const ConstTable&) const = default;
};

// 1..128 bytes, [A-Za-z_][A-Za-z0-9_]*.
bool is_identifier(std::string_view s);
// Identifier starting A-Z with no lower-case letter: API_URL, V2.
bool is_screaming_case(std::string_view s);
// Upper-cased name holds SECRET, PASSWORD, TOKEN, API_KEY, SALT, ... anywhere.
bool looks_secret_name(std::string_view name);
// The value to store for a literal, or none (interpolated, empty, > 512 bytes, multi-line).
// A URL's user-info is masked: "https://u:p@h/x" and "https://TOKEN@h/x" give "https://***@h/x".
std::optional<std::string> parse_constant_value(std::string_view text);

void add_binding(ConstTable& t, std::string_view name, std::string_view value);
void bind_scanned_constant(ConstTable& t, std::string_view name, std::string_view raw);
void merge_constant_table(ConstTable& repo, const ConstTable& file);
// Pins an overlay constant; false when refused (secret name, unparsable value).
bool bind_constant(ConstTable& t, std::string_view name, std::string_view raw);
// Conflicting values of the names that are not pinned.
uint64_t count_keys_missing_from(const ConstTable& t);

// ---- per-file scan ----
// The file's constants by the line rules of its language label ("go", "typescript", "python",
// "c_cpp", ...). Never fails; a plain text scan.
ConstTable scan_file_constants(std::string_view text, std::string_view language);
std::optional<std::pair<std::string_view, std::string_view>> split_assignment(std::string_view s);
std::optional<std::pair<std::string_view, std::string_view>> leading_quoted_string(
    std::string_view s);
bool is_clean_tail(std::string_view rest);
std::optional<std::string_view> declared_name(std::string_view left, std::string_view language);
std::optional<std::pair<std::string_view, std::string_view>> split_declaration(
    std::string_view line, std::string_view language);
// One line of an open TypeScript object literal; `stack` levels are names or unnamed.
void scan_object_literal(std::string_view line, std::vector<std::optional<std::string>>& stack,
                         ConstTable& t);

// ---- lookups (results borrow from the table) ----
// "Config::API_URL" -> "Config.API_URL", "$this->base" -> "base"; none for env reads and
// non-identifier segments.
std::optional<std::string> normalize_member_path(std::string_view ref);
std::optional<std::string_view> constant_table_get(const ConstTable& t, std::string_view ref);
std::optional<std::string_view> resolve_constant_text(const ConstTable& t, std::string_view ref);
std::optional<std::string_view> lookup_with_last_segment(const ConstTable& t,
                                                         std::string_view ref);
std::vector<std::string> lookup_constant_ref(const ConstTable& t, std::string_view ref);
bool is_foldable_ref(std::string_view ref);
// The unresolved placeholder left in a folded template.
inline constexpr std::string_view kUnresolvedPlaceholder = "${\xE2\x80\xA6}";
// Expands "${...}" placeholders of a template through the table; none when nothing resolved.
std::optional<std::string> fold_template_prefix(std::string_view tmpl, const ConstTable& t);
// Overlay-pinned names a template's placeholders resolve through, in order of first use.
std::vector<std::string> pinned_names_in_template(const ConstTable& t, std::string_view tmpl);

}  // namespace vesk::parsers::code::extractors::services
