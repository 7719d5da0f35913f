// What batch and snapshot --nodes share: the request every node's child is given.
#pragma once

#include <ostream>

#include "host/cli/Cli.h"
#include "host/fleet/Batch.h"

namespace kz3 {

// The request from --nodes and the options every child is given; false after one line on err
// when the list cannot be used.
bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err);
// --registry, --timeout and --module as every child of a run over many nodes is given them.
std::vector<std::string> PassedOn(const CommandLine& cl);

}  // namespace kz3
