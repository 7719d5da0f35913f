// What batch and snapshot --nodes share: the request every node's child is given.
#pragma once

#include <ostream>

#include "host/cli/Cli.h"
#include "host/fleet/Batch.h"

namespace kz3 {

// The request from --nodes, its job given what every node's run is given (JobBase); false after
// one line on err when the list cannot be used.
bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err);
// A job with the line's --registry, --timeout and --module, as every node's run is given them.
NodeJob JobBase(const CommandLine& cl);

}  // namespace kz3
