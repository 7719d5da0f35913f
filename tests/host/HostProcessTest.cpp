// kz3-host run as a user runs it: its own process, input on its stdin, the exit status and both
// output streams as they come out. For faults that only show end to end (a crash, an abort, a
// command that runs when it should not).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "../control/TempFolder.h"
#include "common/Process.h"

namespace {

struct Outcome {
  int status = -1;  // the exit status; 128 + the signal when a signal ended it
  std::string out, err;
};

// Environment changes: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    registry = folder.File("R.reg");
    ASSERT_EQ(Run({KZ3_HOST_PATH, "--registry", registry, "register", KZ3_MODULE_PATH}).status, 0);
  }

  Outcome Run(const std::vector<std::string>& args, const std::string& input = "",
              const EnvChanges& changes = {}) {
    kz3::SpawnOptions options;
    options.argv = args;
    options.environment = changes;
    const kz3::Ran ran = kz3::RunToEnd(std::move(options), input, std::chrono::seconds(60));
    if (!ran.ended) ADD_FAILURE() << "cannot run " << args[0] << " to its end: " << ran.err;
    return {ran.Status(), ran.out, ran.err};
  }

  // kz3-host with the test's registry.
  Outcome Host(std::vector<std::string> args, const std::string& input = "",
               const EnvChanges& changes = {}) {
    args.insert(args.begin(), {KZ3_HOST_PATH, "--registry", registry});
    return Run(args, input, changes);
  }

  TempFolder folder;
  std::string registry;
};

TEST_F(HostProcess, ALineOverTheLimitIsRefusedWholeAndTheNextLineRuns) {
  // The tail of the long comment would fail loudly if it ran; so would the next line, which
  // must run. A line of exactly the limit is a line like any other.
  const std::string input = "#" + std::string(70000, ' ') + "tab 99\n" + "tab 42\n" + "#" +
                            std::string(65535, ' ') + "\n";
  const Outcome o = Host({"open", "--headless"}, input);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "stdin:1: line longer than 65536 bytes; none of it runs\n"
            "stdin:2: expected a tab from 1 to 19, found tab 42\n");
}

// A run without a window or a picture (a batch starts one a node) loads none of the desktop's
// libraries; a picture loads them.
TEST_F(HostProcess, OnlyWindowsAndPicturesLoadTheDesktop) {
  const Outcome headless = Host({"dump"}, "", {{"LD_DEBUG", "files"}});
  EXPECT_EQ(headless.status, 0);
  EXPECT_EQ(headless.err.find("libkz3qt"), std::string::npos);
  EXPECT_EQ(headless.err.find("libQt6"), std::string::npos);
#if defined(KZ3_HOST_QT)
  const Outcome picture = Host({"screenshot", folder.File("shots")}, "",
                               {{"LD_DEBUG", "files"}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(picture.status, 0) << picture.err;
  EXPECT_NE(picture.err.find("libkz3qt"), std::string::npos);
#endif
}

// Every way to a module (register, --module, the registry's entry) checks the file before it
// is mapped: a module cut short is one line and exit 2, never a bus error.
TEST_F(HostProcess, AModuleCutShortIsRefusedInOneLine) {
  const std::string cut = folder.File("cut.ocx");
  WriteFile(cut, ReadFile(KZ3_MODULE_PATH).substr(0, 100000));
  const std::string text = ReadFile(registry);
  std::string pointsAtCut = text;
  pointsAtCut.replace(pointsAtCut.find(KZ3_MODULE_PATH), std::string(KZ3_MODULE_PATH).size(), cut);
  WriteFile(folder.File("cut.reg"), pointsAtCut);
  const std::string refused = cut +
                              ": not a loadable module: the file ends inside its loadable "
                              "segments (cut short?)";
  const std::vector<std::vector<std::string>> runs = {
      {KZ3_HOST_PATH, "--registry", folder.File("new.reg"), "register", cut},
      {KZ3_HOST_PATH, "--registry", registry, "dump", "--module", cut},
      {KZ3_HOST_PATH, "--registry", folder.File("cut.reg"), "dump"},
  };
  for (const std::vector<std::string>& args : runs) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << args[3];
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1).find(refused), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// "open" with a display named but not there runs in the terminal, as with no display at all,
// instead of Qt ending the process.
TEST_F(HostProcess, ADisplayThatIsNotThereFallsBackToTheTerminal) {
  const EnvChanges none = {{"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"QT_QPA_PLATFORM", std::nullopt},
                           {"XDG_RUNTIME_DIR", folder.Path().string()}};
  const std::vector<EnvChanges> displays = {
      {{"WAYLAND_DISPLAY", "nothing"}},
      {{"QT_QPA_PLATFORM", "xcb"}},
      {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "nothing"}},
      {{"DISPLAY", folder.File("no-such-socket") + ":0"}},
  };
  for (const EnvChanges& display : displays) {
    EnvChanges env = none;
    for (const auto& [name, value] : display) env[name] = value;
    const Outcome o = Host({"open"}, "close\n", env);
    EXPECT_EQ(o.status, 0) << display.begin()->first << "=" << *display.begin()->second << "\n"
                           << o.err;
    EXPECT_NE(o.out.find("Sheet \"KZ3\", 19 tabs"), std::string::npos);
  }
}

}  // namespace
