// kz3-host's help: the overview (kz3-host --help), the manual (the manual page, kz3-host __man)
// and each command's help (kz3-host batch --help), the last two from the commands' declarations.
#pragma once

#include <string>
#include <vector>

#include "host/cli/CommonOptions.h"

namespace kz3 {

std::string OverviewText();
// The commands the overview lists, in its order: the tests hold them to the declared ones.
std::vector<std::string> OverviewCommands();
std::string ManualText(const std::vector<CommandEntry>& commands);
std::string CommandHelp(const CommandEntry& command);

}  // namespace kz3
