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
// functions counted; `lang="ts"` keeps TypeScript's `<T>x` assertions. A second plain block
// is named, since it is not read.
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
      {"a second plain script block",
       "<script>\nexport const a = 1\n</script>\n<template><i/></template>\n<script>\nconst b = use()\n</script>\n"
       "<script setup>\n</script>\n",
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

// A component keeping its options in a plain `<script>` and its code in a `<script setup>` is
// read as the compiler joins the two, in either order: the setup block's imports, functions and
// calls are the component's, on the file's own rows. A second block of one kind, a third block,
// or a setup block in another language than the options stays named. A `>` inside a quoted
// attribute (`generic="T extends Record<K, V>"`) does not end the tag.
TEST(VueEntry, OptionsAndSetupBlocksAreReadTogether) {
  struct Case {
    const char* name;
    const char* src;
    std::vector<std::string> lines;  // dump lines the record must hold
    std::vector<std::string> losses;
  };
  const Case kCases[] = {
      {"options then setup",
       "<template>\n  <vue-office-docx :src=\"docx\" @rendered=\"rendered\" />\n</template>\n"
       "<script>\n  export default {\n    name: 'Docx'\n  }\n</script>\n"
       "<script setup>\n  import { ref, watch } from 'vue'\n  import VueOfficeDocx from '@vue-office/docx'\n"
       "  const docx = ref(null)\n  const rendered = () => {\n    notify(docx)\n  }\n</script>\n"
       "<style lang=\"scss\" scoped></style>\n",
       {"import symbol vue ref alias=- line=9", "import symbol vue watch alias=- line=9",
        "node FUNCTION src::Docx::rendered rows=12-14", "call src::Docx::rendered Bare(notify) line=13"},
       {}},
      {"setup then options, typescript",
       "<script setup lang=\"ts\">\nimport { load } from './load'\nfunction open(x: unknown) {\n"
       "  return load(<string>x)\n}\n</script>\n<template><i/></template>\n"
       "<script lang=\"ts\">\nexport default { inheritAttrs: false }\n</script>\n",
       {"node FUNCTION src::Docx::open rows=2-4", "call src::Docx::open Bare(load) line=3"},
       {}},
      {"both blocks on one line",
       "<script>export default { name: 'Docx' }</script><script setup>function go() { return run() }\n"
       "</script>\n",
       {"node FUNCTION src::Docx::go rows=0-0", "call src::Docx::go Bare(run) line=0"},
       {}},
      {"two setup blocks",
       "<script>\nexport default { name: 'Docx' }\n</script>\n<script setup>\nfunction a() { return x() }\n"
       "</script>\n<script setup>\nfunction b() { return y() }\n</script>\n",
       {"node FUNCTION src::Docx::a rows=4-4"},
       {"src/Docx.vue: script block at line 7 not read (vue)"}},
      {"a third block",
       "<script setup>\nfunction a() { return x() }\n</script>\n<script>\nexport default {}\n</script>\n"
       "<script>\nfunction c() { return z() }\n</script>\n",
       {"node FUNCTION src::Docx::a rows=1-1"},
       {"src/Docx.vue: script block at line 7 not read (vue)"}},
      {"a generic setup block",
       "<script setup lang=\"ts\" generic=\"T extends Item<K>, K\">\nimport { get } from './get'\n"
       "function pick(x: T) {\n  return get(x)\n}\n</script>\n",
       {"import symbol ./get get alias=- line=1", "node FUNCTION src::Docx::pick rows=2-4",
        "call src::Docx::pick Bare(get) line=3"},
       {}},
      {"setup in another language",
       "<script lang=\"ts\">\nexport default { name: 'Docx' }\n</script>\n<script setup>\n"
       "function a() { return x() }\n</script>\n",
       {},
       {"src/Docx.vue: script block at line 4 not read (vue)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = parsers::code::dispatch_parse(c.src, "src/Docx.vue", "vue", 3, {}, "src::Docx");
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::string d = ts_test::dump(*r);
    for (const std::string& line : c.lines) EXPECT_NE(d.find(line + "\n"), std::string::npos) << line << "\n" << d;
    EXPECT_EQ(r->report.losses, c.losses);
  }
}
