// Node identity keys, the identity index and the entry-key reader.
#include "vesk/graph/build/identity.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "vesk/graph/ids.hpp"

namespace vesk::graph {
namespace {

// Builds keys that identify a graph node by file base name, member path, kind and a fingerprint of
// its code, and reads such keys back from text. A key starts from the chain of parents up to the
// module; the file comes from the node's position cell, or else the module's. One entry point
// makes the key of a single node, another indexes all repositories by key, by content and by
// qualified name. A fingerprint of 0 means there is none, and such nodes stay out of the content
// index.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Four hex digits cannot exceed 0xFFFF, so three bytes are the longest form needed: 0x20AC
    // becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The "file" string of one POSITION payload: nullopt when unreadable.
std::optional<std::string> read_file_member(std::string_view t) {
  size_t at = t.find("\"file\"");
  if (at == std::string_view::npos) return std::nullopt;
  // Skips the six characters of the quoted member name, quotes included.
  size_t i = at + 6;
  while (i < t.size() && is_json_space(t[i])) ++i;
  if (i >= t.size() || t[i] != ':') return std::nullopt;
  ++i;
  while (i < t.size() && is_json_space(t[i])) ++i;
  if (i >= t.size() || t[i] != '"') return std::nullopt;
  ++i;
  std::string out;
  while (i < t.size()) {
    char c = t[i++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the payload counts as
    // unreadable.
    if (i >= t.size()) return std::nullopt;
    char e = t[i++];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (i + 4 > t.size()) return std::nullopt;
        uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
          int h = hex_value(t[i + k]);
          if (h < 0) return std::nullopt;
          cp = cp * 16 + static_cast<uint32_t>(h);
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;  // lone surrogate
        i += 4;
        append_utf8(out, cp);
        break;
      }
      // Covers the escapes that stand for themselves: quote, backslash and slash.
      default:
        out += e;
    }
  }
  return std::nullopt;  // no closing quote
}

// Unicode White_Space; the fingerprint must fold the same runs on every platform.
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes one UTF-8 scalar at `i`; an invalid byte counts as one character of its own.
uint32_t next_scalar(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // Length 0 marks a stray continuation byte or an impossible lead byte. A sequence cut off by the
  // end of the text is treated the same way, which keeps the loop below within bounds.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) {
      // Steps over the lead byte only, so the byte that broke the sequence is decoded afresh as a
      // possible start.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

// Undoes the escaping that keeps '|' free as the field separator: "a%7Cb" gives "a|b". Any other
// use of '%' fails, including lower-case "%7c" and a cut-off "%2", and `out` then holds a partial
// result.
bool unescape_field(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    std::string_view esc = in.substr(i, 3);
    if (esc == "%25") {
      out += '%';
    } else if (esc == "%7C") {
      out += '|';
    } else {
      return false;
    }
    i += 2;
  }
  return true;
}

// `nodes` must hold the node and its module for their cells to be seen. Without the node itself,
// the file can still come from the module and the fingerprint is 0; without a file from either
// there is no key.
std::optional<NodeIdentityKey> key_in_repo(const RepoGraph& r, NodeId id,
                                           const std::unordered_map<NodeId, const Node*>& nodes) {
  auto chain = member_chain(r, id);
  if (!chain) return std::nullopt;
  auto self = nodes.find(id);
  std::optional<std::string> file;
  if (self != nodes.end()) file = position_file(self->second->cells);
  if (!file) {
    auto mod = nodes.find(chain->module);
    if (mod != nodes.end()) file = position_file(mod->second->cells);
  }
  if (!file) return std::nullopt;
  NodeIdentityKey key;
  key.file = std::string(file_base_name(*file));
  key.path = std::move(chain->path);
  key.fingerprint = self != nodes.end() ? code_fingerprint(self->second->cells) : 0;
  key.kind = chain->kind;
  return key;
}

}  // namespace

// The first readable position cell decides. If its file is empty the search ends there, while
// unreadable cells are passed over.
std::optional<std::string> position_file(std::span<const Cell> cells) {
  for (const Cell& c : cells) {
    if (c.kind != CellType::POSITION || c.payload.kind == PayloadKind::Bytes) continue;
    auto v = read_file_member(c.payload.data);
    if (!v) continue;
    if (v->empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// Drops at most one trailing separator and accepts both kinds, so "a/b/" gives "b". The result is
// a view into `path` and lives no longer than its text.
std::string_view file_base_name(std::string_view path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

uint64_t code_fingerprint(std::span<const Cell> cells) {
  const Cell* code = find_cell(cells, CellType::CODE);
  if (!code || code->payload.kind == PayloadKind::Bytes || is_code_span(code->payload)) return 0;
  const std::string_view text = code->payload.data;
  std::string norm;
  norm.reserve(text.size());
  size_t scalars = 0;
  bool pending_space = false;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    uint32_t cp = next_scalar(text, i);
    if (is_unicode_space(cp)) {
      // Leading whitespace leaves nothing pending, and a trailing run is never written because no
      // character follows it: "  a \n b " becomes "a b", three scalars.
      pending_space = !norm.empty();
      continue;
    }
    if (pending_space) {
      norm += ' ';
      ++scalars;
      pending_space = false;
    }
    // Copies the source bytes instead of the decoded value, so different invalid bytes still hash
    // differently.
    norm.append(text.substr(start, i - start));
    ++scalars;
  }
  // Counts characters after folding, not bytes; shorter code gets no fingerprint.
  if (scalars < 40) return 0;
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : norm) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // 0 is reserved for "no fingerprint", so a real hash of 0 is moved to 1.
  return h == 0 ? 1 : h;
}

// The pointers refer into `nodes`, which must outlive the map and not reallocate. For a duplicate
// id the first node wins.
std::unordered_map<NodeId, const Node*> nodes_by_id(const std::vector<Node>& nodes) {
  std::unordered_map<NodeId, const Node*> out;
  out.reserve(nodes.size());
  for (const Node& n : nodes) out.try_emplace(n.id, &n);
  return out;
}

// Climbs parents until a module, collecting names innermost first, then joins them in reverse: Run
// inside Job gives "Job::Run". A module yields an empty path, and a missing kind, name or parent
// on the way yields nothing.
std::optional<MemberChain> member_chain(const RepoGraph& r, NodeId id) {
  const CodeNav& nav = r.nav;
  std::vector<const std::string*> names;
  NodeId cur = id;
  std::optional<NodeKind> own_kind;
  while (true) {
    auto k = nav.kinds.find(cur);
    if (k == nav.kinds.end()) return std::nullopt;
    if (!own_kind) own_kind = k->second;
    if (k->second == vesk::graph::NodeKind::MODULE) break;
    auto n = nav.names.find(cur);
    if (n == nav.names.end()) return std::nullopt;
    names.push_back(&n->second);
    if (names.size() > nav.parents.size() + 1) return std::nullopt;  // only a cycle gets here
    auto p = nav.parents.find(cur);
    if (p == nav.parents.end()) return std::nullopt;
    cur = p->second;
  }
  MemberChain out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.path.empty()) out.path += "::";
    out.path += **it;
  }
  out.module = cur;
  out.kind = *own_kind;
  return out;
}

