#include "host/cli/FleetRun.h"

#include <unistd.h>

#include "host/fleet/NodeList.h"

namespace kz3 {

bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err) {
  NodeList list = LoadNodes(cl.many.nodes);
  if (!list.error.empty()) {
    err << "kz3-host: " << list.error << "\n";
    return false;
  }
  request.nodes = std::move(list.nodes);
  if (cl.registry) request.passedOn = {"--registry", *cl.registry};
  request.passedOn.insert(request.passedOn.end(), {"--timeout", std::to_string(cl.node.timeoutMs)});
  if (cl.node.modulePath)
    request.passedOn.insert(request.passedOn.end(), {"--module", *cl.node.modulePath});
  request.jobs = cl.many.jobs ? cl.many.jobs : 4;
  request.perGateway = cl.many.perGateway;
  request.nodeTimeoutS = cl.many.nodeTimeoutS;
  request.traceDir = cl.many.traceDir;
  request.reportPath = cl.many.report;
  request.progressBar = ::isatty(STDOUT_FILENO) == 1;
  return true;
}

}  // namespace kz3
