// The link --node names, for the commands that need no plug-in.
#pragma once

#include <memory>
#include <ostream>

#include "host/cli/Cli.h"
#include "host/session/NodeLink.h"
#include "node/SimulatedNode.h"

namespace kz3 {

// node is the simulated one, with --state attached. nullptr after one line on err.
std::unique_ptr<NodeLink> PlainLink(const CommandLine& cl, SimulatedNode& node, std::ostream& err);

}  // namespace kz3
