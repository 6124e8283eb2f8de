/*
 * Derives the 64-bit ids of repositories and nodes with XXH64 at seed 0, and recognises JSON
 * payloads that describe a span of code. A repository id is the hash of its identity key; a node
 * id hashes its repository's id together with a domain, a kind and a qualified name. Nothing here
 * keeps state, so equal inputs give equal ids from run to run.
 */
#include "vesk/graph/ids.hpp"

// The state struct is only complete under this macro; the streaming API needs it on the stack.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cctype>

#include <nlohmann/json.hpp>

namespace vesk::graph {

// Field order, widths and separators are all part of the id: a change to any of them renumbers the
// nodes.
NodeId node_id(std::string_view domain, RepoId repo, NodeKind node_kind, std::string_view qname) {
  const uint32_t kind = id(node_kind);
  XXH64_state_t st;
  XXH64_reset(&st, 0);
  // 0xFF occurs in no valid UTF-8 text, so the end of a UTF-8 domain cannot be mistaken for what
  // follows.
  const unsigned char sep = 0xFF;
  unsigned char repo_le[8];
  // Low byte first whatever the host's byte order: 0x0102 is hashed as 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) repo_le[i] = static_cast<unsigned char>(repo >> (8 * i));
  unsigned char kind_le[4];
  for (int i = 0; i < 4; ++i) kind_le[i] = static_cast<unsigned char>(kind >> (8 * i));
  XXH64_update(&st, domain.data(), domain.size());
  XXH64_update(&st, &sep, 1);
  XXH64_update(&st, repo_le, 8);
  XXH64_update(&st, &sep, 1);
  XXH64_update(&st, kind_le, 4);
  XXH64_update(&st, &sep, 1);
  XXH64_update(&st, qname.data(), qname.size());
  return XXH64_digest(&st);
}

uint64_t xxh64(std::string_view bytes) { return XXH64(bytes.data(), bytes.size(), 0); }
RepoId repo_id(std::string_view identity_key) { return xxh64(identity_key); }

bool is_code_span(const CellPayload& payload) {
  constexpr std::string_view kPrefix = "{\"code_span\":";
  if (payload.kind != PayloadKind::Json) return false;
  std::string_view t = payload.data.view();
  // The prefix test spares other JSON a full parse, and so requires code_span as the first key,
  // with no spaces.
  if (t.size() <= 12 || !t.starts_with(kPrefix)) return false;
  auto doc = nlohmann::json::parse(t, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return false;
  auto it = doc.find("code_span");
  if (it == doc.end() || !it->is_object()) return false;
  const auto& s = *it;
  auto file = s.find("file"), start = s.find("start"), end = s.find("end"), h = s.find("xxh64");
  if (file == s.end() || !file->is_string()) return false;
  if (start == s.end() || !start->is_number_unsigned()) return false;
  if (end == s.end() || !end->is_number_unsigned()) return false;
  // An empty span, with start equal to end, passes.
  if (end->get<uint64_t>() < start->get<uint64_t>()) return false;
  if (h == s.end() || !h->is_string()) return false;
  const auto& hex = h->get_ref<const std::string&>();
  if (hex.size() != 16) return false;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace vesk::graph
