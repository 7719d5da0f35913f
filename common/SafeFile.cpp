/*
 * Reads, saves, locks and opens files through plain system calls, reporting a failure as one line
 * that starts with the path. A save checks its target, writes a temporary file beside it, flushes
 * that and only then gives it the final name, so a stop midway leaves the old content in place. A
 * lock is an flock on a file whose name must still lead to the locked inode. The table g_held
 * shares the held locks with a signal handler: it is filled once a lock is sure and cleared before
 * its descriptor closes. Saving and locking do not resolve links themselves, so a caller who wants
 * the linked file passes the result of FollowLinks.
 */
#include "common/SafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

std::string Reason(int error) {
  return std::strerror(error);
}

// A bare name such as "notes.txt" has an empty parent path, which no system call accepts as a
// folder, so it becomes ".".
std::string FolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  return "a special file";
}

std::string NotRegular(const std::string& path, const struct stat& info) {
  return path + ": not a regular file (" + KindOf(info) + ")";
}

// Picks the largest unit that divides exactly, so a limit is not rounded: 2097152 gives "2 MiB",
// 2048 gives "2 KiB" and 1536 gives "1536 bytes".
std::string SizeText(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// A write may take only part of the text, so the rest is offered again until none is left. On
// false, some bytes may already be in the file.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void Reach(FileSaveStepHook hook, FileSaveStep step) {
  if (hook) hook(step);
}

// The temporary file gets what the old file had: its owner (the group as far as the user may
// give it) and its mode. A file the user cannot give its owner back is not replaced.
int KeepModeAndOwner(int fd, const std::string& path, std::string& error) {
  struct stat old {};
  // mkstemp creates its file with mode 0600, so a file with no predecessor is opened up to 0644
  // here.
  if (::stat(path.c_str(), &old) != 0) return ::fchmod(fd, 0644) == 0 ? 0 : errno;
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return errno;
  // A refused fchown is an error only when the owner differs. When just the group differs, the
  // save goes on with the group the temporary file already has.
  if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0 && mine.st_uid != old.st_uid) {
    error = path + ": cannot be saved without changing its owner (" + Reason(errno) + ")";
    return errno;
  }
  // The mode comes after the owner because a change of owner can clear the set-user-ID and
  // set-group-ID bits. The mask drops the file type: 0100640 becomes 0640.
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// Removes the lock file at lockPath when it is still the one fd holds.
void RemoveIfHeld(int fd, const char* lockPath) {
  struct stat held {
  }, named{};
  // The name may by now belong to a file another process created and locked; removing that one
  // would let two holders in at once.
  if (::fstat(fd, &held) == 0 && ::stat(lockPath, &named) == 0 && SameInode(held, named))
    ::unlink(lockPath);
}

// The locks this process holds, for a stop by Ctrl-C, SIGTERM or a closed terminal: the lock
// files go with the process as they go with a normal end. Filled before the handler can see them.
struct HeldLock {
  // -1 marks a free slot. Any other value tells the handler that path is complete, so fd is stored
  // last.
  std::atomic<int> fd{-1};
  // A fixed array, because the handler must not allocate or touch a string that may be half
  // changed.
  char path[PATH_MAX] = {};
};
std::array<HeldLock, 8> g_held;

void RemoveHeldLocksAndStop(int signal) {
  for (HeldLock& lock : g_held) {
    const int fd = lock.fd.load();
    if (fd >= 0) RemoveIfHeld(fd, lock.path);
  }
  // With the default action restored, raising the signal again ends the process by that signal, so
  // its parent sees the true cause rather than an exit code.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Remember(int fd, const std::string& lockPath) {
  // Runs once, at the first lock taken. A signal that is ignored at that moment, as SIGHUP is
  // under nohup, also stays as it is.
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // Only where nobody else handles the signal.
      if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(signal, RemoveHeldLocksAndStop);
    }
    return true;
  }();
  (void)installed;
  // A path that does not fit, or a ninth lock held at once, is not recorded. The lock itself still
  // holds, but its file stays behind after a stop by signal.
  if (lockPath.size() >= PATH_MAX) return;
  for (HeldLock& lock : g_held) {
    if (lock.fd.load() >= 0) continue;
    std::memcpy(lock.path, lockPath.c_str(), lockPath.size() + 1);
    lock.fd.store(fd);
    return;
  }
}

// Finds the slot by descriptor number, so it must run before the close: afterwards the number may
// already stand for another file.
void Forget(int fd) {
  for (HeldLock& lock : g_held)
    if (lock.fd.load() == fd) lock.fd.store(-1);
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::filesystem::path current(path);
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) break;
    // The link's folder is put in front without tidying "..": "etc/cfg" linking to "../x/cfg"
    // gives "etc/../x/cfg", which the kernel resolves correctly even when etc is itself a link. A
    // dangling link yields the missing target's path.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         SameInode(first, second);
}

