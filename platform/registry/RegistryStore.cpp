#include "registry/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {
// Far beyond any real registry; keeps a wrong path (a disk image, /dev/zero) from being read whole.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

struct FileText {
  bool exists = false;
  std::string text;
  std::string error;
};

FileText ReadWholeFile(const std::string& path) {
  FileText file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) file.error = SystemError(path, errno);
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    file.error = SystemError(path, errno);
  } else if (!S_ISREG(info.st_mode)) {
    file.error = path + ": not a regular file";
  } else if (info.st_size > kMaxFileSize) {
    file.error = path + ": larger than 16 MiB, not a registry file";
  } else {
    file.exists = true;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        file.text.append(buffer, static_cast<std::size_t>(n));
        if (file.text.size() > static_cast<std::size_t>(kMaxFileSize)) {
          file.error = path + ": larger than 16 MiB, not a registry file";
          break;
        }
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        file.error = SystemError(path, errno);
        break;
      }
    }
  }
  ::close(fd);
  return file;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

RegistrySaveStepHook g_saveStepHook = nullptr;

void ReachSaveStep(RegistrySaveStep step) {
  if (g_saveStepHook) g_saveStepHook(step);
}

// Writes text to a temporary file beside path, flushes it and renames it over path.
std::string SaveAtomically(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.parent_path();
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return SystemError(path + ": cannot create a temporary file", errno);

  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  int error = 0;
  const std::string first = text.substr(0, text.size() / 2);
  ReachSaveStep(RegistrySaveStep::kBeforeWrite);
  if (::fchmod(fd, mode) != 0 || !WriteAll(fd, first)) error = errno;
  if (error == 0) ReachSaveStep(RegistrySaveStep::kHalfWritten);
  if (error == 0 && (!WriteAll(fd, text.substr(first.size())) || ::fsync(fd) != 0)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) ReachSaveStep(RegistrySaveStep::kBeforeRename);
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return SystemError(path + ": cannot save", error);
  }
  // The rename itself is durable once the folder is flushed.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return "";
}
}  // namespace

void SetRegistrySaveStepHookForTesting(RegistrySaveStepHook hook) { g_saveStepHook = hook; }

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
  FileText file = ReadWholeFile(path_);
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

RegistrySession::RegistrySession(std::string path) : path_(std::move(path)) {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) {
    error_ = folder.string() + ": " + ec.message();
    return;
  }
  const std::string lockPath = path_ + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) {
    error_ = SystemError(lockPath, errno);
    return;
  }
  int status;
  while ((status = ::flock(lockFd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (status != 0) {
    error_ = SystemError(lockPath + ": cannot lock", errno);
  } else {
    RegistryParseResult loaded = RegistryStore(path_).Load();
    if (loaded.tree) {
      tree_ = *loaded.tree;
      loaded_ = std::move(*loaded.tree);
      scope_.emplace(tree_);
      return;
    }
    error_ = loaded.error;
  }
  ::close(lockFd_);
  lockFd_ = -1;
}

RegistrySession::~RegistrySession() {
  scope_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);  // closing the descriptor releases the lock
}

std::string RegistrySession::Commit() {
  if (!Ok()) return error_;
  if (tree_ == loaded_) return "";
  std::string error = SaveAtomically(path_, FormatRegistryText(tree_));
  if (error.empty()) loaded_ = tree_;
  return error;
}
