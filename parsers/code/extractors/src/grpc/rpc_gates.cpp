// The needles of the graft phase's RPC gates. The presence pass of every parsed code file
// carries them, so that phase reads the texts of only the files that hold one.
#include "vesk/parsers/code/extractors/grpc.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {

// Tested in this order; the first hit decides.
constexpr std::string_view GRPC_RUNTIME_NEEDLES[] = {
    "google.golang.org/grpc", "grpc.Dial",       "grpc.NewClient",        "io.grpc",
    "@grpc/grpc-js",          "Grpc.Net.Client", "GrpcChannel",           "Grpc.Core",
    "AddGrpcClient<",         "import grpc",     "grpc.aio",              "grpc.insecure_channel",
    "_pb2_grpc",              "tonic::",         "require 'grpc'",        "require \"grpc\"",
    "_services_pb",           "grpcpp",          "package:grpc/",
};
static_assert(std::size(GRPC_RUNTIME_NEEDLES) == 19);

constexpr std::string_view SERVER_BASE_NEEDLES[] = {"Unimplemented", "ImplBase", "Servicer"};

constexpr std::string_view CONNECT_NEEDLES[] = {
    "connectrpc.com/connect", "github.com/bufbuild/connect-go", "@connectrpc/connect",
    "@bufbuild/connect",
};
// Constructor endings of generated Twirp code; only meaningful once Twirp is known in use.
constexpr std::string_view TWIRP_NEEDLES[] = {"ProtobufClient(", "JSONClient(", "Server("};

}  // namespace

std::span<const std::string_view> grpc_runtime_needles() { return GRPC_RUNTIME_NEEDLES; }
std::span<const std::string_view> server_base_needles() { return SERVER_BASE_NEEDLES; }
std::span<const std::string_view> connect_needles() { return CONNECT_NEEDLES; }
std::span<const std::string_view> twirp_needles() { return TWIRP_NEEDLES; }

RpcGateHits rpc_gate_hits(const NeedlePresence& presence) {
  return {may_hold(&presence, GRPC_RUNTIME_NEEDLES), may_hold(&presence, SERVER_BASE_NEEDLES),
          may_hold(&presence, CONNECT_NEEDLES), may_hold(&presence, TWIRP_NEEDLES)};
}

}  // namespace vesk::parsers::code::extractors::grpc
