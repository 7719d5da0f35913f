// A save stopped at any step, as a crash or a power cut would stop it, leaves the old file or
// the new one whole: never a mixture, never a half-written file in its place.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "node/NodeCatalogue.h"
#include "node/NodeState.h"
#include "node/SimulatedNode.h"

namespace {

using kz3::SaveStep;

SaveStep g_crashAt;

void CrashAt(SaveStep step) {
  if (step == g_crashAt) std::_Exit(0);  // no clean-up of any kind, as in a crash
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CrashSafety : public ::testing::TestWithParam<SaveStep> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kz3-crash-" + std::to_string(::getpid()) + "-" +
               std::to_string(static_cast<int>(GetParam())));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "node.state").string();
    // Whole states: every setting of the factory node, differing in the name and value 55.
    kz3::SimulatedNode node;
    for (const kz3::NodeValueInfo& v : kz3::NodeCatalogue())
      if (v.kind == kz3::ValueKind::kSetting) oldState_.settings[v.index] = node.Bytes(v.index);
    newState_ = oldState_;
    oldState_.name = "Old room";
    oldState_.settings[55] = {0x12, 0x34};
    newState_.name = "New room";
    newState_.settings[55] = {0xAB, 0xCD};
    ASSERT_EQ(kz3::SaveNodeStateFile(path_, oldState_), std::nullopt);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::string path_;
  kz3::NodeState oldState_, newState_;
};

TEST_P(CrashSafety, StoppedSaveLeavesTheOldFileWhole) {
  const std::string before = ReadFile(path_);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_crashAt = GetParam();
    kz3::SetSaveStepHookForTesting(&CrashAt);
    kz3::SaveNodeStateFile(path_, newState_);
    std::_Exit(3);  // the save was not stopped: the hook never fired
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer did not reach the step";
  EXPECT_EQ(ReadFile(path_), before);
  const auto parsed = kz3::ParseNodeState(ReadFile(path_), path_);
  ASSERT_TRUE(parsed.state) << parsed.error;
  EXPECT_EQ(parsed.state->name, "Old room");
}

TEST_P(CrashSafety, TheNextSaveAfterAStopIsWhole) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_crashAt = GetParam();
    kz3::SetSaveStepHookForTesting(&CrashAt);
    kz3::SaveNodeStateFile(path_, newState_);
    std::_Exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Leftover temporary files of the stopped save do not disturb the next one.
  ASSERT_EQ(kz3::SaveNodeStateFile(path_, newState_), std::nullopt);
  const auto parsed = kz3::ParseNodeState(ReadFile(path_), path_);
  ASSERT_TRUE(parsed.state) << parsed.error;
  EXPECT_EQ(parsed.state->settings.at(55), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

std::string StepName(const ::testing::TestParamInfo<SaveStep>& info) {
  static const char* const names[] = {"BeforeWrite", "HalfWritten", "BeforeRename"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CrashSafety,
                         ::testing::Values(SaveStep::kBeforeWrite, SaveStep::kHalfWritten,
                                           SaveStep::kBeforeRename),
                         StepName);

}  // namespace
