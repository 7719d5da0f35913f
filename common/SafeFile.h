#pragma once
// The files the host and the node keep, handled so that no run loses what is in them: only
// regular files of bounded size are read, and never by an open that could block (a FIFO, a
// device); a symbolic link is followed to the file it names; a save replaces the file whole, with
// its mode and owner, and only when the user may write it; one writer at a time holds a lock.
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// The file path leads to: symbolic links in its last part are followed (a relative one from the
// link's folder), so that saving and locking reach the file itself, not the link. The path as
// given when it is no link or the link cannot be read.
std::string FollowLinks(const std::string& path);

// True when both paths exist and are one file (same device and inode), however they are spelt.
bool SameFile(const std::string& a, const std::string& b);

struct FileText {
  bool exists = false;  // false with no error: there is no such file
  std::string text;
  std::string error;  // one line naming the path
};

// Reads the regular file path, of at most maxBytes. Anything else (a folder, a FIFO, a device) is
// refused without waiting for it, and no more than maxBytes + 1 bytes are ever read. kind names
// the file in the errors ("a registry file").
FileText ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string_view kind);

// Empty when a save may replace path: its folder can be written and the file, when there is one,
// is a regular file the user may write. Otherwise one line naming the path.
std::string CheckReplaceable(const std::string& path);

// What a save does with a file already at its path: a file the user keeps (a report, a table, a
// chart, a list, a snapshot) is refused unless the user said to replace it.
enum class Existing { kRefuse, kReplace };

// Empty when a save may write path with that choice: CheckReplaceable, and with kRefuse nothing
// may be there yet ("PATH: already there; --force to replace it").
std::string CheckSavable(const std::string& path, Existing existing);

// The steps of a save, for tests that stop the writer at each one as a crash would.
enum class FileSaveStep { kBeforeWrite, kHalfWritten, kBeforeRename };
using FileSaveStepHook = void (*)(FileSaveStep);

// Replaces path whole or not at all: a temporary file in the same folder gets the mode and owner
// of the file it replaces, is written, flushed and renamed over path. "" on success, else one line
// naming the path.
std::string ReplaceFile(const std::string& path, std::string_view text,
                        FileSaveStepHook hook = nullptr);

// ReplaceFile, or with kRefuse a new file only: the last step is a rename that never replaces,
// so a file that appeared meanwhile is kept too.
std::string SaveFile(const std::string& path, std::string_view text, Existing existing,
                     FileSaveStepHook hook = nullptr);

// One writer at a time for path, through the lock file "PATH.lock" beside it, held for this
// object's life. The lock file is there only while someone holds it: the holder removes it before
// letting go, and a taker that finds the name gone or taken by a new file meanwhile tries again.
// A holder stopped by SIGINT, SIGTERM or SIGHUP removes its lock files on the way out (where no
// one else handles these signals); one that was killed leaves its file unlocked, and the next
// taker takes it over and removes it.
class FileLock {
 public:
  enum class Wait { kNo, kYes };
  // nullopt, with error set to one line naming path, when it cannot be had; with Wait::kNo also
  // when another process holds it.
  static std::optional<FileLock> Take(const std::string& path, Wait wait, std::string& error);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  FileLock(std::string lockPath, int fd) : lockPath_(std::move(lockPath)), fd_(fd) {}
  void Release();

  std::string lockPath_;
  int fd_ = -1;
};

// A file given to a run to write a log to (a trace), that must not be any of the run's own files.
struct OtherFile {
  std::string path;
  std::string role;  // "the node's state file"
};

// Opens path to write a log to, without waiting for anything: a regular file (emptied), a pipe or
// FIFO that someone reads, a terminal or /dev/null. A folder, a FIFO nobody reads, another device
// (/dev/full) or one of others is refused with one line naming path, and nothing is changed.
// The descriptor, or -1.
int OpenLogFile(const std::string& path, const std::vector<OtherFile>& others, std::string& error);

// An output stream writing straight to a file descriptor it owns (no buffering: what was written
// is in the file, and a failed write sets badbit at once).
class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd);
  ~DescriptorStream() override;
  DescriptorStream(const DescriptorStream&) = delete;
  DescriptorStream& operator=(const DescriptorStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd) : fd_(fd) {}
    int Fd() const { return fd_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    int fd_;
  };
  Buffer buffer_;
};
