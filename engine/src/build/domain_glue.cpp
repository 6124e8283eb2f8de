// The code domain's walk, identity and labels in the build's own records.
#include "build/registry_glue.hpp"
#include "build/walk_records.hpp"

#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "parallel/routing.hpp"
#include "vesk/code_domain/identity.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/code_domain/walk.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/migrations.hpp"
#include "vesk/parsers/code/extractors/packages.hpp"
#include "vesk/parsers/code/extractors/prisma.hpp"
#include "vesk/parsers/code/extractors/schemas.hpp"

namespace vesk::engine {

// Turns a path and its text into the record the build works with. The text is moved into a shared
// string and the content becomes a piece spanning all of it, so the usual case makes no copy.
WalkedFile walked_file(std::string path, std::string text) {
  // A piece spans at most 4 GiB; a larger text keeps a copy of its own.
  if (text.size() > UINT32_MAX) return {std::move(path), graph::CellData(text)};
  // Taken before the move below, after which the size of `text` can no longer be relied on.
  size_t n = text.size();
  return {std::move(path),
          graph::CellData::piece(std::make_shared<const std::string>(std::move(text)), 0, n)};
}

}  // namespace vesk::engine

namespace vesk::engine::domain_glue {

code_domain::WalkOverlay walk_overlay_of(const std::filesystem::path& root,
                                         const std::optional<std::string>& overlay_text);

namespace {

// The build's tests behind the walk's hooks, with its pool.
code_domain::WalkHooks walk_hooks() {
  // The one place where the hooks are filled, used by both `build_reads` and `walk_repo`, so a
  // single path is judged by the same tests as a whole walk. The lambdas only reduce an optional
  // result to yes or no.
  code_domain::WalkHooks hooks;
  hooks.has_language = [](std::string_view rel) {
    return registry::language_for_path(rel).has_value();
  };
  hooks.names_contract_kind = [](std::string_view text) {
    return parsers::code::extractors::contracts::sniff_contract_kind(text).has_value();
  };
  hooks.is_json_schema = &parsers::code::extractors::schemas::is_json_schema;
  hooks.is_migration_file = &parsers::code::extractors::migrations::is_migration_file;
  hooks.is_prisma_schema = &parsers::code::extractors::prisma::is_prisma_schema;
  hooks.is_appsettings_file = &parsers::code::extractors::config::is_appsettings_file;
  hooks.is_dependency_manifest = &parsers::code::extractors::packages::is_dependency_manifest;
  // The reads run on the build's pool, so one worker means no thread besides the caller.
  hooks.run_indexed = &parallel::run_indexed;
  return hooks;
}

}  // namespace

bool build_reads(std::string_view rel) { return code_domain::walk_reads(rel, walk_hooks()); }

// Empties the walk's output into the build's records. Strings are moved out of `w` along the way,
// so no field of it may be read again after its loop.
RepoWalk walk_repo(const std::filesystem::path& root, const std::optional<std::string>& overlay_text) {
  const code_domain::WalkHooks hooks = walk_hooks();
  code_domain::WalkOverlay walk_overlay = walk_overlay_of(root, overlay_text);
  code_domain::WalkOutput w = code_domain::walk_repo(root, walk_overlay, hooks);
  RepoWalk out;
  auto not_utf8 = [&](std::string_view rel) {
    out.not_utf8.push_back(fmt::format("{}: not valid UTF-8; the whole file is ignored", rel));
  };
  // Files the walk itself refused come first. The loop below adds those it did return but whose
  // handler needs text.
  for (const auto& rel : w.not_utf8) not_utf8(rel);
  out.files.reserve(w.files.size());
  for (auto& f : w.files) {
    // A code parser reads bytes; a document handler reads text.
    if (f.invalid_utf8 && parallel::reads_as_text(f.rel)) {
      // Reported while `f.rel` still holds the path, as the move further down empties it. The
      // `continue` keeps the file out of `out.files`.
      not_utf8(f.rel);
      continue;
    }
    out.files.push_back(walked_file(std::move(f.rel), std::move(f.text)));
    // `walked_file` knows only path and text, so the flag is set on the record just added.
    out.files.back().too_large = f.too_large;
  }
  for (auto& r : w.regions)
    out.regions.push_back(
        {std::move(r.path), std::move(r.name), std::string(code_domain::skip_reason_name(r.reason))});
  for (auto& d : w.docs) out.doc_files.push_back(walked_file(std::move(d.rel), std::move(d.text)));
  for (auto& p : w.roots)
    out.project_roots.push_back(
        {std::move(p.path), std::move(p.label), std::move(p.manifest), std::move(p.ecosystem)});
  return out;
}

RepoIdentity repo_identity(std::string_view source) {
  // The view is copied into a string to build the path, and the enum source is stored by its name.
  auto id = code_domain::repo_identity(std::filesystem::path(std::string(source)));
  return {id.key, std::string(code_domain::identity_source_name(id.source))};
}

std::map<graph::RepoId, std::string> repo_labels(
    const std::vector<std::pair<graph::RepoId, std::string>>& pairs) {
  return code_domain::repo_labels(pairs);
}

}  // namespace vesk::engine::domain_glue
