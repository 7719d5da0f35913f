// The served nodes in the server's process: a unit saving a write holds up no other unit, and
// the write is answered only once it is saved.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "control/TempFolder.h"
#include "link/RegisterMap.h"
#include "node/NodeState.h"
#include "server/NodeUnits.h"
#include "server/StateFolder.h"

namespace kz3 {
namespace {

using namespace std::chrono_literals;

// A save that stops before its rename until the test lets it go on; the hook is a plain function,
// so what it waits on is here.
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_saving = false, g_released = false;

void HoldSave(FileSaveStep step) {
  if (step != FileSaveStep::kBeforeRename) return;
  std::unique_lock lock(g_mutex);
  g_saving = true;
  g_changed.notify_all();
  g_changed.wait_for(lock, 30s, [] { return g_released; });
}

// Waits up to the limit for done, under g_mutex.
bool Within(std::chrono::milliseconds limit, const bool& done) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, limit, [&] { return done; });
}

link::Request Setpoints(int unit, std::vector<std::uint16_t> written = {}) {
  const bool write = !written.empty();
  return {unit, write ? link::kWriteMany : link::kReadHolding, link::FirstRegister(54), 6,
          std::move(written)};
}

TEST(NodeUnits, AUnitSavingAWriteHoldsUpNoOtherAndAnswersOnceSaved) {
  TempFolder folder;
  std::string error;
  std::optional<StateFolder> state = StateFolder::Open(folder.Path().string(), error);
  ASSERT_TRUE(state) << error;
  NodeUnits units(1, 2);
  ASSERT_EQ(units.KeepIn(*state), std::nullopt);
  g_saving = g_released = false;
  SetSaveStepHookForTesting(HoldSave);

  const std::vector<std::uint16_t> written(6, 0x0900);
  link::Reply wrote, read;
  bool writeAnswered = false, readAnswered = false;
  std::thread writer([&] {
    wrote = units.Answer(Setpoints(1, written), false);
    std::scoped_lock lock(g_mutex);
    writeAnswered = true;
    g_changed.notify_all();
  });
  const bool saving = Within(10s, g_saving);
  std::thread reader([&] {
    read = units.Answer(Setpoints(2), false);
    std::scoped_lock lock(g_mutex);
    readAnswered = true;
    g_changed.notify_all();
  });
  const bool readWhileSaving = Within(5s, readAnswered);
  bool writeBeforeSaved = false;
  {
    std::scoped_lock lock(g_mutex);
    writeBeforeSaved = writeAnswered;
    g_released = true;
    g_changed.notify_all();
  }
  reader.join();
  writer.join();
  SetSaveStepHookForTesting(nullptr);

  ASSERT_TRUE(saving) << "unit 1's write never reached its save";
  EXPECT_TRUE(readWhileSaving) << "unit 2 waited for unit 1's save";
  EXPECT_EQ(read.exception, 0);
  EXPECT_EQ(read.registers.size(), 6u);
  EXPECT_FALSE(writeBeforeSaved) << "a write was answered before it was on disk";
  EXPECT_EQ(wrote.exception, 0);
  EXPECT_EQ(units.Answer(Setpoints(1), false).registers, written);
  EXPECT_EQ(LoadNodeStateFile(state->FileFor(1)).state.settings[54],
            std::vector<std::uint8_t>({9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0}));
}

}  // namespace
}  // namespace kz3
