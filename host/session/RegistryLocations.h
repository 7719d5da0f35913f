// The registries a host looks classes up in: the user's first, then the machine-wide one written
// by a system-wide install, the way the system this stands in for lays the user's classes over
// the machine's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/session/PluginLoader.h"
#include "registry/RegistryTree.h"

// The build sets it (CMake's KZ3_MACHINE_REGISTRY); the package's maintainer scripts use the same.
#ifndef KZ3_MACHINE_REGISTRY_PATH
#define KZ3_MACHINE_REGISTRY_PATH "/var/lib/kz3/registry.reg"
#endif

namespace kz3 {

struct RegistryLocation {
  std::string name;  // "user" or "machine", as "list" shows it
  std::string path;
};

// $KZ3_MACHINE_REGISTRY, else KZ3_MACHINE_REGISTRY_PATH.
std::string MachineRegistryPath();

// The user's registry (as ResolveRegistryPath found it), then the machine-wide one.
std::vector<RegistryLocation> LookupOrder(const std::string& userRegistryPath);

// The first registry, in order, with a class for programId. A registry that must be read and
// cannot be, or does not parse, is an error; one that does not exist is empty.
struct RegisteredPlugin {
  PluginClass plugin;
  RegistryLocation location;
  RegistryTree tree;  // the registry it was found in
};
struct RegistryLookup {
  std::optional<RegisteredPlugin> found;
  std::string error;  // set when a registry could not be used
};
RegistryLookup FindRegisteredPlugin(const std::vector<RegistryLocation>& order,
                                    const std::string& programId);

// Every plug-in class of every registry, each CLSID once: the first registry that has it wins.
struct ListedPlugin {
  PluginClass plugin;
  std::string location;  // the registry's name
};
struct RegistryListing {
  std::vector<ListedPlugin> plugins;
  std::string error;
};
RegistryListing ListRegisteredPlugins(const std::vector<RegistryLocation>& order);

// "A or B", for messages that name where nothing was found.
std::string DescribeLocations(const std::vector<RegistryLocation>& order);

}  // namespace kz3
