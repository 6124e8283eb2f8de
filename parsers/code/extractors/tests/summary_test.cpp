/*
 * Checks the log lines that sum up an extraction run, and the step tables behind it. Counters go
 * in as plain numbers and the exact text is compared, so a change in wording or field order fails
 * here.
 */
#include <gtest/gtest.h>

#include "vesk/parsers/code/extractors/extractor.hpp"

namespace vesk::parsers::code::extractors {
namespace summary_test {

// Bound is direct plus refs, 2 + 1 = 3; the four inline callbacks are shown but not added. Without
// consumers there is no line, even if other counts are set.
TEST(QueueCallbacksLine, BoundCountsDirectAndRefsOnly) {
  EXPECT_EQ(queue_callbacks_line({0, 2, 1, 4, 0}, "a.ts"), std::nullopt);
  EXPECT_EQ(queue_callbacks_line({5, 2, 1, 4, 1}, "a.ts"),
            "[queue-callbacks] consumers=5 bound=3 (direct=2 refs=1 inline=4) unbound=1 path=a.ts");
}

struct SummaryCase {
  const char* name;
  ExtractionCounters counters;
  uint64_t page_qnamed;
  DocumentNavLinks docs;
  std::vector<std::string> want;
};

const SummaryCase kCases[] = {
    {"nothing counted", {}, 0, {}, {}},
    {"page qnames alone print the nav-routes line",
     {},
     2,
     {},
     {"[extract] nav-routes marked: 0 (page-qnamed 2) (bound=0 redirects=0 children=0 "
      "rejected=0 catchall=0)"}},
    {"skipped client calls",
     [] {
       ExtractionCounters c{};
       c[ts_client_calls_skipped] = 3;
       return c;
     }(),
     0,
     {},
     {"[extract] ts-routes client-calls skipped: 3"}},
    {"links add document counts; template is the documents' own",
     [] {
       // Router, origin and skipped counts are summed with the documents' own: 1 + 1 = 2, 2 + 1 =
       // 3 and 1 + 2 = 3. The href 4 and template 5 come from the documents alone.
       ExtractionCounters c{};
       c[nav_links_router] = 1;
       c[nav_links_origin] = 2;
       c[nav_links_dynamic_skipped] = 1;
       return c;
     }(),
     0,
     {1, 4, 1, 5, 2},
     {"[nav-links] router=2 href=4 origin=3 template=5 dynamic_skipped=3"}},
};

TEST(ExtractionSummaryLines, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extraction_summary_lines(c.counters, c.page_qnamed, c.docs), c.want);
  }
}

TEST(StepTable, WebStepsOnlyForFrontEndLanguages) {
  EXPECT_EQ(file_steps().size(), 17u);
  EXPECT_EQ(web_steps().front().name, "ts routes");
  EXPECT_TRUE(is_web_language("vue"));
  EXPECT_FALSE(is_web_language("python"));
  StepInput in{"", "a.py", "python", 1, 1};
  // Each step must cope with empty text and return no nodes, whatever language it is meant for.
  for (const auto& s : file_steps()) EXPECT_TRUE(s.run(in).nodes.empty()) << s.name;
}

}  // namespace
}  // namespace vesk::parsers::code::extractors
