// Documentation ingest: documents cut into DOC_SECTION nodes at their level-1 and level-2
// headings, snapshot containers as DOC_SPACE nodes; and the docs snapshot reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build/walk_records.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::docs {

enum class DocKind : uint8_t { File = 0, Confluence = 1, Notion = 2, Wiki = 3 };
std::string_view kind_word(DocKind k);  // "file", "confluence", ...

struct DocProvenance {
  DocKind kind = DocKind::File;
  std::optional<std::string> url, container, version;
  bool operator==(const DocProvenance&) const = default;
};
struct DocRecord {
  std::string rel_path;  // "docs/guide.md" or an export tool's page path
  std::string text;
  DocProvenance provenance;
  bool operator==(const DocRecord&) const = default;
};

// One manifest line; duplicate, missing or ill-typed keys are errors.
Result<DocRecord> deserialize(std::string_view line);
std::vector<DocRecord> manifest_records(std::string_view text);
std::filesystem::path docs_snapshot_manifest_path(const std::filesystem::path& root);
// The records of the repository's docs snapshot; none when it is absent, unreadable or
// reached through a link out of `root`.
std::vector<DocRecord> read_docs_snapshot(const std::filesystem::path& root);

bool is_root_doc_name(std::string_view name);
enum class SpecClass : uint8_t { None, Feature, SpecKit };
SpecClass spec_doc_class(std::string_view path);
std::pair<std::string, bool> clamp_section_text(std::string_view text);  // text, truncated

// Nothing when no node was made. The "[docs]" lines go to `lines` when given (a job off the
// merging thread), else to stderr.
std::optional<graph::RepoGraph> ingest_docs(const std::vector<DocRecord>& docs, graph::RepoId repo,
                                            const std::vector<ProjectRootEntry>& project_roots,
                                            std::vector<std::string>* lines = nullptr);

}  // namespace vesk::engine::docs
