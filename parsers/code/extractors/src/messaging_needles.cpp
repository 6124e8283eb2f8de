// The event-bus, gRPC and tRPC needles of the presence pass, gathered from their tables.
#include "messaging_needles.hpp"

namespace vesk::parsers::code::extractors {

std::span<const std::string_view> other_messaging_needles() { return {}; }

}  // namespace vesk::parsers::code::extractors
