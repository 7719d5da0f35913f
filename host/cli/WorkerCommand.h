// kz3-host __worker: a batch's worker (host/fleet/Worker.h). Not a user's command: not in the
// help, the manual or completion.
#pragma once

#include <ostream>

namespace kz3 {

// Runs the node jobs that come on descriptor 3, each end written to descriptor 4, until 3 closes.
int RunWorker(std::ostream& out, std::ostream& err);

}  // namespace kz3