// A missing file gives neither text nor error. A failure after reading began leaves exists true
// with the text emptied, so callers must look at error before they use text.
FileText ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string_view kind) {
  FileText file;
  // O_NONBLOCK: opening a FIFO waits for a writer otherwise.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) file.error = path + ": cannot read (" + Reason(errno) + ")";
    return file;
  }
  const std::string tooLarge =
      path + ": larger than " + SizeText(maxBytes) + ", not " + std::string(kind);
  struct stat info {};
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    file.error = path + ": cannot read (" + Reason(errno) + ")";
  } else if (!S_ISREG(info.st_mode)) {
    file.error = NotRegular(path, info);
  } else if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    file.error = tooLarge;
  } else {
    file.exists = true;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        file.error = path + ": cannot read (" + Reason(errno) + ")";
        break;
      }
      if (n == 0) break;
      file.text.append(buffer, static_cast<std::size_t>(n));
      if (file.text.size() > maxBytes) {  // it grew while being read
        file.error = tooLarge;
        break;
      }
    }
  }
  ::close(fd);
  if (!file.error.empty()) file.text.clear();
  return file;
}

std::string CheckReplaceable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return NotRegular(path, info);
    // Renaming over a file needs rights on the folder only, so without this check a read-only file
    // would be replaced. AT_EACCESS asks for the effective user, the one that later calls act as.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
      return path + ": cannot be changed (" + Reason(errno) + ")";
  } else if (errno != ENOENT) {
    return path + ": " + Reason(errno);
  }
  const std::string folder = FolderOf(path);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == ENOENT ? path + ": cannot open (its folder " + folder + " does not exist)"
                           : path + ": cannot be saved, its folder " + folder +
                                 " cannot be written (" + Reason(errno) + ")";
  return "";
}

std::string CheckSavable(const std::string& path, Existing existing) {
  struct stat info {};
  // lstat, not stat, so that a dangling link also counts as something already there.
  if (existing == Existing::kRefuse && ::lstat(path.c_str(), &info) == 0)
    return path + ": already there; --force to replace it";
  return CheckReplaceable(path);
}

std::string ReplaceFile(const std::string& path, std::string_view text, FileSaveStepHook hook) {
  return SaveFile(path, text, Existing::kReplace, hook);
}

std::string SaveFile(const std::string& path, std::string_view text, Existing existing,
                     FileSaveStepHook hook) {
  if (std::string problem = CheckSavable(path, existing); !problem.empty()) return problem;
  // In the same folder, so that the rename stays on one file system and is atomic.
  const std::filesystem::path target(path);
  // For "cfg/list.txt" the template is "cfg/.list.txt.XXXXXX"; mkstemp writes the chosen name back
  // into temp, which the later rename, link and unlink calls use.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return path + ": cannot create a temporary file (" + Reason(errno) + ")";

  std::string message;
  int error = KeepModeAndOwner(fd, path, message);
  // The halves exist only to give the hook a point midway: 5 bytes are written as 2 and then 3.
  const std::string_view first = text.substr(0, text.size() / 2);
  Reach(hook, FileSaveStep::kBeforeWrite);
  if (error == 0 && !WriteAll(fd, first)) error = errno;
  if (error == 0) Reach(hook, FileSaveStep::kHalfWritten);
  // The data must be on disk before the rename, or a crash could leave the new name on a file
  // whose content was never stored.
  if (error == 0 && (!WriteAll(fd, text.substr(first.size())) || ::fsync(fd) != 0)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) Reach(hook, FileSaveStep::kBeforeRename);
  if (error == 0 && existing == Existing::kReplace && ::rename(temp.c_str(), path.c_str()) != 0)
    error = errno;
  // link() fails with EEXIST rather than replace, on every file system that has links.
  if (error == 0 && existing == Existing::kRefuse) {
    if (::link(temp.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(temp.c_str());
  }
  if (error != 0) {
    ::unlink(temp.c_str());
    if (error == EEXIST) return path + ": already there; --force to replace it";
    // message is set only when the owner could not be kept; other failures are described from the
    // error number.
    return message.empty() ? path + ": cannot save (" + Reason(error) + ")" : message;
  }
  // The rename itself is durable once the folder is flushed; the new file is in place already,
  // so a failure here changes nothing for the caller.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return "";
}

// An flock belongs to the open file, not the process, so a second Take of the same path in this
// process conflicts too: kNo reports it as in use, and kYes waits until the first lock is
// released.
std::optional<FileLock> FileLock::Take(const std::string& path, Wait wait, std::string& error) {
  const std::string lockPath = path + ".lock";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_NOFOLLOW makes a symbolic link at the lock's name an error instead of locking or creating
    // whatever it points to.
    const int fd =
        ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = path + ": cannot lock (" + lockPath + ": " + Reason(errno) + ")";
      return std::nullopt;
    }
    int status;
    while ((status = ::flock(fd, LOCK_EX | (wait == Wait::kNo ? LOCK_NB : 0))) != 0 &&
           errno == EINTR) {
    }
    if (status != 0) {
      // Kept before close, which may overwrite errno.
      const int reason = errno;
      ::close(fd);
      error = reason == EWOULDBLOCK
                  ? path + ": in use by another process (it holds " + lockPath + ")"
                  : path + ": cannot lock (" + Reason(reason) + ")";
      return std::nullopt;
    }
    // The holder before us removes the file before letting go: the lock is then on a file
    // nobody else will look at, and the name must be taken again.
    struct stat held {
    }, named{};
    // Say B waits on inode 7 while A removes the name and lets go, and C then creates inode 8. B
    // now has 7 and C has 8, so without this comparison both would believe they hold the lock.
    if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
        SameInode(held, named)) {
      Remember(fd, lockPath);
      return FileLock(lockPath, fd);
    }
    ::close(fd);
  }
  error = path + ": cannot lock (" + lockPath + " keeps changing)";
  return std::nullopt;
}

