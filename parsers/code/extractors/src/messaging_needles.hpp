// The fixed needles of the event-bus, gRPC and tRPC steps, added to the presence pass.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vesk::parsers::code::extractors {
std::span<const std::string_view> other_messaging_needles();
std::span<const std::string_view> event_needles();
std::span<const std::string_view> grpc_needles();
std::span<const std::string_view> trpc_needles();
}  // namespace vesk::parsers::code::extractors
