// The byte form of the navigation facts a parse record carries (router mounts, mount
// arguments, field mounts, type aliases and the other NavFact variants), as the parse
// cache stores them: a variant index byte, then the fields in declaration order; texts and
// unsigned numbers as u32 little-endian (texts length-prefixed). Decoding is bounds-checked
// and never trusts a length it has not checked against the bytes left.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/result.hpp"

namespace vesk::engine::cache {

void encode_mount(const graph::Mount& m, std::string& out);
void encode_nav_fact(const graph::NavFact& f, std::string& out);
// A count, then each fact.
void encode_nav_facts(const std::vector<graph::NavFact>& facts, std::string& out);

// Reads from the front of `in`, advancing it. Errors: "parse cache: truncated record",
// "parse cache: unknown mount variant {}", "parse cache: unknown fact variant {}".
Result<graph::Mount> decode_mount(std::span<const uint8_t>& in);
Result<graph::NavFact> decode_nav_fact(std::span<const uint8_t>& in);
Result<std::vector<graph::NavFact>> decode_nav_facts(std::span<const uint8_t>& in);

}  // namespace vesk::engine::cache
