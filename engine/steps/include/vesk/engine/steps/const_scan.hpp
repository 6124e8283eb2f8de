// The per-file constant scan: the string constants one source file declares, found line by
// line with a few declaration forms per language (no syntax tree, no regular expressions).
// Pure and thread-safe; one call per file on the pool.
#pragma once

#include <string_view>

#include "vesk/engine/steps/const_table.hpp"

namespace vesk::engine::build::lang_build {

// `language`: the file's label ("go", "typescript", "vue", "python", "c_cpp", ...). Only
// values written as one quoted literal are taken; `files` is 1 when anything was bound.
// Never fails: lines it does not understand are skipped.
ConstTable scan_file_constants(std::string_view text, std::string_view language);

}  // namespace vesk::engine::build::lang_build
