// The sheet on the real clock: time passes by itself, and window timers must be delivered while
// the host waits for its next command.
#pragma once

#include <cstdint>

namespace kz3 {

// Lets ms pass, delivering the timers that come due meanwhile.
void PumpFor(std::int64_t ms);
// Waits until fd has input (or end of file), delivering timers meanwhile; false on an error.
bool PumpUntilReadable(int fd);

}  // namespace kz3