// The first repository that knows the id's kind decides; if no key can be made there, later ones
// are not tried.
std::optional<NodeIdentityKey> node_identity_key(const Graph& g, NodeId id) {
  for (const RepoGraph& r : g.repos) {
    if (!r.nav.kinds.contains(id)) continue;
    // Only the node and its module are looked up: a scan beats building a map.
    std::unordered_map<NodeId, const Node*> nodes;
    auto chain = member_chain(r, id);
    if (!chain) return std::nullopt;
    for (const Node& n : r.nodes)
      if (n.id == id || n.id == chain->module) nodes.try_emplace(n.id, &n);
    return key_in_repo(r, id, nodes);
  }
  return std::nullopt;
}

IdentityIndex identity_keys(const Graph& g) {
  IdentityIndex ix;
  std::unordered_set<NodeId> seen;
  for (const RepoGraph& r : g.repos) {
    auto nodes = nodes_by_id(r.nodes);
    for (const Node& n : r.nodes) {
      // Ids are claimed across all repositories, so a repeated id is indexed only at its first
      // node.
      if (!seen.insert(n.id).second) continue;
      auto k = r.nav.kinds.find(n.id);
      auto q = r.nav.qnames.find(n.id);
      // Recorded before the key is attempted, so a node without a file can still be found by
      // qualified name.
      if (k != r.nav.kinds.end() && q != r.nav.qnames.end())
        ix.by_qname[q->second].emplace_back(k->second, n.id);
      if (k == r.nav.kinds.end()) continue;
      auto key = key_in_repo(r, n.id, nodes);
      if (!key) continue;
      if (key->fingerprint != 0) ix.by_content[{key->kind, key->fingerprint}].push_back(n.id);
      // Moves the strings out of the key, so this must stay its last use.
      ix.by_key[{std::move(key->file), std::move(key->path), key->kind}].push_back(n.id);
    }
  }
  // Sorting makes the lists independent of the order in which nodes were visited.
  for (auto& [k, ids] : ix.by_key) std::sort(ids.begin(), ids.end());
  for (auto& [k, ids] : ix.by_content) std::sort(ids.begin(), ids.end());
  for (auto& [k, pairs] : ix.by_qname)
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
      // Orders by id first, although the pair stores the kind first.
      return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
  return ix;
}

// Expects exactly five fields, "v1|kind|file|fingerprint|path", with file and path escaped.
std::optional<NodeIdentityKey> parse_entry_key(std::string_view text) {
  std::string_view f[5];
  size_t n = 0;
  while (true) {
    size_t bar = text.find('|');
    // Checked before the write, so a sixth field is rejected instead of running past the array.
    if (n == 5) return std::nullopt;
    f[n++] = text.substr(0, bar);
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  if (n != 5 || f[0] != "v1") return std::nullopt;

  std::string_view kind = f[1];
  // std::from_chars takes no plus sign, so one is removed here; the digit check then refuses a
  // second.
  if (!kind.empty() && kind.front() == '+') kind.remove_prefix(1);
  if (kind.empty() ||
      !std::all_of(kind.begin(), kind.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  NodeIdentityKey key;
  uint32_t kind_id = 0;
  auto kr = std::from_chars(kind.data(), kind.data() + kind.size(), kind_id);
  // Digits alone do not guarantee a fit: 4294967296 overflows 32 bits and is rejected here.
  if (kr.ec != std::errc() || kr.ptr != kind.data() + kind.size()) return std::nullopt;
  key.kind = as_node_kind(kind_id);

  // Sixteen hex digits fill 64 bits exactly, so the accumulation below cannot overflow.
  if (f[3].size() != 16) return std::nullopt;
  for (char c : f[3]) {
    int h = hex_value(c);
    if (h < 0) return std::nullopt;
    key.fingerprint = key.fingerprint * 16 + static_cast<uint64_t>(h);
  }
  if (!unescape_field(f[2], key.file) || !unescape_field(f[4], key.path)) return std::nullopt;
  return key;
}

}  // namespace vesk::graph
