// The snapshot row reader and the folder helpers the two stores share. Private to this
// library.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "snapshot_json.hpp"

namespace vesk::code_domain::snapshots::rows {

// <root>/.vesk/<folder> exists with both components real directories (a link counts as none,
// so a reader never follows one out of the repository).
bool is_snapshot_dir(const std::filesystem::path& root, std::string_view folder);
// "[{tag}] snapshot incomplete dir={} reason={}" on standard error.
void incomplete(std::string_view tag, const std::filesystem::path& dir, std::string_view reason);
// Empty or ASCII white space only.
bool blank(std::string_view line);

// One record per non-blank line; the first bad line ends the read with
// "{label}:{line}: {reason}", lines counted from 1 with blank ones included. `fast`, when
// given, reads the writer's own layout of a line without a JSON document, or gives none and
// leaves the line to the strict reader; it must never accept a line the strict reader refuses.
template <class T, class Decode, class Fast = std::nullptr_t>
std::expected<std::vector<T>, std::string> parse_rows(std::string_view label, std::string_view bytes,
                                                      Decode&& decode, Fast&& fast = nullptr) {
  std::vector<T> out;
  size_t line_no = 0, start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++line_no;
    if (blank(line)) continue;
    if constexpr (!std::is_same_v<std::decay_t<Fast>, std::nullptr_t>) {
      if (auto quick = fast(line)) {
        out.push_back(std::move(*quick));
        continue;
      }
    }
    auto v = sj::parse_strict(line);
    if (!v) return std::unexpected(fmt::format("{}:{}: {}", label, line_no, v.error()));
    auto rec = decode(*v);
    if (!rec) return std::unexpected(fmt::format("{}:{}: {}", label, line_no, rec.error()));
    out.push_back(std::move(*rec));
  }
  return out;
}

}  // namespace vesk::code_domain::snapshots::rows

// Decoder shorthands: take a result's value or return its message.
#ifndef VESK_SNAPSHOT_TRY
#define VESK_SNAPSHOT_TRY
#define SNAP_TRY(lhs, expr)                                      \
  do {                                                          \
    auto got_ = (expr);                                         \
    if (!got_) return std::unexpected(std::move(got_.error())); \
    lhs = std::move(*got_);                                     \
  } while (0)
#define SNAP_REQUIRE(m, i, shape)                                                             \
  do {                                                                                   \
    if (auto miss_ = sj::missing(m[i], shape.fields[i])) return std::unexpected(*miss_); \
  } while (0)
#endif
