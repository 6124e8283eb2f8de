// Byte form of Mount and NavFact records: variant index byte, then fields in order.
#include "cache/nav_fact_codec.hpp"

#include <fmt/format.h>

namespace vesk::engine::cache {
namespace {

// Shifting out the low byte first gives the same bytes on every host: 258 becomes 02 01 00 00.
// Reader::u32 is the inverse, so the two must change together.
void put_u32(uint32_t v, std::string& out) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The length counts bytes and has to fit in 32 bits. An empty text is just four zero bytes.
void put_str(const std::string& s, std::string& out) {
  put_u32(static_cast<uint32_t>(s.size()), out);
  out += s;
}

// A sticky-error reader over the caller's span.
struct Reader {
  // A reference, so each read advances the caller's span and a nested decoder continues where this
  // reader stopped.
  std::span<const uint8_t>& in;
  // Once false, every later read returns zero or an empty text and consumes nothing. Decoders can
  // therefore read several fields in a row and test once at the end.
  bool ok = true;

  uint32_t u32() {
    if (!ok || in.size() < 4) return ok = false, 0;
    uint32_t v = 0;
    // The cast comes before the shift because a byte would otherwise promote to signed int, and
    // 0x80 shifted by 24 would reach its sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[static_cast<size_t>(i)]) << (8 * i);
    in = in.subspan(4);
    return v;
  }
  uint8_t u8() {
    if (!ok || in.empty()) return ok = false, 0;
    uint8_t v = in[0];
    in = in.subspan(1);
    return v;
  }
  std::string str() {
    uint32_t n = u32();
    // `ok` is tested too because a failed length read returns 0, which would pass for an empty
    // text. Comparing before construction keeps a corrupt length from causing a huge allocation.
    if (!ok || in.size() < n) return ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(in.data()), n);
    in = in.subspan(n);
    return s;
  }
};

std::unexpected<Error> truncated() { return fail("parse cache: truncated record"); }

}  // namespace

// A MountPrefix with prefix "/v1" becomes 00, then 03 00 00 00, then 2F 76 31. The leading byte is
// the alternative's position in the variant, so reordering the alternatives breaks the case
// numbers in decode_mount.
void encode_mount(const graph::Mount& m, std::string& out) {
  out.push_back(static_cast<char>(m.index()));
  if (const auto* a = std::get_if<graph::MountPrefix>(&m)) {
    put_str(a->prefix, out);
  } else if (const auto* b = std::get_if<graph::MountParam>(&m)) {
    put_str(b->fn_qname, out);
    put_u32(b->index, out);
    put_str(b->suffix, out);
  } else if (const auto* c = std::get_if<graph::MountField>(&m)) {
    put_str(c->owner, out);
    put_str(c->field, out);
    put_str(c->suffix, out);
  }
}

Result<graph::Mount> decode_mount(std::span<const uint8_t>& in) {
  Reader r{in};
  uint8_t v = r.u8();
  // Tested before the switch, since a failed read returns 0 and would select the MountPrefix case.
  if (!r.ok) return truncated();
  graph::Mount m;
  switch (v) {
    case 0: m = graph::MountPrefix{r.str()}; break;
    case 1: {
      std::string fn = r.str();
      uint32_t index = r.u32();
      // Braced initialisers are evaluated left to right, so the suffix is read last, in the order
      // encode_mount wrote it.
      m = graph::MountParam{std::move(fn), index, r.str()};
      break;
    }
    case 2: {
      std::string owner = r.str();
      std::string field = r.str();
      m = graph::MountField{std::move(owner), std::move(field), r.str()};
      break;
    }
    default: return fail(fmt::format("parse cache: unknown mount variant {}", v));
  }
  if (!r.ok) return truncated();
  return m;
}

