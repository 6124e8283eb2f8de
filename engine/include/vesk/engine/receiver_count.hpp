// The per-thread count of calls bound through the declared type of their receiver. A language
// graph build resets it when it starts and takes it when it ends, on the one worker it runs
// on; binders add one per such call. Each function touches the calling thread's counter only.
#pragma once

#include <cstdint>

namespace vesk::engine::build {

void recv_counter_reset();
void recv_counter_bump();
// The value, set back to zero.
uint64_t recv_counter_take();

}  // namespace vesk::engine::build
