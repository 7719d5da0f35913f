// kz3-host's registry commands: register and unregister a module, list the registered plug-ins.
// Each returns the exit status: 0 done, 2 a module that cannot be loaded or (un)registered, or a
// registry file that cannot be read, does not parse or cannot be saved. Errors are one line on
// err; the registry file changes only when the whole (un)registration succeeded.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/session/RegistryLocations.h"

namespace kz3 {

// DllRegisterServer of the module, under the registry file's lock; prints
// "DllRegisterServer: 0x00000000" on out.
int RunRegister(const std::string& registryPath, const std::string& modulePath, std::ostream& out,
                std::ostream& err);
// DllUnregisterServer, likewise.
int RunUnregister(const std::string& registryPath, const std::string& modulePath, std::ostream& out,
                  std::ostream& err);
// One line per plug-in: CLSID, ProgID, node program ID, module path and the registry it comes
// from, tab-separated, after a header line. A class in an earlier registry hides the same class
// in a later one.
int RunList(const std::vector<RegistryLocation>& registries, std::ostream& out, std::ostream& err);

}  // namespace kz3
