// kz3-host's answers to bash completion: the commands' declarations, and field names for
// --field, read from the plug-in's own sheet.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "common/CommandCompletion.h"

namespace kz3 {

void PrintHostCompletions(CLI::App& app, const std::vector<std::string>& words, std::ostream& out);

}  // namespace kz3
