// The event-bus, gRPC and tRPC needles of the presence pass. A file holding none of a step's
// needles skips that step's own searches; these lists must cover every gate of those steps.
#include "messaging_needles.hpp"

namespace vesk::parsers::code::extractors {
namespace {

constexpr std::string_view EVENT_NEEDLES[] = {
    ".emit(", ".dispatch(", "Subject.next(", "EventBridge.putEvents", "eventBridge.putEvents",
    "publish(", ".trigger(", "dispatchEvent(", ".Publish(", ".on(", ".addEventListener(",
    ".subscribe(", "@EventPattern(", "@OnEvent(", "def handle_event(", ".addListener(",
    ".Subscribe(", ".SubscribeAsync(", ".SubscribeOnce(", ".SubscribeOnceAsync(",
    "publishEvent(new ", ".publish(new ", ".Publish(new ", ".Send(new ", ".send(new ",
    "INotificationHandler<", "IRequestHandler<", "@EventsHandler(", "@EventListener",
    "@TransactionalEventListener"};
// "Grpc", the Go runtime's path and "_pb2_grpc" gate the clients read by generated names alone.
constexpr std::string_view GRPC_NEEDLES[] = {"ServiceClient(", "SvcClient(", "ServiceStub(", "SvcStub(",
                                             "ServiceGrpc.new", "AddGrpcClient<", "Grpc",
                                             "google.golang.org/grpc", "_pb2_grpc"};
constexpr std::string_view TRPC_NEEDLES[] = {"createTRPCRouter", "t.router(", "= router({", "initTRPC",
                                             "trpc", "api", "client", "createCaller", "httpBatchLink",
                                             "httpLink", "httpBatchStreamLink"};

constexpr auto all() {
  std::array<std::string_view, std::size(EVENT_NEEDLES) + std::size(GRPC_NEEDLES) +
                                   std::size(TRPC_NEEDLES)>
      out{};
  size_t i = 0;
  for (auto n : EVENT_NEEDLES) out[i++] = n;
  for (auto n : GRPC_NEEDLES) out[i++] = n;
  for (auto n : TRPC_NEEDLES) out[i++] = n;
  return out;
}
constexpr auto ALL = all();

}  // namespace

std::span<const std::string_view> other_messaging_needles() { return ALL; }
std::span<const std::string_view> event_needles() { return EVENT_NEEDLES; }
std::span<const std::string_view> grpc_needles() { return GRPC_NEEDLES; }
std::span<const std::string_view> trpc_needles() { return TRPC_NEEDLES; }

}  // namespace vesk::parsers::code::extractors