// A FactInternalFn named "ab" takes seven bytes: 05, then 02 00 00 00, then 61 62.
void encode_nav_fact(const graph::NavFact& f, std::string& out) {
  out.push_back(static_cast<char>(f.index()));
  // A type without a branch below still compiles but writes only its index byte. A new alternative
  // with fields needs a branch here and a matching case in decode_nav_fact.
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, graph::FactDeclaresFn>) {
          put_str(x.ns, out), put_str(x.name, out);
        } else if constexpr (std::is_same_v<T, graph::FactUsingNamespace>) {
          put_str(x.within, out), put_str(x.ns, out);
        } else if constexpr (std::is_same_v<T, graph::FactUsingName>) {
          put_str(x.within, out), put_str(x.ns, out), put_str(x.name, out);
        } else if constexpr (std::is_same_v<T, graph::FactMountArg>) {
          put_u32(x.line, out), put_str(x.callee, out), put_u32(x.arg, out);
          // The mount brings its own variant byte, so it needs no length in front.
          encode_mount(x.mount, out);
        } else if constexpr (std::is_same_v<T, graph::FactFieldMount>) {
          put_str(x.owner, out), put_str(x.field, out);
          encode_mount(x.mount, out);
        } else if constexpr (std::is_same_v<T, graph::FactInternalFn>) {
          put_str(x.name, out);
        } else if constexpr (std::is_same_v<T, graph::FactClientHost>) {
          put_str(x.via, out), put_str(x.host, out), put_u32(x.line, out);
        } else if constexpr (std::is_same_v<T, graph::FactClientBase>) {
          put_str(x.via, out), put_str(x.expr, out), put_u32(x.line, out);
        } else if constexpr (std::is_same_v<T, graph::FactValueLiteral>) {
          put_str(x.name, out), put_str(x.value, out);
        } else if constexpr (std::is_same_v<T, graph::FactUrlPrefix>) {
          put_str(x.key, out);
        } else if constexpr (std::is_same_v<T, graph::FactTypeAlias>) {
          put_str(x.name, out), put_str(x.shape, out);
        }
        // FactAbstract carries no field.
      },
      f);
}

Result<graph::NavFact> decode_nav_fact(std::span<const uint8_t>& in) {
  Reader r{in};
  uint8_t v = r.u8();
  if (!r.ok) return truncated();
  graph::NavFact f;
  switch (v) {
    case 0: { auto ns = r.str(); f = graph::FactDeclaresFn{ns, r.str()}; break; }
    case 1: { auto w = r.str(); f = graph::FactUsingNamespace{w, r.str()}; break; }
    case 2: { auto w = r.str(); auto ns = r.str(); f = graph::FactUsingName{w, ns, r.str()}; break; }
    case 3: {
      uint32_t line = r.u32();
      std::string callee = r.str();
      uint32_t arg = r.u32();
      // decode_mount starts a fresh Reader whose `ok` is true, so a failure here must be caught
      // first or it would go on reading from the wrong position.
      if (!r.ok) return truncated();
      auto m = decode_mount(in);
      if (!m) return std::unexpected(m.error());
      f = graph::FactMountArg{line, std::move(callee), arg, std::move(*m)};
      break;
    }
    case 4: {
      std::string owner = r.str();
      std::string field = r.str();
      if (!r.ok) return truncated();
      auto m = decode_mount(in);
      if (!m) return std::unexpected(m.error());
      f = graph::FactFieldMount{std::move(owner), std::move(field), std::move(*m)};
      break;
    }
    case 5: f = graph::FactInternalFn{r.str()}; break;
    case 6: { auto via = r.str(); auto host = r.str(); f = graph::FactClientHost{via, host, r.u32()}; break; }
    case 7: { auto via = r.str(); auto e = r.str(); f = graph::FactClientBase{via, e, r.u32()}; break; }
    case 8: { auto n = r.str(); f = graph::FactValueLiteral{n, r.str()}; break; }
    case 9: f = graph::FactAbstract{}; break;
    case 10: f = graph::FactUrlPrefix{r.str()}; break;
    case 11: { auto n = r.str(); f = graph::FactTypeAlias{n, r.str()}; break; }
    default: return fail(fmt::format("parse cache: unknown fact variant {}", v));
  }
  if (!r.ok) return truncated();
  return f;
}

void encode_nav_facts(const std::vector<graph::NavFact>& facts, std::string& out) {
  put_u32(static_cast<uint32_t>(facts.size()), out);
  for (const auto& f : facts) encode_nav_fact(f, out);
}

Result<std::vector<graph::NavFact>> decode_nav_facts(std::span<const uint8_t>& in) {
  Reader r{in};
  uint32_t n = r.u32();
  // Every fact takes at least its variant byte: a count beyond the bytes left is corrupt.
  if (!r.ok || n > in.size()) return truncated();
  std::vector<graph::NavFact> out;
  // The check above caps this reservation at one element per byte left.
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto f = decode_nav_fact(in);
    // One bad fact discards the whole list, and `in` stays where decoding stopped.
    if (!f) return std::unexpected(f.error());
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace vesk::engine::cache
