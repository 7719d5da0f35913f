// Everything "open", "dump" and "script" share: the node link (the simulated node with its state
// file, or a node over the network), the client site over it, and the plug-in found through the
// registry (or given by path) for the node's program identifier, loaded, with its control
// created on that site.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/session/NodeLink.h"
#include "host/session/NodeSite.h"
#include "host/session/PluginLoader.h"
#include "host/session/PropertiesVerb.h"
#include "node/SimulatedNode.h"
#include "registry/Registry.h"

namespace kz3 {

struct NodeOptions {
  std::optional<std::string> statePath;   // --state FILE
  std::optional<std::string> modulePath;  // --module PATH: no registry lookup
  std::string url = "sim";                // --node URL
  int timeoutMs = 1000;                   // --timeout MS, per request of a network link
};

class HostSession : public PropertiesVerb {
 public:
  // registryHint is how the user named the registry ("--registry PATH"), for the message that
  // tells how to register the plug-in; empty when it came from the environment.
  HostSession(const std::string& registryPath, const std::string& registryHint,
              const NodeOptions& options);
  ~HostSession() override = default;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // How many sessions this process has opened: what a piece of work costs in plug-in loads and
  // sheets, for the tests that keep it small.
  static int Opened();

  // False with one line in Error() when the state file, the node or the plug-in cannot be had.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // True when the node did not answer its first read (its program identifier).
  bool Unreachable() const { return unreachable_; }
  // The registry it was made with, for more sessions like it (the host window's node list).
  const std::string& RegistryPath() const { return registryPath_; }
  const std::string& RegistryHint() const { return registryHint_; }

  // The simulated node: the node itself on "sim", unused behind a network link.
  SimulatedNode& Node() { return node_; }
  NodeLink& Link() { return *link_; }
  NodeSite& Site() { return *site_; }
  // As the node gave it: "93 4B 5A 33 5F 31 45 2E".
  const std::string& ProgramId() const { return programId_; }
  // The plug-in's module file; empty when none was loaded.
  std::string ModulePath() const { return plugin_ ? plugin_->Path() : std::string(); }
  // The control's Properties verb, on this session's site.
  HRESULT Run() override;
  // The control's About box (its dispatch method -552).
  HRESULT About();
  // The control's drawing of itself into target over bounds.
  HRESULT Draw(HDC target, const RECT& bounds);

 private:
  bool LoadFromRegistry(const std::string& registryPath, const std::string& registryHint,
                        CLSID& clsid);
  bool LoadModule(const std::string& modulePath, CLSID& clsid);

  std::string error_;
  bool unreachable_ = false;
  std::string registryPath_;
  std::string registryHint_;
  SimulatedNode node_;
  std::unique_ptr<NodeLink> link_;
  std::optional<NodeSite> site_;
  std::string programId_;
  // While the plug-in runs, the process's registry is the one it was found in.
  std::optional<RegistryTree> registry_;
  std::optional<RegistryScope> registryScope_;
  // Last, so that it goes first: unloading releases the control, which lets go of the site.
  std::unique_ptr<LoadedPlugin> plugin_;
  IOleObject* control_ = nullptr;
};

// Where kz3-host's own module would be: KZ3.OCX beside the executable (a build) or in
// ../lib/kz3 (an install), when it is there.
std::string ModuleBesideHost();

}  // namespace kz3
