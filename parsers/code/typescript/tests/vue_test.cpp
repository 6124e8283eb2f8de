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
