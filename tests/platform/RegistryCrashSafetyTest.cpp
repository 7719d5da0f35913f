// A registry save stopped at any step, as a crash would stop it, leaves the old file whole, and
// the next save afterwards is whole too.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "registry/RegistryStore.h"

namespace {

RegistrySaveStep g_crashAt;
void CrashAt(RegistrySaveStep step) {
  if (step == g_crashAt) std::_Exit(0);  // no clean-up of any kind, as in a crash
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Registers a class of n values under CLSID\{name} and saves.
std::string SaveClass(const std::string& path, const std::string& name, int n) {
  RegistrySession session(path);
  if (!session.Ok()) return session.Error();
  RegistryKey& key = session.Tree().Create("CLSID\\" + name);
  for (int i = 0; i < n; ++i) key.SetValue("Value" + std::to_string(i), std::string(40, 'x'));
  return session.Commit();
}

class RegistryCrashSafety : public ::testing::TestWithParam<RegistrySaveStep> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kz3-regcrash-" + std::to_string(::getpid()) + "-" +
               std::to_string(static_cast<int>(GetParam())));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "registry.reg").string();
    ASSERT_EQ(SaveClass(path_, "Old", 50), "");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs a save of a new class in a child process that stops at the step under test.
  void StoppedSave() {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_crashAt = GetParam();
      SetRegistrySaveStepHookForTesting(&CrashAt);
      SaveClass(path_, "New", 50);
      std::_Exit(3);  // the hook never fired
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer did not reach the step";
  }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_P(RegistryCrashSafety, StoppedSaveLeavesTheOldFileWhole) {
  const std::string before = ReadFile(path_);
  StoppedSave();
  EXPECT_EQ(ReadFile(path_), before);
  const RegistryParseResult parsed = RegistryStore(path_).Load();
  ASSERT_TRUE(parsed.tree) << parsed.error;
  EXPECT_NE(parsed.tree->Find("CLSID\\Old"), nullptr);
  EXPECT_EQ(parsed.tree->Find("CLSID\\New"), nullptr);
}

TEST_P(RegistryCrashSafety, TheNextSaveAfterAStopIsWhole) {
  StoppedSave();
  // The lock of the stopped writer died with it; leftover temporary files are ignored.
  ASSERT_EQ(SaveClass(path_, "New", 50), "");
  const RegistryParseResult parsed = RegistryStore(path_).Load();
  ASSERT_TRUE(parsed.tree) << parsed.error;
  EXPECT_NE(parsed.tree->Find("CLSID\\Old"), nullptr);
  EXPECT_NE(parsed.tree->Find("CLSID\\New"), nullptr);
}

std::string StepName(const ::testing::TestParamInfo<RegistrySaveStep>& info) {
  static const char* const names[] = {"BeforeWrite", "HalfWritten", "BeforeRename"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryStep, RegistryCrashSafety,
                         ::testing::Values(RegistrySaveStep::kBeforeWrite,
                                           RegistrySaveStep::kHalfWritten,
                                           RegistrySaveStep::kBeforeRename),
                         StepName);

}  // namespace
