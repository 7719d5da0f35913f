// The registry file on disk: sessions save atomically and only what changed, a file that does not
// parse is reported and kept, two processes writing at once both keep their changes, and the
// file is found where the command line, the environment or the XDG folders say.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "../control/TempFolder.h"
#include "registry/RegistryStore.h"
#include "registry/WinReg.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Tells whether a file was replaced: a save renames a new file over the old one, which changes the
// inode number. A file that is not there gives 0.
ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  TempFolder folder;
  // The folder "sub" does not exist yet, so the first save has to make it. The member uses folder
  // and must stay declared after it.
  std::string path = folder.File("sub/registry.reg");
};

// The registry calls take no session: while one is open, they work on its tree. The inner block
// ends the session before the file is checked.
TEST_F(RegistryStoreTest, SessionIsTheCurrentRegistryAndCommitSavesIt) {
  {
    RegistrySession session(path);
    ASSERT_TRUE(session.Ok()) << session.Error();
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\Node", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueA(key, "ProgramID", REG_SZ, "93 4B", 5), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(session.Commit(), "");
  }
  EXPECT_FALSE(registry::KeyExists("CLSID\\{A}")) << "the session's tree is gone with it";
  // Reads the file anew, so this sees what was saved and not what was in memory.
  const RegistryParseResult saved = RegistryStore(path).Load();
  ASSERT_TRUE(saved.tree) << saved.error;
  EXPECT_EQ(*saved.tree->Find("CLSID\\{A}\\Node\\ProgramID")->Value(""), "93 4B");
  // Nothing but the file is left in the folder: no temporary file, no lock file.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.File("sub")))
    entries.push_back(entry.path().filename().string());
  EXPECT_THAT(entries, ::testing::ElementsAre("registry.reg"));
}

// Commit returns an empty string for success, also when there was nothing to write.
TEST_F(RegistryStoreTest, UnchangedOrUncommittedTreeIsNotWritten) {
  {
    RegistrySession session(path);
    registry::CreateKey("A");
    ASSERT_EQ(session.Commit(), "");
  }
  // Taken after the first save; the one comparison at the end covers both sessions that follow.
  const ino_t before = Inode(path);
  {
    RegistrySession session(path);
    registry::CreateKey("A");  // already there
    EXPECT_EQ(session.Commit(), "");
  }
  {
    RegistrySession session(path);
    registry::CreateKey("B");  // dropped: no Commit
  }
  EXPECT_EQ(Inode(path), before) << "the file was rewritten";
  EXPECT_EQ(RegistryStore(path).Load().tree->Find("B"), nullptr);
}

TEST_F(RegistryStoreTest, ACommitKeepsTheFilesComments) {
  std::filesystem::create_directories(folder.File("sub"));
  // The first comment is set off by a blank line and belongs to the file; the second stands
  // directly above its key.
  WriteFile(path,
            "Windows Registry Editor Version 5.00\n; kept by hand\n\n; the viewer\n"
            "[HKEY_CLASSES_ROOT\\Viewer]\n@=\"v\"\n");
  {
    RegistrySession session(path);
    ASSERT_TRUE(session.Ok()) << session.Error();
    registry::CreateKey("CLSID\\{A}");
    ASSERT_EQ(session.Commit(), "");
  }
  const std::string saved = ReadFile(path);
  EXPECT_THAT(saved, HasSubstr("\n; kept by hand\n"));
  EXPECT_THAT(saved, HasSubstr("\n; the viewer\n[HKEY_CLASSES_ROOT\\Viewer]\n"));
  EXPECT_THAT(saved, HasSubstr("[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n"));
}

// A session on a registry whose folder is not there yet makes the folder only when it saves, and
// adds to what another session saved there meanwhile.
TEST_F(RegistryStoreTest, ASessionWithoutAFolderMakesItOnlyToSave) {
  // Held in an optional so that it can be ended by reset() before the file is read. It opens while
  // there is neither folder nor file.
  std::optional<RegistrySession> first(std::in_place, path);
  ASSERT_TRUE(first->Ok()) << first->Error();
  {
    RegistrySession second(path);
    // Goes to the second session's tree, as the latest one opened is the current registry. When it
    // ends, the first is current again and gets key A below.
    registry::CreateKey("B");
    ASSERT_EQ(second.Commit(), "");
  }
  registry::CreateKey("A");
  // The first session started from an empty registry and knows nothing of B. Writing just its own
  // tree would lose B, so the commit has to bring in what is in the file by now.
  ASSERT_EQ(first->Commit(), "");
  first.reset();
  const RegistryParseResult saved = RegistryStore(path).Load();
  ASSERT_TRUE(saved.tree) << saved.error;
  EXPECT_NE(saved.tree->Find("A"), nullptr);
  EXPECT_NE(saved.tree->Find("B"), nullptr);

  const std::string other = folder.File("other/registry.reg");
  { RegistrySession unchanged(other); }
  EXPECT_FALSE(std::filesystem::exists(folder.File("other")));
}

