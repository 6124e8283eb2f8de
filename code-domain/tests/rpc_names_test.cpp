// The service names each family of gRPC code generators writes.
#include <gtest/gtest.h>

#include "vesk/code_domain/rpc_names.hpp"

namespace {

using vesk::code_domain::StubSpelling;

TEST(RpcNames, GeneratedSpellings) {
  struct Case {
    const char* name;
    StubSpelling spelling;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"readerService", StubSpelling::go, "ReaderService"},
      {"reader_service", StubSpelling::go, "ReaderService"},
      {"Reader_Service", StubSpelling::go, "Reader_Service"},
      {"_reader", StubSpelling::go, "XReader"},
      {"reader2service", StubSpelling::go, "Reader2Service"},
      {"HTTPService", StubSpelling::go, "HTTPService"},
      {"readerService", StubSpelling::rust, "ReaderService"},
      {"reader_service", StubSpelling::rust, "ReaderService"},
      {"HTTPService", StubSpelling::rust, "HttpService"},
      {"reader2service", StubSpelling::rust, "Reader2service"},
      {"reader2Service", StubSpelling::rust, "Reader2Service"},
      {"Reader__Service", StubSpelling::rust, "ReaderService"},
      {"readerService", StubSpelling::ruby, "ReaderService"},
      {"reader_service", StubSpelling::ruby, "ReaderService"},
      {"HTTPService", StubSpelling::ruby, "HTTPService"},
      {"readerService", StubSpelling::as_written, "readerService"},
      {"", StubSpelling::go, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vesk::code_domain::spell_service(c.name, c.spelling), c.want);
  }
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("gw/main.go"), StubSpelling::go);
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("src/lib.rs"), StubSpelling::rust);
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("lib/c.rb"), StubSpelling::ruby);
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("Main.java"), StubSpelling::as_written);
}

}  // namespace
