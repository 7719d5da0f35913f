/*
 * Makes the link to the node the command line names, attaching the state file first, so that one
 * that cannot be attached ends the attempt before a link is made.
 */
#include "host/cli/PlainLink.h"

namespace kz3 {

std::unique_ptr<NodeLink> PlainLink(const CommandLine& cl, SimulatedNode& node, std::ostream& err) {
  if (cl.node.statePath) {
    if (auto error = node.AttachStateFile(*cl.node.statePath)) {
      err << "kz3-host: " << *error << "\n";
      return nullptr;
    }
  }
  std::string why;
  std::unique_ptr<NodeLink> link = MakeNodeLink(cl.node.url, cl.node.timeoutMs, node, why);
  if (!link) err << "kz3-host: " << why << "\n";
  return link;
}

}  // namespace kz3
