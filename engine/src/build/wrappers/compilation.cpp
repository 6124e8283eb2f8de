// The repository's wrapper table: the overlay's [[wrapper]] stanzas first (numbered as the
// author wrote them, dropped stanzas included), then the inferred wrappers no stanza shadows;
// then every walked file is matched once against it, file by file under a guard.
#include <algorithm>

#include <fmt/format.h>

#include "build/wrappers/wrappers.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build::grafts {
namespace {

// Builds one list of wrappers and runs it over the walked files. compile_wrappers puts the kept
// overlay stanzas at the front and appends the inferred wrappers, then calls match_wrapper_calls,
// which fills the table's files and counters. A wrapper is known by its index in that list from
// then on, so the list must not be reordered once matching has begun.
bool skipped_language(std::string_view lang) { return lang == "avro" || lang == "graphql" || lang == "proto"; }

// An empty language list means the wrapper applies to every language.
bool applies(const overlay::WrapperDecl& d, std::string_view lang) {
  return d.languages.empty() || std::find(d.languages.begin(), d.languages.end(), lang) != d.languages.end();
}

}  // namespace


// Returns none only when the overlay has no stanzas and inference found and skipped nothing;
// otherwise a table comes back even if it holds no wrapper.
std::optional<WrapperTable> compile_wrappers(const overlay::OverlayFile* overlay, InferredWrappers inferred,
                                             const std::vector<WalkedFile>& files,
                                             std::vector<std::string>& errors) {
  WrapperTable t;
  if (overlay && !overlay->config.wrapper.empty()) {
    std::vector<uint32_t> dropped;
    for (const auto& w : overlay->warnings)
      if (auto line = wrapper_stanza_line(w)) dropped.push_back(*line);
    const auto& stanzas = overlay->config.wrapper;
    for (size_t i = 0; i < stanzas.size(); ++i) {
      auto header = overlay_wrapper_header(stanzas[i].value, i, overlay->line_of(stanzas[i].range.start), dropped);
      if (!header) continue;
      t.wrappers.push_back({*header, header->kind});
    }
    t.declared.stanzas = t.wrappers.size();
    // Set even when each stanza was dropped, so the table and its zero counts are still returned.
    t.overlay = true;
  }
  t.inference.wrappers = inferred.wrappers.size();
  // These totals are taken before shadowing: of three inferred wrappers with one shadowed,
  // inference.wrappers is 3 and inferred.stanzas 2.
  for (const auto& w : inferred.wrappers) (w.level == 1 ? t.inference.direct : t.inference.forwarding)++;
  t.inference.skipped_ambiguous = inferred.skipped_ambiguous;
  t.inference.skipped_unparsed = inferred.skipped_unparsed;
  // Fixed before the loop appends to the same vector, so an inferred wrapper is compared with
  // overlay ones only, never with another inferred one.
  size_t declared = t.wrappers.size();
  for (auto& w : inferred.wrappers) {
    bool shadowed = std::any_of(t.wrappers.begin(), t.wrappers.begin() + static_cast<ptrdiff_t>(declared),
                                [&](const CompiledWrapper& d) { return decl_of(d).call == w.decl.call; });
    if (shadowed) {
      ++t.inference.shadowed_by_overlay;
      continue;
    }
    // The kind has to be read before w is moved into the table.
    WrapperKind kind = wrapper_kind(w.decl.kind).value_or(WrapperKind::data_entity);
    t.wrappers.push_back({std::move(w), kind});
    ++t.inferred.stanzas;
  }
  if (!t.overlay && t.inference.wrappers + t.inference.skipped_ambiguous + t.inference.skipped_unparsed == 0)
    return std::nullopt;
  match_wrapper_calls(t, files, errors);
  return t;
}

void match_wrapper_calls(WrapperTable& t, const std::vector<WalkedFile>& files, std::vector<std::string>& errors) {
  if (t.wrappers.empty()) return;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const WalkedFile& f = files[fi];
    auto lang = parsers::code::language_for_path(f.path);
    if (!lang || skipped_language(*lang)) continue;
    std::vector<size_t> applicable;
    bool named = false;
    for (size_t i = 0; i < t.wrappers.size(); ++i) {
      const auto& d = decl_of(t.wrappers[i]);
      if (!applies(d, *lang)) continue;
      applicable.push_back(i);
      // One applicable wrapper named in the text is enough to scan for them all; this cheap search
      // spares the other files the full scan.
      named = named || (!d.call.empty() && f.content.find(d.call) != std::string::npos);
    }
    if (!named) continue;
    auto matched = parallel::par_item([&] {
      std::vector<WrapperSite> sites;
      for (size_t i : applicable)
        for (auto& s : wrapper_sites(f.content, t.wrappers[i], i)) sites.push_back(std::move(s));
      // Sites were gathered wrapper by wrapper; this puts them in text order, with the lower
      // wrapper index, hence the overlay's, first at the same offset.
      std::stable_sort(sites.begin(), sites.end(), [](const WrapperSite& a, const WrapperSite& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.wrapper < b.wrapper;
      });
      return sites;
    });
    if (matched.panicked()) {
      // A failed file adds an error but no sites or counts, since counting starts only after the
      // guard.
      errors.push_back(fmt::format("{}: PANIC (overlay wrappers)", f.path));
      continue;
    }
    auto& sites = *matched.value;
    for (const auto& s : sites) {
      WrapperCounters& c = block_of(t, s.wrapper);
      ++c.sites;
      if (std::holds_alternative<SiteComment>(s.outcome)) ++c.skipped_comment;
      if (std::holds_alternative<SiteNonliteral>(s.outcome)) ++c.skipped_nonliteral;
      if (std::holds_alternative<SiteInvalid>(s.outcome)) ++c.skipped_invalid;
    }
    // fi is an index into the files passed in, so readers of the table need that same vector.
    if (!sites.empty()) t.files.push_back({std::move(sites), std::string(*lang), fi});
  }
}

}  // namespace vesk::engine::build::grafts
