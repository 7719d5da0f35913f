/*
 * Runs the host's register, unregister and list commands and turns each outcome into an exit
 * status. Registering and unregistering share one path: load the module, open a session on the
 * registry file, call the module's export, then commit. Each failing step returns early, so the
 * commit is reached only after the export gave S_OK. Listing loads no module and prints only what
 * the registries hold.
 */
#include "host/session/RegistryCommands.h"

#include "host/session/PluginLoader.h"
#include "registry/RegistryStore.h"

namespace kz3 {

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;

// Two codes name the step that failed; the rest read as plain "failed", with the hex value printed
// beside it.
std::string Meaning(HRESULT hr) {
  switch (hr) {
    case SELFREG_E_TYPELIB:
      return "the type library step failed";
    case SELFREG_E_CLASS:
      return "the class step failed";
    default:
      return "failed";
  }
}

// The module is loaded before the registry is opened, so a bad module path ends the command
// without taking the lock.
int RunServerCall(bool registering, const std::string& registryPath, const std::string& modulePath,
                  std::ostream& out, std::ostream& err) {
  LoadedPlugin plugin(modulePath);
  if (!plugin.Ok()) {
    err << plugin.Error() << "\n";
    return kExitFailed;
  }
  // The lock is held from reading the file to saving it.
  RegistrySession session(registryPath);
  if (!session.Ok()) {
    err << session.Error() << "\n";
    return kExitFailed;
  }
  const HRESULT hr = registering ? plugin.RegisterServer() : plugin.UnregisterServer();
  const char* what = registering ? "register" : "unregister";
  // Anything but S_OK is a failure, S_FALSE included, so a half-done registration is not saved.
  if (hr != S_OK) {
    err << modulePath << ": the plug-in would not " << what << " itself (" << HresultText(hr)
        << ", " << Meaning(hr) << "); " << registryPath << " is unchanged\n";
    return kExitFailed;
  }
  // With no registry there is nothing to unregister: the keys the module opened on its way are
  // not saved, and no registry is made.
  if (!registering && !session.Existed()) {
    out << "nothing to unregister: there is no " << registryPath << "\n";
    return kExitOk;
  }
  if (const std::string error = session.Commit(); !error.empty()) {
    err << error << "\n";
    return kExitFailed;
  }
  out << (registering ? "registered the plug-in " : "unregistered the plug-in ") << modulePath
      << (registering ? " in " : " from ") << registryPath << "\n";
  return kExitOk;
}
}  // namespace

int RunRegister(const std::string& registryPath, const std::string& modulePath, std::ostream& out,
                std::ostream& err) {
  return RunServerCall(true, registryPath, modulePath, out, err);
}

int RunUnregister(const std::string& registryPath, const std::string& modulePath, std::ostream& out,
                  std::ostream& err) {
  return RunServerCall(false, registryPath, modulePath, out, err);
}

int RunList(const std::vector<RegistryLocation>& registries, std::ostream& out, std::ostream& err) {
  const RegistryListing listing = ListRegisteredPlugins(registries);
  // An error discards the rows gathered from earlier registries: a partial list is not printed.
  if (!listing.error.empty()) {
    err << listing.error << "\n";
    return kExitFailed;
  }
  // Having no plug-ins is a valid answer, so the exit status stays 0.
  if (listing.plugins.empty()) {
    out << "No plug-ins registered in " << DescribeLocations(registries)
        << " (kz3-host register MODULE adds one).\n";
    return kExitOk;
  }
  out << "CLSID\tProgID\tNode program ID\tModule\tRegistry\n";
  for (const auto& [p, location] : listing.plugins)
    out << GuidToString(p.clsid) << "\t" << p.progId << "\t" << p.nodeProgramId << "\t"
        << p.modulePath << "\t" << location << "\n";
  return kExitOk;
}

}  // namespace kz3
