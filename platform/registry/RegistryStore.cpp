#include "registry/RegistryStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {
// Far beyond any real registry; keeps a wrong path (a disk image, /dev/zero) from being read whole.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

RegistrySaveStepHook g_saveStepHook = nullptr;

// Adds every key and value of from to into (a change made to an empty registry only adds).
void AddAll(RegistryKey& into, const RegistryKey& from) {
  if (from.defaultValue) into.SetValue("", *from.defaultValue);
  for (const auto& [name, data] : from.values) into.SetValue(name, data);
  for (const RegistryKey& child : from.subkeys) AddAll(into.AddSubkey(child.name), child);
}

}  // namespace

void SetRegistrySaveStepHookForTesting(RegistrySaveStepHook hook) {
  g_saveStepHook = hook;
}

std::string ResolveRegistryPath(const std::optional<std::string>& commandLinePath) {
  if (commandLinePath && !commandLinePath->empty()) return *commandLinePath;
  if (const char* env = std::getenv("KZ3_REGISTRY"); env && *env) return env;
  // XDG base directories must be absolute; a relative one is ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::string(data) + "/kz3/registry.reg";
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  return home + "/.local/share/kz3/registry.reg";
}

RegistryParseResult RegistryStore::Load() const {
  const FileText file = ReadRegularFile(path_, kMaxFileSize, "a registry file");
  RegistryParseResult result;
  if (!file.error.empty()) {
    result.error = file.error;
  } else if (!file.exists) {
    result.tree.emplace();
  } else {
    result = ParseRegistryText(file.text, path_);
  }
  return result;
}

RegistrySession::RegistrySession(std::string path)
    : path_(std::move(path)), target_(FollowLinks(path_)) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(target_).parent_path();
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) {
    if (!LockAndLoad()) return;
  }
  scope_.emplace(tree_);
}

bool RegistrySession::LockAndLoad() {
  // Whether the file may be replaced is asked by the save: a session that changes nothing may
  // read a file the user cannot write.
  lock_ = FileLock::Take(target_, FileLock::Wait::kYes, error_);
  if (!lock_) return false;
  RegistryParseResult loaded = RegistryStore(target_).Load();
  if (!loaded.tree) {
    error_ = loaded.error;
    lock_.reset();
    return false;
  }
  std::error_code ec;
  existed_ = std::filesystem::exists(target_, ec);
  tree_ = *loaded.tree;
  loaded_ = std::move(*loaded.tree);
  comments_ = std::move(loaded.comments);
  return true;
}

RegistrySession::~RegistrySession() {
  scope_.reset();
}

std::string RegistrySession::Commit() {
  if (!Ok()) return error_;
  if (tree_ == loaded_) return "";
  if (!lock_) {
    // The folder was not there when the session began: made now and locked. Another process
    // may have saved a registry there meanwhile; what this session added goes on top of it.
    const std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return folder.string() + ": " + ec.message();
    const RegistryTree added = tree_;
    if (!LockAndLoad()) return error_;
    AddAll(tree_.Root(), added.Root());
    if (tree_ == loaded_) return "";
  }
  std::string error = ReplaceFile(target_, FormatRegistryText(tree_, comments_), g_saveStepHook);
  if (error.empty()) loaded_ = tree_;
  return error;
}
