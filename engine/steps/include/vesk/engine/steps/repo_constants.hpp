// The repository constant table of one language phase: every walked file is scanned on the
// pool (one `scan_constants_job` each), the outcomes are merged on the build's thread in walk
// order, and the overlay's [constants] are pinned over the result. The table then goes to
// the grafts and is dropped with the phase.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/constants.hpp"

namespace vesk::engine::build::lang_build {

// The table and its operations live with the extractors that fold constants.
using parsers::code::extractors::services::add_binding;
using parsers::code::extractors::services::bind_constant;
using parsers::code::extractors::services::bind_scanned_constant;
using parsers::code::extractors::services::ConstTable;
using parsers::code::extractors::services::count_keys_missing_from;
using parsers::code::extractors::services::is_identifier;
using parsers::code::extractors::services::is_screaming_case;
using parsers::code::extractors::services::looks_secret_name;
using parsers::code::extractors::services::lookup_constant_ref;
using parsers::code::extractors::services::merge_constant_table;
using parsers::code::extractors::services::normalize_member_path;
using parsers::code::extractors::services::parse_constant_value;
using parsers::code::extractors::services::scan_file_constants;

// The per-file scanner: a file's text and language name in, its table out. It may throw;
// the job turns that into a Panicked outcome. The build passes `scan_file_constants`.
using ConstScanFn = ConstTable (*)(std::string_view text, std::string_view language);

struct ConstScanOutcome {
  enum class Kind : uint8_t { Skipped, Panicked, Scanned };
  std::string path;
  Kind kind = Kind::Skipped;  // Skipped: no known language; Panicked: the scan threw
  ConstTable table;           // Scanned only
};

// One walked file's job; safe on any pool thread, never throws. No language for the path
// (`parsers::code::language_for_path`) or a null scanner gives Skipped.
ConstScanOutcome scan_constants_job(std::string_view path, std::string_view text,
                                    ConstScanFn scan = scan_file_constants);

struct RepoConstants {
  ConstTable table;
  uint64_t scanned_files = 0;         // outcomes not Skipped, panicked ones included
  std::optional<std::string> log_line;  // "[const] repo table: …", only with a binding
};

// Merges the outcomes in the order given (walk order), appends
// "{path}: PANIC (const table scan)" to `errors` per panicked file, and builds the line
// "[const] repo table: {} bindings from {} files ({} conflicts) repo={}".
RepoConstants merge_repo_constants(std::span<const ConstScanOutcome> outcomes,
                                   std::string_view root_text, std::vector<std::string>& errors);

// One overlay [constants] entry, as written.
struct OverlayConstant {
  std::string name;
  std::string value;
  uint32_t line = 0;  // 1-based line in .vesk/overlay.toml; 0 when unknown
  bool operator==(const OverlayConstant&) const = default;
};

struct PinReport {
  uint64_t pinned = 0, overrode = 0, rejected = 0;
  // "[overlay] constants repo={} pinned={} overrode={} rejected={}", zeros included.
  std::string log_line;
};

// Pins the entries in bytewise name order. Call it only when the repository has an overlay,
// the build's overlay switch is on and [constants] has an entry; with no entry it changes
// nothing and its line is empty. A refused entry counts in `rejected` and changes nothing.
PinReport pin_overlay_constants(ConstTable& table, std::span<const OverlayConstant> constants,
                                std::string_view root_text);

}  // namespace vesk::engine::build::lang_build