FileLock::FileLock(FileLock&& other) noexcept
    : lockPath_(std::move(other.lockPath_)), fd_(other.fd_) {
  // The moved-from object then releases nothing. g_held needs no update, as it knows the lock by
  // its descriptor, which stays the same.
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    lockPath_ = std::move(other.lockPath_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  Release();
}

// The order matters: the handler's slot goes first, then the file's name while the lock is still
// held, and the descriptor last. Unlocking before the removal could take the name from under the
// next holder.
void FileLock::Release() {
  if (fd_ < 0) return;
  Forget(fd_);
  RemoveIfHeld(fd_, lockPath_.c_str());
  ::close(fd_);  // closing the descriptor lets go of the lock
  fd_ = -1;
}

int OpenLogFile(const std::string& path, const std::vector<OtherFile>& others, std::string& error) {
  // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) instead of waiting for a reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno == ENXIO ? path + ": a FIFO nobody reads"
                           : path + ": cannot write (" + Reason(errno) + ")";
    return -1;
  }
  struct stat info {
  }, devNull{};
  bool fine = ::fstat(fd, &info) == 0;
  if (!fine) {
    error = path + ": cannot write (" + Reason(errno) + ")";
  } else if (S_ISREG(info.st_mode)) {
    for (const OtherFile& other : others) {
      struct stat otherInfo {};
      if (::stat(other.path.c_str(), &otherInfo) == 0 && SameInode(info, otherInfo)) {
        error = path + ": is " + other.role + " (" + other.path + "); it must be a file of its own";
        fine = false;
        break;
      }
    }
    if (fine && ::ftruncate(fd, 0) != 0) {
      error = path + ": cannot write (" + Reason(errno) + ")";
      fine = false;
    }
  } else if (!S_ISFIFO(info.st_mode) && ::isatty(fd) != 1 &&
             !(::stat("/dev/null", &devNull) == 0 && SameInode(info, devNull))) {
    error = NotRegular(path, info) + "; a trace goes to a file, a pipe or a terminal";
    fine = false;
  }
  if (fine) {
    // Non-blocking mode was wanted for the open alone. Left on, a full pipe would fail with
    // EAGAIN, which WriteAll takes for an error, instead of waiting for the reader.
    const int flags = ::fcntl(fd, F_GETFL);
    fine = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    if (!fine) error = path + ": cannot write (" + Reason(errno) + ")";
  }
  if (fine) return fd;
  ::close(fd);
  return -1;
}

// The base class is built before buffer_ exists, so it starts with no buffer; rdbuf then attaches
// it and clears the error state that a null buffer sets.
DescriptorStream::DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) {
  rdbuf(&buffer_);
}

DescriptorStream::~DescriptorStream() {
  if (buffer_.Fd() >= 0) ::close(buffer_.Fd());
}

// No put area is ever set, so each single character arrives here. An eof argument carries no
// character and must be answered with something other than eof, which would mean failure.
DescriptorStream::Buffer::int_type DescriptorStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return WriteAll(fd_, std::string_view(&byte, 1)) ? c : traits_type::eof();
}

// A failure partway reports 0 although some bytes may be out; any count short of n makes the
// stream set badbit.
std::streamsize DescriptorStream::Buffer::xsputn(const char* s, std::streamsize n) {
  return WriteAll(fd_, std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}
