// One holder at a time through a lock file that is there only while someone holds it.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../control/TempFolder.h"
#include "common/SafeFile.h"

namespace {

TEST(FileLock, ASecondTakerIsRefusedAndTheLockFileGoesWithTheLock) {
  TempFolder folder;
  const std::string path = folder.File("node.state");
  WriteFile(path + ".lock", "");  // as a killed holder leaves it: unlocked, taken over
  std::string error;
  std::optional<FileLock> first = FileLock::Take(path, FileLock::Wait::kNo, error);
  ASSERT_TRUE(first) << error;

  EXPECT_FALSE(FileLock::Take(path, FileLock::Wait::kNo, error));
  EXPECT_EQ(error, path + ": in use by another process (it holds " + path + ".lock)");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string childError;
    ::_exit(FileLock::Take(path, FileLock::Wait::kNo, childError) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got the lock";

  first.reset();
  EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
  EXPECT_TRUE(FileLock::Take(path, FileLock::Wait::kNo, error)) << error;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
