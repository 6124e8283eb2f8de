// How the gRPC code generators of each language spell a proto service's name in the code they
// emit, so that a stub or server base written in code pairs with the service it was made from:
// `service readerService` is `NewReaderServiceClient` in Go, `ReaderServiceClient` in Rust,
// `ReaderService::Stub` in Ruby, and `readerServiceGrpc` / `readerService.readerServiceClient`
// / `readerServiceStub` as written in Java, Kotlin, C#, Python, C++, PHP and the Node
// generators. Pure, thread-safe functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The names a contract's package goes by: its proto package and the package options of the
// languages it is generated for; and the proto files that declare it, repository-relative
// ("proto/shop/order.proto"), which the generated modules of Python, Ruby, Dart and the like
// are named after.
struct ContractPackage {
  std::optional<std::string> package, go_package, java_package, csharp_namespace;
  std::vector<std::string> files = {};
};
// The runs of ASCII letters, digits and '_' of a text: "github.com/acme/cart-api;cartpb" ->
// github com acme cart api cartpb.
std::vector<std::string> word_segments(std::string_view s);
// The contract package one caller's imports name among candidate contracts of one service
// name. Each distinct package scores 1 when a language option of one of its contracts (a Go
// package cut at ';', a Java package, a C# namespace) occurs in the word segments of an import
// as written, 2 when the proto package does with ASCII case aside, and below those when an
// import names one of its proto files: a generated module of it ("shop/order_services_pb",
// "shop/order.pbgrpc.dart", "order_pb2_grpc") or, for an import of no generated module, its
// folder ("from shop import order_pb2_grpc" lists "shop"), the longer run of the file's path
// it ends with scoring better; the package with the best score wins when no other shares it.
// The result is the first candidate of that package.
std::optional<size_t> package_named_by(std::span<const ContractPackage* const> candidates,
                                       std::span<const std::string> imports);
// Whether a module name is one a gRPC code generator writes after its proto file's stem
// ("order_pb2_grpc", "order_services_pb", "order_grpc_pb").
bool generated_module_name(std::string_view name);

}  // namespace vesk::code_domain
