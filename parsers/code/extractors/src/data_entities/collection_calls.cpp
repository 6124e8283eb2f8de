// Collection accessor calls of document-store clients, by fixed needles.
#include <algorithm>
#include <array>

#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::data_entities {
namespace {


// Searched in this order; the last one takes a generic argument list first.
constexpr std::array<std::string_view, 5> kForms = {".collection(", ".Collection(", ".getCollection(",
                                                    ".GetCollection(", ".GetCollection<"};
constexpr size_t kGenericLimit = 256;

// Offset after the '(' that follows a generic list opened just before `from`, or none.
std::optional<size_t> after_generics(std::string_view text, size_t from) {
  int depth = 1;
  size_t end = std::min(text.size(), from + kGenericLimit);
  for (size_t i = from; i < end; ++i) {
    char c = text[i];
    if (c == '\n' || c == ',' || c == '-' || c == ';') return std::nullopt;
    if (c == '<') ++depth;
    if (c == '>' && --depth == 0) {
      size_t j = i + 1;
      while (j < text.size() && is_blank(text[j])) ++j;
      if (j < text.size() && text[j] == '(') return j + 1;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<CollectionCallSite> collection_call_sites(std::string_view text) {
  std::vector<CollectionCallSite> sites;
  for (size_t form = 0; form < kForms.size(); ++form) {
    std::string_view needle = kForms[form];
    for (size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + needle.size())) {
      if (p == 0) continue;
      char before = text[p - 1];
      if (!is_word(before) && before != ')' && before != ']') continue;
      if (form + 1 < kForms.size()) {
        sites.push_back({p, p + needle.size()});
      } else if (auto arg = after_generics(text, p + needle.size())) {
        sites.push_back({p, *arg});
      }
    }
  }
  return sites;
}

std::optional<std::pair<size_t, std::string_view>> ident_arg_at(std::string_view text,
                                                                const CollectionCallSite& site) {
  size_t i = site.argument;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i >= text.size()) return std::nullopt;
  char first = text[i];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return std::nullopt;
  size_t start = i;
  while (i < text.size() && is_word(text[i])) ++i;
  std::string_view ident = text.substr(start, i - start);
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i >= text.size() || (text[i] != ')' && text[i] != ',')) return std::nullopt;
  return std::pair{site.position, ident};
}

std::vector<std::pair<size_t, std::string_view>> collection_calls_with_ident_arg(std::string_view text) {
  std::vector<std::pair<size_t, std::string_view>> out;
  for (const auto& site : collection_call_sites(text))
    if (auto hit = ident_arg_at(text, site)) out.push_back(*hit);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace vesk::parsers::code::extractors::data_entities