TEST_F(RegistryStoreTest, FileThatDoesNotParseIsReportedAndKept) {
  std::filesystem::create_directories(folder.File("sub"));
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID]\n@=\"cut";
  WriteFile(path, damaged);
  RegistrySession session(path);
  EXPECT_FALSE(session.Ok());
  EXPECT_THAT(session.Error(), StartsWith(path + ":4: "));
  registry::CreateKey("A");  // lands in the process's memory registry, not in the file
  // A session that failed to load gives its load error again and writes nothing, or the user's
  // damaged file would be replaced by an almost empty one.
  EXPECT_EQ(session.Commit(), session.Error());
  EXPECT_EQ(ReadFile(path), damaged);
  EXPECT_THAT(RegistryStore(path).Load().error, StartsWith(path + ":4: "));
  // The memory registry outlives this session, so the key is removed for the tests that follow.
  registry::DeleteTree("A");
}

// A file that is not there is the normal first start and no error; a path that exists but is a
// folder is one.
TEST_F(RegistryStoreTest, MissingFileIsAnEmptyRegistryAndAFolderIsNoFile) {
  const RegistryParseResult missing = RegistryStore(path).Load();
  ASSERT_TRUE(missing.tree);
  EXPECT_EQ(*missing.tree, RegistryTree());
  EXPECT_THAT(RegistryStore(folder.Path().string()).Load().error, HasSubstr("not a regular file"));
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceBothKeepTheirChanges) {
  constexpr int kRounds = 25;
  // Two pipes make a starting gate: the child reports on ready and then waits on go, so that both
  // loops run at the same time.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  // Opens a new session for each key, so each round is a full load, change and save. Without
  // protection between processes, one would save a tree loaded before the other's last commit and
  // drop its key.
  auto writeKeys = [&](const char* who) {
    for (int i = 0; i < kRounds; ++i) {
      RegistrySession session(path);
      if (!session.Ok()) return false;
      registry::CreateKey("CLSID\\{" + std::string(who) + std::to_string(i) + "}\\Node");
      if (!session.Commit().empty()) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit, so neither the fixture's destructors nor the rest of the test run a
  // second time in it.
  if (child == 0) {
    char c = 0;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    ::_exit(writeKeys("child") ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  // Runs before waitpid; waiting for the child first would put the two writers one after the
  // other.
  EXPECT_TRUE(writeKeys("parent"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  const RegistryParseResult saved = RegistryStore(path).Load();
  ASSERT_TRUE(saved.tree) << saved.error;
  // Looks for all 50 keys, 25 from each process.
  for (const char* who : {"parent", "child"})
    for (int i = 0; i < kRounds; ++i)
      EXPECT_NE(saved.tree->Find("CLSID\\{" + std::string(who) + std::to_string(i) + "}\\Node"),
                nullptr)
          << who << " " << i << " was lost";
}

// The surroundings of one lookup. A null pointer means the variable is not set, which is a
// different case from an empty string.
struct Location {
  const char* what;
  std::optional<std::string> commandLine;
  const char* registryEnv;
  const char* dataHome;
  const char* home;
  std::string expected;
};

void PrintTo(const Location& c, std::ostream* os) {
  *os << c.what;
}

class RegistryLocation : public ::testing::TestWithParam<Location> {
 protected:
  void SetUp() override {
    // Remembers only variables that are set, so that TearDown can leave the others unset.
    for (const char* name : kNames)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  }
  void TearDown() override {
    // Clears all three first; restoring alone would leave behind a variable that the test set and
    // that was not there before.
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // setenv takes no null pointer, so null is turned into removing the variable.
  static void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  static constexpr const char* kNames[] = {"KZ3_REGISTRY", "XDG_DATA_HOME", "HOME"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(RegistryLocation, FollowsCommandLineThenEnvironmentThenXdg) {
  const Location& c = GetParam();
  Set("KZ3_REGISTRY", c.registryEnv);
  Set("XDG_DATA_HOME", c.dataHome);
  Set("HOME", c.home);
  EXPECT_EQ(ResolveRegistryPath(c.commandLine), c.expected);
}

// Each case drops or spoils the source that won before it, so the next one has to take over. An
// empty KZ3_REGISTRY counts as not set. A relative XDG_DATA_HOME is passed over for HOME, as the
// XDG rules ask, while a relative path on the command line is returned as it was given.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryLocation,
    ::testing::Values(
        Location{"CommandLine", "cli.reg", "/env.reg", "/xdg", "/home/u", "cli.reg"},
        Location{"Environment", std::nullopt, "/env.reg", "/xdg", "/home/u", "/env.reg"},
        Location{"EmptyEnvironment", std::nullopt, "", "/xdg", "/home/u", "/xdg/kz3/registry.reg"},
        Location{"XdgDataHome", std::nullopt, nullptr, "/xdg", "/home/u", "/xdg/kz3/registry.reg"},
        Location{"RelativeXdgIgnored", std::nullopt, nullptr, "xdg", "/home/u",
                 "/home/u/.local/share/kz3/registry.reg"},
        Location{"Home", std::nullopt, nullptr, nullptr, "/home/u",
                 "/home/u/.local/share/kz3/registry.reg"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
