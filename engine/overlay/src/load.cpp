// Loading: file → text → records → validation. Every failure becomes one warning line; the
// only case without a record is a repository that has no overlay file at all.
#include <algorithm>

#include <fmt/format.h>

#include "read_config.hpp"
#include "text.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/engine/overlay/overlay.hpp"

namespace vesk::engine::overlay {
namespace {

std::vector<uint64_t> line_table(std::string_view text) {
  std::vector<uint64_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

uint32_t line_in(const std::vector<uint64_t>& starts, uint64_t offset) {
  auto count = static_cast<uint64_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                     starts.begin());
  if (count == 0) return 1;
  return count > 4294967295ULL ? 4294967295U : static_cast<uint32_t>(count);
}

}  // namespace

OverlayFile OverlayFile::from_error(std::string message) {
  OverlayFile f;
  f.ignored_rules.push_back({"overlay", message, true});
  f.warnings.push_back(std::move(message));
  return f;
}

uint32_t OverlayFile::line_of(uint64_t offset) const {
  return line_in(line_starts, offset);
}

std::string OverlayFile::location(uint64_t offset) const {
  return fmt::format("{}:{}", kLabel, line_of(offset));
}

std::vector<std::pair<std::string, uint64_t>> OverlayFile::section_counts() const {
  const VeskConfig& c = config;
  return {
      {"walk", c.walk.skip.size() + c.walk.tests.size()},
      {"project", c.project.size()},
      {"entrypoints", c.entrypoints.qnames.size()},
      {"constants", c.constants.size()},
      {"route_prefix", c.route_prefix.size()},
      {"wrapper", c.wrapper.size()},
      {"edge", c.edge.size()},
      {"constraint", c.constraint.size()},
      {"decision", c.decision.size()},
      {"note", c.note.size()},
      {"component", c.component.size()},
      {"layer", c.layer.size()},
  };
}

namespace {

OverlayFile parse_text(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  OverlayFile file;
  file.line_starts = line_table(text);
  // Texts from callers get the same check as the file, so no warning ever quotes broken bytes.
  if (!valid_utf8(text)) {
    file.warnings.push_back(fmt::format("{}: not valid UTF-8; the whole file is ignored", kLabel));
    file.ignored_rules.push_back({"overlay", file.warnings.back(), true});
    return file;
  }
  auto config = read_config(text);
  if (!config) {
    std::string message;
    for (char c : config.error().message) {
      if (c == '\n')
        message += "; ";
      else
        message += c;
    }
    message += "; the whole file is ignored";
    if (config.error().offset)
      file.warnings.push_back(
          fmt::format("{}:{}: {}", kLabel, file.line_of(*config.error().offset), message));
    else
      file.warnings.push_back(fmt::format("{}: {}", kLabel, message));
    // A rule check must not pass on a file that may have declared rules the reader refused.
    if (config.error().may_declare_rules) file.ignored_rules.push_back({"overlay", file.warnings.back(), true});
    return file;
  }
  file.config = std::move(*config);
  validate(file, text);
  return file;
}

}  // namespace

OverlayFile parse(std::string_view text) {
  // Loading runs inside per-repository build jobs: nothing may escape as an exception.
  try {
    return parse_text(text);
  } catch (const std::exception& e) {
    return OverlayFile::from_error(fmt::format("{}: cannot read: {}", kLabel, e.what()));
  }
}

namespace {

std::optional<OverlayFile> load_file(const std::filesystem::path& repo_root) {
  // `.vesk` or the file may be a link: what leads out of the repository is never read.
  auto bytes = code_domain::read_repo_file(repo_root / ".vesk" / "overlay.toml", code_domain::kRepoConfigCap,
                                           repo_root);
  if (!bytes) {
    if (bytes.error().kind == code_domain::RepoReadError::Kind::absent) return std::nullopt;
    return OverlayFile::from_error(
        fmt::format("{}: cannot read: {}", kLabel, bytes.error().message(code_domain::kRepoConfigCap)));
  }
  std::string_view text = *bytes;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!valid_utf8(text))
    return OverlayFile::from_error(fmt::format("{}: not valid UTF-8; the whole file is ignored", kLabel));
  return parse(*bytes);
}

}  // namespace

std::optional<OverlayFile> load(const std::filesystem::path& repo_root) {
  try {
    return load_file(repo_root);
  } catch (const std::exception& e) {
    return OverlayFile::from_error(fmt::format("{}: cannot read: {}", kLabel, e.what()));
  }
}

}  // namespace vesk::engine::overlay
