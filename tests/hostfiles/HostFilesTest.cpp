// kz3-host on the files a careless or hostile user gives it: the state file of a running host, a
// trace onto an input, links, read-only files and folders, FIFOs, folders and devices where files
// belong. Whatever it is given, the host either runs or refuses with one line and exit 2 before
// anything runs, never hangs, and leaves no lock file behind. Run as root, every host runs as
// nobody: root may write anything, and a permission test run as root would prove nothing.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/Process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
constexpr auto kTimeLimit = std::chrono::seconds(20);

// Writes value 48 through the sheet: a run that changes the node.
constexpr const char* kWriteScript =
    "open\ntab \"Light 1 and 2\"\ntype 214 \"640\"\nclick 204\nexpect node 48[25] 02 80\nclose\n";

bool Root() {
  return ::geteuid() == 0;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes 25 and 26 of value 48 as the state file holds them ("" when it holds no value 48): what
// the write script writes.
std::string Value48At25(const std::string& state) {
  const std::size_t line = state.find("\nvalue 48 ");
  if (line == std::string::npos) return "";
  std::istringstream bytes(state.substr(line + 10, state.find('\n', line + 1) - line - 10));
  std::vector<std::string> all{std::istream_iterator<std::string>(bytes), {}};
  return all.size() > 26 ? all[25] + " " + all[26] : "";
}

struct Outcome {
  int exit = -1;  // -1: stopped at the time limit or by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;
  bool asRoot = false;  // keep root's rights (only when the tests run as root)
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// One kz3-host process with its standard streams on pipes, in home, as nobody when the tests
// run as root. The rights and the file size limit are set by setpriv and prlimit, which then run
// the host: a program started without fork cannot be given them otherwise.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& args, const std::string& home,
              const RunOptions& options = {}) {
    kz3::SpawnOptions spawn;
    if (Root() && !options.asRoot)
      spawn.argv = {"setpriv", "--reuid=" + std::to_string(kNobody),
                    "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
    if (options.fileSizeLimit != RLIM_INFINITY) {
      // Ignored here, so ignored in the host too: a write past the limit fails instead of
      // killing it.
      ::signal(SIGXFSZ, SIG_IGN);
      spawn.argv.insert(spawn.argv.end(),
                        {"prlimit", "--fsize=" + std::to_string(options.fileSizeLimit), "--"});
    }
    spawn.argv.push_back(KZ3_HOST_PATH);
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.searchPath = true;
    spawn.in = spawn.out = spawn.err = kz3::ChildStream::Pipe();
    spawn.workingDirectory = home;
    for (const char* name : {"KZ3_REGISTRY", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
      spawn.environment[name] = std::nullopt;
    spawn.environment["HOME"] = home;
    for (const auto& [name, value] : options.env) spawn.environment[name] = value;
    kz3::Result<kz3::Process> process = kz3::Process::Spawn(std::move(spawn));
    if (process) process_ = std::move(*process);
  }

  // Reads what comes until standard output has something (true) or both streams end.
  bool WaitForOutput() {
    const auto deadline = Clock::now() + kTimeLimit;
    while (process_ && outcome_.out.empty() &&
           process_->ReadOutput(outcome_.out, outcome_.err, deadline)) {
    }
    return !outcome_.out.empty();
  }

  void Signal(int signal) {
    if (process_) process_->Signal(signal);
  }

  // Gives input, ends it and waits for the host; a host still running at the limit is stopped.
  Outcome Finish(const std::string& input = "") {
    if (!process_) return outcome_;
    if (!input.empty()) (void)!::write(process_->In().Get(), input.data(), input.size());
    process_->In().Reset();
    const auto deadline = Clock::now() + kTimeLimit;
    while (process_->ReadOutput(outcome_.out, outcome_.err, deadline)) {
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max<Clock::duration>(deadline - Clock::now(), {}));
    bool inTime = false;
    // Signal 0 sends nothing: the host is only waited for, and killed after the limit.
    const kz3::Ended ended = process_->Stop(left, 0, &inTime);
    outcome_.exit = inTime && ended.signal == 0 ? ended.code : -1;
    outcome_.signal = ended.signal;
    return outcome_;
  }

 private:
  std::optional<kz3::Process> process_;
  Outcome outcome_;
};

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kz3-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    registry_ = File("R.reg");
    script_ = File("write.kz3");
    Own(folder_);
    if (Root() && Run({"--help"}).exit != 0)
      GTEST_SKIP() << "nobody cannot run " KZ3_HOST_PATH " (a folder on its way is closed)";
    Write(script_, kWriteScript);
    const Outcome registered = Run({"--registry", registry_, "register", KZ3_MODULE_PATH});
    ASSERT_EQ(registered.exit, 0) << registered.err;
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      EXPECT_NE(it->path().extension(), ".lock") << it->path() << " was left behind";
    }
    fs::remove_all(folder_, ec);
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  // Made as the user the hosts run as.
  static void Own(const fs::path& path) {
    if (Root()) {
      ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    Own(path);
  }
  void MakeFolder(const std::string& path) const {
    fs::create_directories(path);
    Own(path);
  }
  Outcome Run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    HostProcess host(args, folder_.string(), options);
    return host.Finish();
  }
  // The write script through a new host with this state file (and trace, when given).
  Outcome RunScript(const std::string& state, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args{"--registry", registry_, "script", script_, "--state", state};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  fs::path folder_;
  std::string registry_;
  std::string script_;
};

// One line on standard error, naming the file; nothing on standard output but what ran before.
void ExpectRefusal(const Outcome& outcome, const std::string& path, const std::string& what) {
  EXPECT_EQ(outcome.exit, 2) << outcome.err;
  EXPECT_THAT(outcome.err, StartsWith(path + ":"));
  EXPECT_THAT(outcome.err, HasSubstr(what));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST_F(HostFiles, ASecondHostOnAStateFileIsRefusedWhileTheFirstRuns) {
  const std::string state = File("node.state");
  HostProcess first({"--registry", registry_, "open", "--headless", "--state", state},
                    folder_.string());
  ASSERT_TRUE(first.WaitForOutput()) << "the first host did not open the sheet";

  const Outcome second = RunScript(state);
  ExpectRefusal(second, state, "in use by another process");
  EXPECT_NE(Value48At25(ReadText(state)), "02 80") << "the refused host wrote the state file";

  EXPECT_EQ(first.Finish("close\n").exit, 0);
  EXPECT_FALSE(fs::exists(state + ".lock"));
  EXPECT_EQ(RunScript(state).exit, 0) << "the lock outlived its host";
  EXPECT_EQ(Value48At25(ReadText(state)), "02 80");
}

TEST_F(HostFiles, AHostStoppedByASignalLeavesNoLockFile) {
  const std::string state = File("node.state");
  for (int signal : {SIGINT, SIGTERM}) {
    HostProcess host({"--registry", registry_, "open", "--headless", "--state", state},
                     folder_.string());
    ASSERT_TRUE(host.WaitForOutput());
    EXPECT_TRUE(fs::exists(state + ".lock"));
    host.Signal(signal);
    EXPECT_EQ(host.Finish().signal, signal);
    EXPECT_FALSE(fs::exists(state + ".lock"));
  }
}

TEST_F(HostFiles, ATraceOntoAFileTheRunReadsOrKeepsIsRefused) {
  const std::string state = File("node.state");
  ASSERT_EQ(RunScript(state).exit, 0);
  const std::string module = File("KZ3.OCX");
  fs::copy_file(KZ3_MODULE_PATH, module);
  Own(module);
  const std::string stateLink = File("state.link");
  fs::create_symlink("node.state", stateLink);
  Own(stateLink);
  const std::string registryLink = File("registry.hardlink");
  fs::create_hard_link(registry_, registryLink);

  const struct {
    std::string trace;
    std::string input;
    const char* role;
  } cases[] = {{state, state, "the node's state file"},
               {registry_, registry_, "the registry"},
               {script_, script_, "the script"},
               {module, module, "the plug-in's module"},
               {stateLink, state, "the node's state file"},
               {registryLink, registry_, "the registry"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    const std::string before = ReadText(c.input);
    const Outcome outcome = RunScript(state, {"--module", module, "--trace", c.trace});
    ExpectRefusal(outcome, c.trace, std::string("is ") + c.role);
    EXPECT_EQ(ReadText(c.input), before);
  }
}

TEST_F(HostFiles, LinkedStateAndRegistryAreWrittenAtTheirTargets) {
  MakeFolder(File("real"));
  const std::string state = File("real/node.state");
  const std::string stateLink = File("node.link");
  const std::string registryLink = File("registry.link");
  fs::create_symlink("real/node.state", stateLink);  // the target is made by the first write
  fs::create_symlink("R.reg", registryLink);
  Own(stateLink);
  Own(registryLink);

  ASSERT_EQ(RunScript(stateLink).exit, 0);
  EXPECT_TRUE(fs::is_symlink(stateLink));
  EXPECT_THAT(ReadText(state), HasSubstr("value 48 "));

  const Outcome unregistered = Run({"--registry", registryLink, "unregister", KZ3_MODULE_PATH});
  ASSERT_EQ(unregistered.exit, 0) << unregistered.err;
  EXPECT_TRUE(fs::is_symlink(registryLink));
  EXPECT_THAT(ReadText(registry_), Not(HasSubstr("KZ3 Control")));
}

TEST_F(HostFiles, AStateFileThatCannotBeSavedIsRefusedAtStart) {
  MakeFolder(File("locked"));
  const std::string saved = File("locked/node.state");
  ASSERT_EQ(RunScript(saved).exit, 0);
  fs::permissions(File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string before = ReadText(saved);

  ExpectRefusal(RunScript(saved), saved, "cannot be written");
  ExpectRefusal(RunScript(File("locked/new.state")), File("locked/new.state"), "cannot be written");
  EXPECT_EQ(ReadText(saved), before);
}

TEST_F(HostFiles, AReadOnlyFileIsNotReplaced) {
  const std::string state = File("node.state");
  ASSERT_EQ(RunScript(state).exit, 0);
  for (const std::string& path : {state, registry_}) fs::permissions(path, fs::perms::owner_read);
  const std::string stateBefore = ReadText(state);
  const std::string registryBefore = ReadText(registry_);

  ExpectRefusal(RunScript(state), state, "cannot be changed");
  ExpectRefusal(Run({"--registry", registry_, "unregister", KZ3_MODULE_PATH}), registry_,
                "cannot be changed");
  EXPECT_EQ(ReadText(state), stateBefore);
  EXPECT_EQ(ReadText(registry_), registryBefore);
  EXPECT_EQ(fs::status(registry_).permissions(), fs::perms::owner_read);
}

TEST_F(HostFiles, ASaveKeepsTheFilesModeAndOwner) {
  if (!Root()) GTEST_SKIP() << "only root can save over another user's file";
  fs::permissions(registry_,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  RunOptions asRoot;
  asRoot.asRoot = true;
  const Outcome outcome = Run({"--registry", registry_, "unregister", KZ3_MODULE_PATH}, asRoot);
  ASSERT_EQ(outcome.exit, 0) << outcome.err;
  struct stat info {};
  ASSERT_EQ(::stat(registry_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0640);
  EXPECT_THAT(ReadText(registry_), Not(HasSubstr("KZ3 Control")));
}

TEST_F(HostFiles, ATraceThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  const std::string state = File("node.state");
  ExpectRefusal(RunScript(state, {"--trace", "/dev/full"}), "/dev/full", "not a regular file");
  EXPECT_FALSE(fs::exists(state)) << "the node was changed";
}

TEST_F(HostFiles, ATraceThatBreaksOffLaterSaysTheNodeWasChanged) {
  const std::string state = File("node.state");
  const std::string trace = File("trace.jsonl");
  // The state file (under 1 KiB) can be saved, the trace (about 2 KiB) cannot be written whole.
  RunOptions limited;
  limited.fileSizeLimit = 1024;
  HostProcess host({"--registry", registry_, "script", script_, "--state", state, "--trace", trace},
                   folder_.string(), limited);
  const Outcome outcome = host.Finish();
  ExpectRefusal(outcome, trace, "cannot write the trace; the node was changed (");
  EXPECT_THAT(ReadText(state), HasSubstr("value 48 "));
}

// Files of the wrong kind or size are refused at once, without reading them.
TEST_F(HostFiles, WhatIsNoFileIsRefusedWithoutWaitingOrReadingIt) {
  const std::string fifo = File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Own(fifo);
  const std::string huge = File("huge.kz3");
  Write(huge, "");
  fs::resize_file(huge, 3ull << 30);  // sparse: no disk space taken
  MakeFolder(File("folder"));
  const std::string state = File("node.state");

  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string named;
    const char* what;
  } cases[] = {
      {{"script", File("folder")}, {}, File("folder"), "not a regular file (a folder)"},
      {{"script", "/dev/zero"}, {}, "/dev/zero", "not a regular file (a device)"},
      {{"script", huge}, {}, huge, "larger than 16 MiB, not a script"},
      {{"script", fifo}, {}, fifo, "not a regular file (a FIFO)"},
      {{"script", script_, "--state", fifo}, {}, fifo, "not a regular file (a FIFO)"},
      {{"script", script_, "--trace", fifo}, {}, fifo, "a FIFO nobody reads"},
      {{"--registry", fifo, "list"}, {}, fifo, "not a regular file (a FIFO)"},
      {{"--registry", fifo, "register", KZ3_MODULE_PATH}, {}, fifo, "not a regular file"},
      {{"--registry", fifo, "script", script_}, {}, fifo, "not a regular file (a FIFO)"},
      {{"list"}, {{"KZ3_REGISTRY", fifo}}, fifo, "not a regular file (a FIFO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    if (args[0] != "--registry" && args[0] != "list")
      args.insert(args.begin(), {"--registry", registry_});
    const auto started = Clock::now();
    RunOptions options;
    options.env = c.env;
    ExpectRefusal(Run(args, options), c.named, c.what);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  }
  EXPECT_FALSE(fs::exists(state));
}

TEST_F(HostFiles, ATraceGoesToAPipeOrATerminalTheUserAskedFor) {
  // As root when the tests run as root: nobody may not open a pipe root made.
  RunOptions asRoot;
  asRoot.asRoot = true;
  const Outcome piped =
      Run({"--registry", registry_, "script", script_, "--trace", "/dev/stdout"}, asRoot);
  EXPECT_EQ(piped.exit, 0) << piped.err;
  EXPECT_THAT(piped.out, HasSubstr("{\"t\":0,\"action\":\"open\"}"));
  EXPECT_EQ(RunScript(File("node.state"), {"--trace", "/dev/null"}).exit, 0);
  EXPECT_THAT(ReadText(File("node.state")), HasSubstr("value 48 "));
}

TEST_F(HostFiles, ACommandThatChangesNothingLeavesNothingOnDisk) {
  const std::string nowhere = File("new/kz3/registry.reg");
  const Outcome outcome = Run({"--registry", nowhere, "unregister", KZ3_MODULE_PATH});
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  EXPECT_FALSE(fs::exists(File("new")));

  const Outcome bad = Run({"--registry", registry_, "register", script_});  // not a module
  EXPECT_EQ(bad.exit, 2);
  Write(File("broken.reg"), "not a registry\n");
  ExpectRefusal(Run({"--registry", File("broken.reg"), "register", KZ3_MODULE_PATH}),
                File("broken.reg"), "not a registry file");
  // No lock file is left: TearDown looks.
}

}  // namespace
