#include "host/cli/Completion.h"

#include "clock/Clock.h"
#include "host/sheet/Dump.h"
#include "host/session/HostSession.h"
#include "host/trend/Trend.h"
#include "registry/RegistryStore.h"

namespace kz3 {
namespace {

// The live fields of the sheet, as trend takes them, from the plug-in on the simulated node.
void AddFields(const std::string& type, Candidates& candidates) {
  if (type != "FIELD") return;
  Clock::Instance().UseVirtual(true);
  HostSession session(ResolveRegistryPath(std::nullopt), "", NodeOptions{});
  if (!session.Ok()) return;
  WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>&) {
    for (const std::string& name : LiveTrendFields(driver)) candidates.Add(name);
  });
}

}  // namespace

void PrintHostCompletions(CLI::App& app, const std::vector<std::string>& words, std::ostream& out) {
  PrintCompletions(app, words, out, AddFields);
}

}  // namespace kz3
