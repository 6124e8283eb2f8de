// The service names each family of gRPC code generators writes.
#include <gtest/gtest.h>

#include "vesk/code_domain/rpc_names.hpp"

namespace {

using vesk::code_domain::StubSpelling;

// The styles differ in where a word starts and in what happens to its other letters. The Go rows
// drop an underscore before a small letter and keep it before a capital, so reader_service gives
// ReaderService while Reader_Service stays; they also capitalise after a digit, as in
// Reader2Service. The Rust rows keep a digit inside its word (Reader2service) and lower a run of
// capitals, so HTTPService becomes HttpService.
TEST(RpcNames, GeneratedSpellings) {
  struct Case {
    const char* name;
    StubSpelling spelling;
    const char* want;
  };
  // The empty name must come back empty, so the spelling may not take a first letter for granted.
  // In Go a leading underscore turns into X, which gives _reader a capital to start with.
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
  // The extension of the file picks the spelling. One without a spelling of its own, as .java
  // here, falls to as_written, which leaves readerService as it is.
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("gw/main.go"), StubSpelling::go);
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("src/lib.rs"), StubSpelling::rust);
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("lib/c.rb"), StubSpelling::ruby);
  EXPECT_EQ(vesk::code_domain::stub_spelling_of_path("Main.java"), StubSpelling::as_written);
}

// Which package an import list names among contracts of one name: a language option as
// written beats the proto package, which is compared with case aside, which beats a module
// generated from one of its files or that file's folder; a tie names none.
TEST(RpcNames, PackageNamedByImports) {
  using vesk::code_domain::ContractPackage;
  struct Case {
    const char* name;
    std::vector<ContractPackage> candidates;
    std::vector<std::string> imports;
    // An index into candidates as they were passed, not into a list with repeats removed: {b, a}
    // with the import x/a gives 1. It is empty when nothing matches or when two different packages
    // tie.
    std::optional<size_t> want;
  };
  // One service in two packages whose files lie in folders named otherwise than the packages.
  const std::vector<ContractPackage> kFiles = {{"shop.v1", {}, {}, {}, {"proto/shop/order.proto"}},
                                               {"billing.v1", {}, {}, {}, {"proto/billing/order.proto"}}};
  // In the longer-run case gen/shop/v1/order_pb shares three path parts with
  // api/shop/v1/order.proto (shop, v1, order) but two with api/v1/order.proto, so candidate 0
  // wins. order_pb2_grpc fits both order.proto files equally and names none. The option ;x has
  // nothing before its semicolon, so it must not match the import x.
  const Case kCases[] = {
      {"go package option", {{"a", "ex.com/gen/a;apb", {}, {}}, {"b", "ex.com/gen/b;bpb", {}, {}}},
       {"ex.com/gen/b"}, 1},
      {"the text after ';' is no part of it", {{"a", "ex.com/a;shop", {}, {}}, {"b", "ex.com/b;bpb", {}, {}}},
       {"shop"}, std::nullopt},
      {"proto package with case aside", {{"shop.cart", {}, {}, {}}, {"legacy.cart", {}, {}, {}}},
       {"from Shop.Cart import x"}, 0},
      {"an option beats a proto package", {{"a", {}, "com.acme.cart", {}}, {"b", {}, {}, {}}},
       {"com.acme.cart.CartGrpc", "b.Stub"}, 0},
      {"two packages scoring alike", {{"shop", {}, {}, {}}, {"catalog", {}, {}, {}}},
       {"example.com/shop/gen/catalog"}, std::nullopt},
      {"a repeated package is one", {{"a", {}, {}, {}}, {"a", {}, {}, {}}, {"b", {}, {}, {}}}, {"x/a"}, 0},
      {"the later candidate of a package", {{"b", {}, {}, {}}, {"a", {}, {}, {}}}, {"x/a"}, 1},
      {"no imports", {{"a", {}, {}, {}}, {"b", {}, {}, {}}}, {}, std::nullopt},
      {"an option of no word", {{"a", ";x", {}, {}}, {"b", {}, {}, {}}}, {"x"}, std::nullopt},
      {"a module generated from its file", kFiles, {"shop/order_services_pb"}, 0},
      {"a Dart module of its file", kFiles, {"package:app/gen/billing/order.pbgrpc.dart"}, 1},
      {"a Python module imported whole", kFiles, {"shop.order_pb2_grpc"}, 0},
      {"the folder a from-import names", kFiles, {"billing"}, 1},
      {"a module of a stem both files share", kFiles, {"order_pb2_grpc"}, std::nullopt},
      {"a folder import names no stem", kFiles, {"order"}, std::nullopt},
      {"the longer run of its path", {{"a", {}, {}, {}, {"api/shop/v1/order.proto"}}, {"b", {}, {}, {}, {"api/v1/order.proto"}}},
       {"gen/shop/v1/order_pb"}, 0},
      {"a proto package beats a file", {{"a", {}, {}, {}, {"x/a.proto"}}, {"b", {}, {}, {}, {"x/b.proto"}}},
       {"x/a_pb2", "from b import c"}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<const ContractPackage*> views;
    // The views hold pointers, so p has to be a reference: the address of a loop copy would dangle
    // after the step. Pushing in order keeps the index in the answer equal to the index in
    // candidates.
    for (const auto& p : c.candidates) views.push_back(&p);
    EXPECT_EQ(vesk::code_domain::package_named_by(views, c.imports), c.want);
  }
}

}  // namespace
