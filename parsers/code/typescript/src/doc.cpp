// Doc comments and ancestor chains from sibling lists the walks already hold, so no
// declaration costs a parent or sibling lookup in the runtime (each re-descends the tree).
#include "acc.hpp"
#include "ts_util.hpp"
#include "vesk/parsers/code/doc_comment.hpp"

namespace vesk::parsers::code::typescript {

namespace {

bool contains(std::string_view k, std::string_view part) {
  return k.find(part) != std::string_view::npos;
}

// Same sibling walk as the shared doc-comment reader: named siblings only, comments
// collected, attributes/decorators/annotations/modifiers passed over, anything else ends it.
std::optional<std::string> doc_before(const Ctx& c, const std::vector<TSNode>& kids, size_t i) {
  std::vector<std::string_view> texts;
  size_t seen = 0;
  for (size_t j = i; j > 0 && seen < kDocSiblingLimit; --j, ++seen) {
    TSNode sib = kids[j - 1];
    std::string_view k = kind_name(sib);
    if (contains(k, "comment")) {
      uint32_t b = ts_node_start_byte(sib), e = ts_node_end_byte(sib);
      if (b <= e && e <= c.src.size()) {
        std::string_view t = c.src.substr(b, e - b);
        if (c.src_valid_utf8 || is_valid_utf8(t)) texts.push_back(t);
      }
    } else if (!(contains(k, "attribute") || contains(k, "decorator") ||
                 contains(k, "annotation") || contains(k, "modifier"))) {
      break;
    }
  }
  if (texts.empty()) return std::nullopt;
  std::string joined;
  for (size_t k = texts.size(); k > 0; --k) {
    if (!joined.empty()) joined += '\n';
    joined += texts[k - 1];
  }
  auto lines = clean_doc_comment(joined);
  if (!lines) return std::nullopt;
  std::string out;
  for (const auto& l : *lines) {
    if (!out.empty()) out += ' ';
    out += l;
  }
  return cap_doc_text(out);
}

}  // namespace

std::vector<TSNode> named_kids(TSNode n) {
  std::vector<TSNode> out;
  each_named(n, [&](TSNode ch) { out.push_back(ch); });
  return out;
}

std::optional<std::string> doc_comment_at(const Ctx& c, const Site& site) {
  if (auto own = doc_before(c, *site.kids, site.index)) return own;
  TSNode node = site.node();
  if (ts_node_start_byte(site.parent) == ts_node_start_byte(node) || site.index == 0) {
    if (site.up) return doc_before(c, *site.up->kids, site.up->index);
  }
  return std::nullopt;
}

const Anc* ancestors_of(std::initializer_list<TSNode> lead, const Site* site,
                        std::vector<Anc>& buf) {
  buf.clear();
  for (TSNode n : lead) buf.push_back(Anc{n, nullptr});
  for (const Site* s = site; s; s = s->up) buf.push_back(Anc{s->parent, nullptr});
  for (size_t i = 0; i + 1 < buf.size(); ++i) buf[i].up = &buf[i + 1];
  return buf.empty() ? nullptr : &buf[0];
}

}  // namespace vesk::parsers::code::typescript
