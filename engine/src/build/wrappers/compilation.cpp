// The repository's wrapper table: the overlay's [[wrapper]] stanzas first (numbered as the
// author wrote them, dropped stanzas included), then the inferred wrappers no stanza shadows.
#include <algorithm>

#include "build/wrappers/wrappers.hpp"

namespace vesk::engine::build::grafts {

const overlay::WrapperDecl& decl_of(const CompiledWrapper& w) {
  if (const auto* h = std::get_if<WrapperHeader>(&w.source)) return *h->stanza;
  return std::get<InferredWrapper>(w.source).decl;
}

bool is_declared(const CompiledWrapper& w) { return std::holds_alternative<WrapperHeader>(w.source); }

WrapperCounters& block_of(WrapperTable& t, size_t wrapper) {
  return is_declared(t.wrappers[wrapper]) ? t.declared : t.inferred;
}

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
    t.overlay = true;
  }
  t.inference.wrappers = inferred.wrappers.size();
  for (const auto& w : inferred.wrappers) (w.level == 1 ? t.inference.direct : t.inference.forwarding)++;
  t.inference.skipped_ambiguous = inferred.skipped_ambiguous;
  t.inference.skipped_unparsed = inferred.skipped_unparsed;
  size_t declared = t.wrappers.size();
  for (auto& w : inferred.wrappers) {
    bool shadowed = std::any_of(t.wrappers.begin(), t.wrappers.begin() + static_cast<ptrdiff_t>(declared),
                                [&](const CompiledWrapper& d) { return decl_of(d).call == w.decl.call; });
    if (shadowed) {
      ++t.inference.shadowed_by_overlay;
      continue;
    }
    WrapperKind kind = wrapper_kind(w.decl.kind).value_or(WrapperKind::data_entity);
    t.wrappers.push_back({std::move(w), kind});
    ++t.inferred.stanzas;
  }
  if (!t.overlay && t.inference.wrappers + t.inference.skipped_ambiguous + t.inference.skipped_unparsed == 0)
    return std::nullopt;
  match_wrapper_calls(t, files, errors);
  return t;
}

}  // namespace vesk::engine::build::grafts
