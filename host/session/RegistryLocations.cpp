/*
 * Works out which registry files to search and combines what they hold, earlier locations taking
 * precedence. Both lookups load the files in the order given and stop at the first that cannot be
 * used. The search for one node also stops at its first match, so later files are not read then;
 * the listing goes through them all.
 */
#include "host/session/RegistryLocations.h"

#include <algorithm>
#include <cstdlib>

#include "registry/RegistryStore.h"

namespace kz3 {

std::string MachineRegistryPath() {
  // A variable set to nothing counts as unset.
  if (const char* env = std::getenv("KZ3_MACHINE_REGISTRY"); env && *env) return env;
  return KZ3_MACHINE_REGISTRY_PATH;
}

std::vector<RegistryLocation> LookupOrder(const std::string& userRegistryPath) {
  return {{"user", userRegistryPath}, {"machine", MachineRegistryPath()}};
}

RegistryLookup FindRegisteredPlugin(const std::vector<RegistryLocation>& order,
                                    const std::string& programId) {
  RegistryLookup lookup;
  for (const RegistryLocation& location : order) {
    RegistryParseResult parsed = RegistryStore(location.path).Load();
    if (!parsed.tree) {
      lookup.error = parsed.error;
      return lookup;
    }
    if (std::optional<PluginClass> plugin = PluginLoader::FindForNode(*parsed.tree, programId)) {
      // The class holds its own strings, so the tree can be moved away after it.
      lookup.found = RegisteredPlugin{std::move(*plugin), location, std::move(*parsed.tree)};
      return lookup;
    }
  }
  return lookup;
}

RegistryListing ListRegisteredPlugins(const std::vector<RegistryLocation>& order) {
  RegistryListing listing;
  for (const RegistryLocation& location : order) {
    const RegistryParseResult parsed = RegistryStore(location.path).Load();
    if (!parsed.tree) {
      listing.error = parsed.error;
      return listing;
    }
    for (PluginClass& plugin : PluginLoader::List(*parsed.tree)) {
      // A CLSID in both the user's and the machine's registry is listed once, as "user".
      const bool shadowed =
          std::any_of(listing.plugins.begin(), listing.plugins.end(),
                      [&](const ListedPlugin& p) { return p.plugin.clsid == plugin.clsid; });
      if (!shadowed) listing.plugins.push_back({std::move(plugin), location.name});
    }
  }
  return listing;
}

std::string DescribeLocations(const std::vector<RegistryLocation>& order) {
  std::string text;
  // Two paths give "A or B", three "A, B or C".
  for (std::size_t i = 0; i < order.size(); ++i)
    text += (i == 0 ? "" : i + 1 == order.size() ? " or " : ", ") + order[i].path;
  return text;
}

}  // namespace kz3
