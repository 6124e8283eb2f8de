// The script block of a Vue component runs through this parser with the component's own
// rows and columns (the registry blanks the text around the block).
#include <gtest/gtest.h>

#include "ts_dump.hpp"
#include "vesk/parsers/code/dispatch.hpp"

using namespace vesk;

TEST(VueEntry, ScriptBlockKeepsComponentRows) {
  const char* src =
      "<template>\n"
      "  <button @click=\"save\">Save</button>\n"
      "</template>\n"
      "<script lang=\"ts\">\n"
      "import { api } from './api';\n"
      "export function save() {\n"
      "  return api.post('/api/save');\n"
      "}\n"
      "</script>\n";
  auto r = parsers::code::dispatch_parse(src, "src/Save.vue", "vue", 3, {}, "src::Save");
  ASSERT_TRUE(r.has_value()) << r.error();
  std::string d = ts_test::dump(*r);
  EXPECT_NE(d.find("node FUNCTION src::Save::save rows=5-7"), std::string::npos) << d;
  EXPECT_NE(d.find("\"path\":\"/api/save\",\"file\":\"src/Save.vue\",\"line\":7,\"col\":10"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("edge CALLS src::Save::save -> endpoint:POST:/api/save"), std::string::npos);
}

// A script block is read in the dialect its `lang` names: a plain `<script>` is JavaScript and
// may hold JSX (a Vue 2 render function), read as TSX so its options object is seen and its
// functions counted; `lang="ts"` keeps TypeScript's `<T>x` assertions. A later script block is
// named, since only the first is read.
TEST(VueEntry, ScriptBlocksAreReadInTheirOwnDialect) {
  struct Case {
    const char* name;
    const char* src;
    const char* line;  // a dump line the component's record must hold, or ""
    std::vector<std::string> losses;
  };
  const char* kJsx =
      "export default {\n  name: 'OrgView',\n  methods: {\n    render (h) {\n"
      "      return <div class=\"menu\" onClick={this.go}>{this.label()}</div>\n    },\n"
      "    go () { return this.close() }\n  }\n}\n";
  const Case kCases[] = {
      {"plain script with JSX", nullptr, "",
       {"src/Org.vue: 2 declaration(s) read without a node: object_members=2 (typescript)"}},
      {"lang tsx", nullptr, "", {"src/Org.vue: 2 declaration(s) read without a node: object_members=2 (typescript)"}},
      {"lang ts keeps type assertions",
       "<template><i/></template>\n<script lang=\"ts\">\nexport function f(x: unknown) { return (<number>x) + fmt(1) }\n"
       "</script>\n",
       "call src::Org::f Bare(fmt)", {}},
      {"a second script block",
       "<script>\nexport const a = 1\n</script>\n<template><i/></template>\n<script setup>\nconst b = use()\n</script>\n"
       "<script>\n</script>\n",
       "", {"src/Org.vue: script block at line 5 not read (vue)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string src = c.src ? std::string(c.src)
                            : fmt::format("<template>\n  <div/>\n</template>\n<script{}>\n{}</script>\n",
                                          std::string_view(c.name) == "lang tsx" ? " lang=\"tsx\"" : "", kJsx);
    auto r = parsers::code::dispatch_parse(src, "src/Org.vue", "vue", 3, {}, "src::Org");
    ASSERT_TRUE(r.has_value()) << r.error();
    if (*c.line) {
      EXPECT_NE(ts_test::dump(*r).find(c.line), std::string::npos) << ts_test::dump(*r);
    }
    EXPECT_EQ(r->report.losses, c.losses);
  }
}
