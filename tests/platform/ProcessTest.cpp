// The one spawn helper: streams, passed descriptors, bounded waits, and no child or grandchild
// left running after a timeout or once its Process is gone.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../control/TempFolder.h"
#include "common/Process.h"

namespace kz3 {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Fills in the command line alone; each test then sets the streams, descriptors or group it needs.
SpawnOptions Shell(const std::string& script) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

// True once pid is gone or a zombie nobody here waits for.
bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string state;
    // The stat line starts with pid, name in parentheses and state, so three reads into one string
    // leave the state. A file that cannot be opened or read means the pid is gone.
    if (!stat || !(stat >> state >> state >> state) || state == "Z") return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The pid of a grandchild the script started in the background and printed first.
pid_t FirstLinePid(Process& process) {
  std::string out, err;
  // One deadline for the whole loop, so output that trickles in cannot extend the wait.
  const auto deadline = Process::Clock::now() + 10s;
  while (out.find('\n') == std::string::npos && process.ReadOutput(out, err, deadline)) {
  }
  // atoi stops at the newline. If the stream ended or the time ran out with nothing read, the
  // result is 0, which is no child's pid.
  return static_cast<pid_t>(std::atoi(out.c_str()));
}

TEST(Process, RunsToItsEndWithItsStreamsAndExitStatus) {
  const Ran ran = RunToEnd(Shell("read x; echo \"got $x\"; echo oops >&2; exit 3"), "hello\n", 10s);
  ASSERT_TRUE(ran.ended);
  EXPECT_TRUE(ran.ended->Exited(3));
  EXPECT_EQ(ran.out, "got hello\n");
  EXPECT_EQ(ran.err, "oops\n");

  // $$ is the shell itself, so the child dies by a signal instead of exiting. Status() then
  // follows the shell's convention: 128 + 9 = 137.
  const Ran killed = RunToEnd(Shell("kill -9 $$"), "", 10s);
  ASSERT_TRUE(killed.ended);
  EXPECT_EQ(killed.ended->signal, SIGKILL);
  EXPECT_EQ(killed.Status(), 128 + SIGKILL);
}

// The failed exec comes back from Spawn itself, with the system's reason, not as the exit status
// of a child.
TEST(Process, AProgramThatCannotRunIsAnErrorNamingIt) {
  SpawnOptions options;
  options.argv = {"/nonexistent/kz3-program"};
  const Result<Process> process = Process::Spawn(options);
  ASSERT_FALSE(process);
  EXPECT_EQ(process.Failure().message,
            "cannot run /nonexistent/kz3-program: No such file or directory");
}

TEST(Process, FilesEnvironmentFolderAndPassedDescriptors) {
  TempFolder folder;
  int result[2];
  // Close-on-exec keeps both ends out of the child, which gets the write end only as descriptor 3
  // through passFds.
  ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
  OwnedFd readEnd(result[0]), writeEnd(result[1]);
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec, not passed
  ASSERT_GE(leaked, 0);
  // ${KZ3_GONE-unset} prints "unset" only for a variable that does not exist, not for an empty
  // one. The final exit 0 hides the status of the test command, which fails when nothing leaked.
  SpawnOptions options = Shell(
      "pwd; echo \"$KZ3_SET ${KZ3_GONE-unset}\"; echo done >&3; "
      "test -e /dev/fd/" +
      std::to_string(leaked) + " && echo leaked; exit 0");
  options.environment = {{"KZ3_SET", "yes"}, {"KZ3_GONE", std::nullopt}};
  ::setenv("KZ3_GONE", "still", 1);
  options.workingDirectory = folder.Path().string();
  options.in = ChildStream::Null();
  options.out = ChildStream::File(folder.File("out"));
  options.passFds = {{writeEnd.Get(), 3}};
  Result<Process> process = Process::Spawn(options);
  ::unsetenv("KZ3_GONE");
  ::close(leaked);
  ASSERT_TRUE(process) << process.Failure().message;
  // While this process held a write end too, the read below would block forever if the child wrote
  // nothing; now it would see the end of the stream.
  writeEnd.Reset();  // the child holds the only write end now
  const std::optional<Ended> ended = process->Wait(10s);
  ASSERT_TRUE(ended && ended->Exited(0));
  std::ifstream out(folder.File("out"));
  const std::string text{std::istreambuf_iterator<char>(out), {}};
  EXPECT_EQ(text, std::filesystem::canonical(folder.Path()).string() + "\nyes unset\n");
  char buffer[16] = {};
  EXPECT_EQ(::read(readEnd.Get(), buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "done\n");
}

TEST(Process, ATimeoutEndsTheWholeGroup) {
  // An ignored signal stays ignored across exec, so the background sleep ignores SIGTERM as well.
  // Only SIGKILL to the whole group ends both.
  SpawnOptions options = Shell("trap '' TERM; sleep 30 & echo $!; wait");
  options.out = ChildStream::Pipe();
  options.ownGroup = true;
  Result<Process> process = Process::Spawn(options);
  ASSERT_TRUE(process) << process.Failure().message;
  const pid_t grandchild = FirstLinePid(*process);
  ASSERT_GT(grandchild, 0);
  EXPECT_FALSE(process->Wait(100ms));  // still running: the limit is kept
  bool inTime = true;
  const Ended ended = process->Stop(200ms, SIGTERM, &inTime);
  EXPECT_FALSE(inTime);  // it ignores SIGTERM
  EXPECT_EQ(ended.signal, SIGKILL);
  EXPECT_TRUE(GoneWithin(grandchild, 5s));
  EXPECT_EQ(process->EndedFd(), -1);
}

TEST(Process, OneThatGoesKillsWhatItStillRuns) {
  // Declared outside the block so that the pids can still be checked after the Process is
  // destroyed.
  pid_t child = -1, grandchild = -1;
  {
    SpawnOptions options = Shell("sleep 30 & echo $!; wait");
    options.out = ChildStream::Pipe();
    options.ownGroup = true;
    Result<Process> process = Process::Spawn(options);
    ASSERT_TRUE(process) << process.Failure().message;
    child = process->Pid();
    grandchild = FirstLinePid(*process);
  }
  EXPECT_TRUE(GoneWithin(child, 5s));
  EXPECT_TRUE(GoneWithin(grandchild, 5s));
}

}  // namespace
}  // namespace kz3
