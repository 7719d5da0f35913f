#pragma once
// The registry file on disk. Readers see either the old or the new file, never a half-written
// one: every change is written to a temporary file in the same folder, flushed and renamed over
// the old file, keeping its mode, owner and ';' comments. Writers hold the file's lock (see
// FileLock) for the whole read-modify-write, so two processes changing the registry at once both
// keep their changes. A file that does not parse, or that the user may not write, is reported and
// never written over. A registry given as a symbolic link is written and locked at its target.
#include <optional>
#include <string>

#include "common/SafeFile.h"
#include "registry/Registry.h"
#include "registry/RegistryFile.h"

// The registry file: the command line's path, else $KZ3_REGISTRY, else
// $XDG_DATA_HOME/kz3/registry.reg, else ~/.local/share/kz3/registry.reg.
std::string ResolveRegistryPath(const std::optional<std::string>& commandLinePath);

// The steps of a save, for tests that stop the writer at each one as a crash would.
using RegistrySaveStep = FileSaveStep;
using RegistrySaveStepHook = FileSaveStepHook;
void SetRegistrySaveStepHookForTesting(RegistrySaveStepHook hook);

class RegistryStore {
 public:
  explicit RegistryStore(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // The tree as the file holds it now; a file that does not exist is an empty registry.
  RegistryParseResult Load() const;

 private:
  std::string path_;
};

// One read-modify-write of the registry file. It locks the file, reads it and, while it lives,
// is the process's HKEY_CLASSES_ROOT; Commit saves what changed. Destroying it without Commit
// drops the changes. Check Ok() (or Error()) first: when the file cannot be locked, read or
// written, or does not parse, the session holds no lock and Commit does nothing. A session that
// saves nothing leaves nothing on disk: when the registry's folder does not exist yet, it is made
// (and the lock taken) only by a Commit that has something to save.
class RegistrySession {
 public:
  explicit RegistrySession(std::string path);
  ~RegistrySession();
  RegistrySession(const RegistrySession&) = delete;
  RegistrySession& operator=(const RegistrySession&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }
  RegistryTree& Tree() { return tree_; }
  // Whether the file was there when the session began.
  bool Existed() const { return existed_; }

  // Saves the tree when it differs from what was read; "" on success, else what went wrong.
  std::string Commit();

 private:
  bool LockAndLoad();

  std::string path_;
  std::string target_;  // path_ with its symbolic links followed: what is written and locked
  std::string error_;
  std::optional<FileLock> lock_;
  bool existed_ = false;  // the file was there when the session began
  RegistryTree tree_;
  RegistryTree loaded_;  // as read (or last saved): an unchanged tree is not written
  RegistryComments comments_;
  std::optional<RegistryScope> scope_;
};
