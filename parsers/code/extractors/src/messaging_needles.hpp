// The fixed needles of the event-bus, gRPC and tRPC extractors, added to the presence pass.
#pragma once

#include <span>
#include <string_view>

namespace vesk::parsers::code::extractors {
std::span<const std::string_view> other_messaging_needles();
}
