// Odd and random inputs through every text scanner of the library: no crash, no read past
// the end (run under the sanitizers), and the invariants each scanner promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vesk/code_domain/code_domain.hpp"

namespace vesk::code_domain {
namespace robustness_test {

// A small generator whose whole state is one counter: each call advances it, with unsigned
// wraparound, and returns a mixed copy. Two instances with the same seed yield the same sequence,
// so one instance has to be passed by reference to keep moving forward.
struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Short strings over the characters the scanners react to.
std::string random_text(SplitMix64& rng) {
  // Whole tokens such as "://" or "ghp_" sit beside single characters, because random single
  // characters would rarely spell them. "\xFF" is never valid UTF-8, so scanners also meet
  // malformed text.
  static constexpr std::string_view kAlphabet[] = {
      "a", "Z", "0", "_", "-", ".", "/", "\\", ":", "=", "@", "?", "#", "*", "[", "]", "!",
      "\"", "'", "`", " ", "\t", "\n", "\r", "{", "}", "$", "%", "|", "\xC3\xA9", "\xFF",
      "://", "**", "-----BEGIN ", "PRIVATE KEY", "-----", "-----END ", "password", "Bearer ",
      "basic ", "eyJ", "ghp_", "endpoint:", " @", "${", "<unresolved>", "HttpMethod.", "app:",
      "module ", "[package]", "name", "<project>", "<artifactId>", "<!--"};
  std::string s;
  // Between 0 and 23 pieces, so the empty string is among the inputs.
  size_t n = rng.next() % 24;
  for (size_t i = 0; i < n; ++i) s += kAlphabet[rng.next() % std::size(kAlphabet)];
  return s;
}

TEST(Robustness, RandomTextsThroughEveryScanner) {
  // The fixed seed makes a failing iteration repeat on the next run. Adding or removing a draw
  // inside the loop changes every later input.
  SplitMix64 rng{20261216};
  for (int iter = 0; iter < 3000; ++iter) {
    std::string a = random_text(rng), b = random_text(rng);
    SCOPED_TRACE(a);
    Redacted r = redact(a);
    // A count of zero promises that the text came back untouched.
    if (r.count == 0) {
      EXPECT_EQ(r.text, a);
    }
    // size() counts bytes, so the bound is 480: four bytes for each of 120 characters.
    EXPECT_LE(summary_line(a).size(), 120u * 4);
    (void)normalize_remote_url(a);
    (void)remote_url_from_config(a);
    (void)split_url(a);
    (void)parse_url(a);
    (void)strip_scheme_host(a);
    (void)split_host_suffix(a);
    (void)ident_before(a, rng.next() % (a.size() + 2));
    (void)http_method_from_enum(a);
    (void)normalize_route_path(a);
    (void)compose_route(a, b);
    (void)link_channel(a, b);
    for (std::string_view f : {"package.json", "go.mod", "Cargo.toml", "setup.cfg", "pom.xml",
                               "pubspec.yaml", "mix.exs", "App.csproj"})
      if (auto l = manifest_label(f, a)) {
        // A manifest may yield no label, but one that is returned must pass the library's own
        // validity check.
        EXPECT_TRUE(valid_label(*l));
      }
    IgnoreMatcher m;
    // The verdict is asked for only when the line was accepted as a rule; an empty result counts
    // as not accepted. The parity of iter alternates the last argument.
    if (add_ignore_line(m, a).value_or(false)) (void)ignore_verdict(m, b, (iter & 1) != 0);
    (void)glob_match(a, b);
    // The alphabet contains '|', so a and b may hold bars of their own. Exactly four in the key
    // means that none of those may add to the separators.
    std::string key = cell_entry_key({a, b, 1, graph::NodeKind::CLASS});
    EXPECT_EQ(std::count(key.begin(), key.end(), '|'), 4);
  }
}

}  // namespace
}  // namespace vesk::code_domain
