// The byte form of navigation facts: what the Go parser records round-trips, and broken
// bytes (truncated anywhere, unknown variants, inflated counts) give the exact error.
#include <gtest/gtest.h>

#include "cache/nav_fact_codec.hpp"
#include "vesk/parsers/code/go/parse_file.hpp"

namespace vesk::engine::cache {
namespace {

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<graph::NavFact> go_facts() {
  auto r = parsers::code::go::parse_file(
      "package main\ntype H = func(int) error\nfunc main() {\n e := echo.New()\n"
      " routes.Register(e.Group(\"/v1\"))\n}\ntype S struct{ api *echo.Group }\n"
      "func (s *S) Set(r *echo.Group) { s.api = r.Group(\"/a\") }\n",
      "main.go", "main", {}, 1);
  EXPECT_TRUE(r.has_value());
  std::vector<graph::NavFact> all;
  std::vector<std::pair<graph::NodeId, std::vector<graph::NavFact>>> sorted(r->nav.facts.begin(),
                                                                             r->nav.facts.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, facts] : sorted) all.insert(all.end(), facts.begin(), facts.end());
  return all;
}

TEST(NavFactCodec, GoFactsRoundTrip) {
  std::vector<graph::NavFact> facts = go_facts();
  ASSERT_EQ(facts.size(), 3u);  // TypeAlias, MountArg, FieldMount
  facts.push_back(graph::FactMountArg{7, "f", 2, graph::MountField{"pkg::S", "api", "/x"}});
  facts.push_back(graph::FactAbstract{});
  facts.push_back(graph::FactClientHost{"c", "h:1", 4294967295u});
  std::string out;
  encode_nav_facts(facts, out);
  std::span<const uint8_t> in = bytes(out);
  auto back = decode_nav_facts(in);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, facts);
  EXPECT_TRUE(in.empty());
}

TEST(NavFactCodec, BrokenBytes) {
  std::string out;
  encode_nav_facts(go_facts(), out);
  for (size_t n = 0; n < out.size(); ++n) {
    SCOPED_TRACE(n);
    std::string cut = out.substr(0, n);
    std::span<const uint8_t> in = bytes(cut);
    auto r = decode_nav_facts(in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "parse cache: truncated record");
  }
  std::string bad = std::string("\x01\x00\x00\x00", 4) + "\x0c";
  std::span<const uint8_t> in = bytes(bad);
  EXPECT_EQ(decode_nav_facts(in).error().message, "parse cache: unknown fact variant 12");
  std::string mount = std::string("\x03", 1) + std::string(4, '\0') + std::string(4, '\0') +
                      std::string(4, '\0') + "\x07";
  in = bytes(mount);
  EXPECT_EQ(decode_nav_fact(in).error().message, "parse cache: unknown mount variant 7");
  std::string inflated("\xff\xff\xff\x7f\x09", 5);
  in = bytes(inflated);
  EXPECT_EQ(decode_nav_facts(in).error().message, "parse cache: truncated record");
}

}  // namespace
}  // namespace vesk::engine::cache
