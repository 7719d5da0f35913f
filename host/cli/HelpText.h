// kz3-host's help, from the commands' own declarations: the manual (kz3-host --help, also the
// manual page) and each command's help (kz3-host batch --help).
#pragma once

#include <string>
#include <vector>

#include "host/cli/CommonOptions.h"

namespace kz3 {

std::string ManualText(const std::vector<CommandEntry>& commands);
std::string CommandHelp(const CommandEntry& command);

}  // namespace kz3
