// The candidate gate and the leave-one-out step of an overlay trial.
#include <gtest/gtest.h>

#include <map>

#include "vesk/engine/overlay/trial_steps.hpp"

namespace vesk::engine::overlay {
namespace trial_steps_test {

// A merged stanza as the loop might hold it: its key and what removing it yields.
struct FakeStanza {
  // Section, number and optional name. Without a name the key is shown as `edge#2`, with one as
  // `constants.X`.
  StanzaKey key;
  std::string without_text;  // "!..." means removal fails with the rest as text
  bool operator==(const FakeStanza&) const = default;
};

// Handed to leave_one_out_text, which gets at a stanza's key through it.
const StanzaKey& key_of(const FakeStanza& s) {
  return s.key;
}

// Builds each distinct text once, as the trial does.
struct FakeBuilds {
  // The index in this list is the build number. The base text holds 0 from the start, so a removal
  // that leads back to it costs no build.
  std::vector<std::string> texts{"base"};
  std::map<std::string, std::string> failing;
  std::expected<size_t, std::string> build(const std::string& text) {
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == text) return i;
    // A failing text isn't added to the list, so the list shows successful builds alone and the
    // same text fails again on a retry.
    if (auto it = failing.find(text); it != failing.end()) return std::unexpected(it->second);
    texts.push_back(text);
    return texts.size() - 1;
  }
};

std::expected<std::string, std::string> without(const FakeStanza& s) {
  // Strips the mark, so the error is the bare message.
  if (s.without_text.starts_with("!")) return std::unexpected(s.without_text.substr(1));
  return s.without_text;
}

TEST(TrialSteps, Gate) {
  const std::vector<std::string> two = {"candidate line 2: bad", "candidate line 5: worse"};
  EXPECT_EQ(candidate_gate_failure(true, two), "candidate line 2: bad; candidate line 5: worse");
  EXPECT_EQ(candidate_gate_failure(false, std::vector<std::string>{"candidate is not TOML"}),
            "candidate is not TOML");
  // An empty optional lets the candidate through; the cases above return their problems joined
  // with "; ".
  EXPECT_EQ(candidate_gate_failure(true, {}), std::nullopt);
}

TEST(TrialSteps, LeaveOneOutText) {
  const std::vector<FakeStanza> merged = {{{"wrapper", 1, {}}, "no-wrapper"},
                                          {{"constants", 1, "API"}, "no-api"},
                                          {{"constants", 1, "DUP"}, "never reached"}};
  std::span<const FakeStanza> view(merged);
  // OTHER isn't in the merge, yet the answer is API's text: section and number decide the match
  // and the name plays no part. The first match ends the search, so the DUP stanza isn't used.
  EXPECT_EQ(leave_one_out_text(view, {"constants", 1, "OTHER"}, key_of, without), "no-api");
  EXPECT_EQ(leave_one_out_text(view, {"edge", 2, {}}, key_of, without).error(),
            "stanza edge#2 is not in this merge");
  // No stanza has number 4, and the error names the key by its name since it has one.
  EXPECT_EQ(leave_one_out_text(view, {"constants", 4, "X"}, key_of, without).error(),
            "stanza constants.X is not in this merge");
  EXPECT_EQ(leave_one_out_text(std::span<const FakeStanza>{}, {"wrapper", 1, {}}, key_of, without)
                .error(),
            "stanza wrapper#1 is not in this merge");
}

TEST(TrialSteps, LeaveOneOutBuildsReuseAndStop) {
  FakeBuilds builds;
  // Captures by reference, so the test can inspect the recorded texts afterwards.
  auto build = [&](const std::string& t) { return builds.build(t); };
  const std::vector<FakeStanza> merged = {
      {{"wrapper", 1, {}}, "base"},  // same as the base text: reuses build 0
      {{"edge", 1, {}}, "t1"},
      {{"edge", 2, {}}, "t1"},  // same text as the previous stanza: one build
      {{"note", 1, {}}, "t2"}};
  auto ok = leave_one_out_builds(std::span<const FakeStanza>(merged), without, build);
  ASSERT_TRUE(ok.has_value());
  std::vector<size_t> positions;
  for (const auto& [stanza, pos] : *ok) positions.push_back(pos);
  // The base text reuses 0, t1 is built as 1 and used twice, and t2 becomes 2.
  EXPECT_EQ(positions, (std::vector<size_t>{0, 1, 1, 2}));
  EXPECT_EQ(builds.texts.size(), 3u);

  FakeBuilds second;
  auto build2 = [&](const std::string& t) { return second.build(t); };
  const std::vector<FakeStanza> failing = {{{"edge", 1, {}}, "e1"},
                                           {{"edge", 2, {}}, "!the merged text has no [[edge]] #2"},
                                           {{"edge", 3, {}}, "e3"}};
  auto bad = leave_one_out_builds(std::span<const FakeStanza>(failing), without, build2);
  EXPECT_EQ(bad.error(), "the merged text has no [[edge]] #2");
  // e1 was built before the second removal failed, so work done earlier stays recorded.
  EXPECT_EQ(second.texts, (std::vector<std::string>{"base", "e1"}));  // the third is never built

  FakeBuilds third;
  third.failing["e1"] = "build failed: boom";
  auto build3 = [&](const std::string& t) { return third.build(t); };
  // Stanza 2 can't be removed either, but the build error of stanza 1 comes back. Each stanza is
  // therefore removed and built before the next one is touched.
  EXPECT_EQ(leave_one_out_builds(std::span<const FakeStanza>(failing), without, build3).error(),
            "build failed: boom");
  // An empty merge is a success with no builds, not an error.
  EXPECT_TRUE(leave_one_out_builds(std::span<const FakeStanza>{}, without, build3)->empty());
}

}  // namespace
}  // namespace vesk::engine::overlay
