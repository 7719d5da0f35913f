// kz3-host __worker: a batch's worker (host/fleet/Worker.h). Not a user's command: not in the
// help, the manual or completion.
#pragma once

#include <ostream>

namespace kz3 {

// Runs the jobs that come on descriptor 3 until it closes; program is argv[0].
int RunWorker(char* program, std::ostream& out, std::ostream& err);

}  // namespace kz3
