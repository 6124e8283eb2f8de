// How the gRPC code generators of each language spell a proto service's name in the code they
// emit, so that a stub or server base written in code pairs with the service it was made from:
// `service readerService` is `NewReaderServiceClient` in Go, `ReaderServiceClient` in Rust,
// `ReaderService::Stub` in Ruby, and `readerServiceGrpc` / `readerService.readerServiceClient`
// / `readerServiceStub` as written in Java, Kotlin, C#, Python, C++, PHP and the Node
// generators. Pure, thread-safe functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::code_domain {

enum class StubSpelling : uint8_t {
  as_written = 0,  // the service name itself
  go = 1,          // protoc-gen-go-grpc, Connect and Twirp: Go camel case
  rust = 2,        // prost and tonic: upper camel case by words
  ruby = 3,        // grpc's Ruby plugin: a capital first, each '_' dropped and the next capitalised
};
inline constexpr size_t kStubSpellings = 4;
// The spellings that may differ from the name, in order.
inline constexpr std::array<StubSpelling, 3> kChangingSpellings = {StubSpelling::go, StubSpelling::rust,
                                                                   StubSpelling::ruby};

// The spelling of the generated code a source file uses, by its extension ("svc.go" -> go).
StubSpelling stub_spelling_of_path(std::string_view path);
// A service name as the spelling writes it: go "reader_service" -> "ReaderService", rust
// "HTTPService" -> "HttpService", ruby "readerService" -> "ReaderService".
std::string spell_service(std::string_view name, StubSpelling spelling);

}  // namespace vesk::code_domain
