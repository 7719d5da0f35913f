#include "host/cli/FleetRun.h"

#include <unistd.h>

#include "host/cli/CommonOptions.h"
#include "host/fleet/NodeList.h"

namespace kz3 {

std::vector<std::string> PassedOn(const CommandLine& cl) {
  std::vector<std::string> passed;
  if (cl.registry) passed = {"--registry", *cl.registry};
  passed.insert(passed.end(), {"--timeout", std::to_string(cl.node.timeoutMs)});
  if (cl.node.modulePath) passed.insert(passed.end(), {"--module", *cl.node.modulePath});
  return passed;
}

bool ManyNodeRequest(const CommandLine& cl, BatchRequest& request, std::ostream& err) {
  NodeList list = LoadNodes(cl.many.nodes);
  if (!list.error.empty()) {
    err << "kz3-host: " << list.error << "\n";
    return false;
  }
  for (const std::string& note : list.notes) err << "kz3-host: " << note << "\n";
  request.nodes = std::move(list.nodes);
  request.passedOn = PassedOn(cl);
  request.jobs = cl.many.jobs ? cl.many.jobs : 4;
  request.perGateway = cl.many.perGateway;
  request.nodeTimeoutS = cl.many.nodeTimeoutS;
  request.traceDir = cl.many.traceDir;
  request.reportPath = cl.many.report;
  request.reportExisting = OutputExisting(cl);
  request.progressBar = ::isatty(STDOUT_FILENO) == 1;
  return true;
}

}  // namespace kz3
