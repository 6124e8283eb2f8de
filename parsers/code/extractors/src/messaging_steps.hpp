// Step functions of the messaging extractors for the step table.
#pragma once

#include "vesk/parsers/code/extractors/extractor.hpp"

namespace vesk::parsers::code::extractors {
namespace queues {
Fragment queue_consumers_step(const StepInput& in);
Fragment queue_producers_step(const StepInput& in);
}  // namespace queues
namespace trpc {
Fragment trpc_step(const StepInput& in);
}  // namespace trpc
namespace eventbus {
Fragment event_emitters_step(const StepInput& in);
Fragment event_handlers_step(const StepInput& in);
}  // namespace eventbus
namespace grpc {
Fragment grpc_clients_step(const StepInput& in);
}  // namespace grpc
}  // namespace vesk::parsers::code::extractors
