// KZ3.OCX's self-registration as kz3-host drives it: the entries it writes and removes, its result
// codes when a step fails, the registry file under concurrent writers and damage, and the path a
// host takes from the registry to the running control.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <tuple>

#include "TempFolder.h"
#include "clock/Clock.h"
#include "headless/SheetDriver.h"
#include "host/session/PluginLoader.h"
#include "host/session/RegistryCommands.h"
#include "host/session/RegistryLocations.h"
#include "registry/RegistryStore.h"
#include "res/TypeLib.h"
#include "support/FakeSite.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// These tests call the functions behind register, unregister and list on a registry file in a
// temporary folder, then compare the exit status, the printed text and the tree loaded back from
// disk. Where a test needs entries of its own, it opens a session on the same file and commits it.
// Failing steps are also run against a tree in memory, which shows how far the module got before
// it gave up, something the untouched file cannot show. The last test follows the saved entries to
// the module path, loads the module and runs its control.
const std::string kModule = std::filesystem::path(KZ3_MODULE_PATH).lexically_normal().string();
const std::string kClassKey = "CLSID\\{4B19A586-38AC-11D5-8DA4-00107A158EFD}";
const std::string kNodeKey = kClassKey + "\\Node";
// The registry holds this ID as text, and the tests look it up in the same spelling.
const std::string kProgramId = "93 4B 5A 33 5F 31 45 2E";

class ModuleRegistration : public ::testing::Test {
 protected:
  // The set of read-only keys lies outside the fixture, so it is emptied here; otherwise the next
  // test's registration would fail at the same key.
  ~ModuleRegistration() override { SetReadOnlyRegistryKeys({}); }

  // Both streams collect the output of all calls in a test. A test that compares the whole text
  // after an earlier call has to clear the stream first.
  int Register() { return kz3::RunRegister(registry, kModule, out, err); }
  int Unregister() { return kz3::RunUnregister(registry, kModule, out, err); }

  // The file is read anew on each call, so the checks see what was committed to disk. If it cannot
  // be parsed, the test is marked failed and goes on with an empty tree.
  RegistryTree Saved() const {
    RegistryParseResult saved = RegistryStore(registry).Load();
    EXPECT_TRUE(saved.tree) << saved.error;
    return saved.tree.value_or(RegistryTree());
  }

  TempFolder folder;
  std::string registry = folder.File("registry.reg");
  std::ostringstream out, err;
};

TEST_F(ModuleRegistration, RegisterWritesTheNodeKeyBesideTheClassAndTypeLibraryEntries) {
  ASSERT_EQ(Register(), 0) << err.str();
  EXPECT_EQ(out.str(), "registered the plug-in " + kModule + " in " + registry + "\n");
  const RegistryTree tree = Saved();

  const RegistryKey* node = tree.Find(kNodeKey);
  ASSERT_NE(node, nullptr);
  // The Node key itself holds no value; the two IDs are the default values of its subkeys, and
  // nothing else may stand beside them.
  EXPECT_FALSE(node->defaultValue);
  EXPECT_THAT(node->values, IsEmpty());
  ASSERT_EQ(node->subkeys.size(), 2u);
  for (const auto& [name, value] :
       {std::pair{"ProgramID", kProgramId}, std::pair{"TestID", std::string("%1")}}) {
    const RegistryKey* subkey = node->Subkey(name);
    ASSERT_NE(subkey, nullptr) << name;
    EXPECT_EQ(subkey->defaultValue, value) << name;
    EXPECT_THAT(subkey->values, IsEmpty());
    EXPECT_THAT(subkey->subkeys, IsEmpty());
  }

  const std::string lib = "{4B19A583-38AC-11D5-8DA4-00107A158EFD}";
  const std::string libKey = "TypeLib\\" + lib + "\\1.0";
  const std::string dispatch = "Interface\\{4B19A584-38AC-11D5-8DA4-00107A158EFD}";
  const std::string events = "Interface\\{4B19A585-38AC-11D5-8DA4-00107A158EFD}";
  const std::string moduleFolder = std::filesystem::path(kModule).parent_path().string();
  // Each row is key, value name and data, an empty name meaning the key's default value. The rows
  // must all be present, but further entries would not be noticed here.
  const std::tuple<std::string, const char*, std::string> expected[] = {
      {kClassKey, "", "KZ3 Control"},
      {kClassKey + "\\InprocServer32", "", kModule},
      {kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {kClassKey + "\\ProgID", "", "KZ3.KZ3Ctrl.1"},
      {kClassKey + "\\ToolboxBitmap32", "", kModule + ", 1"},
      {kClassKey + "\\MiscStatus", "", "0"},
      {kClassKey + "\\MiscStatus\\1", "", "131473"},  // 0x20191
      {kClassKey + "\\TypeLib", "", lib},
      {kClassKey + "\\Version", "", "1.0"},
      {"KZ3.KZ3Ctrl.1", "", "KZ3 Control"},
      {"KZ3.KZ3Ctrl.1\\CLSID", "", "{4B19A586-38AC-11D5-8DA4-00107A158EFD}"},
      {libKey, "", "KZ3 ActiveX Control module"},
      {libKey + "\\409\\linux", "", kModule},
      {libKey + "\\FLAGS", "", "2"},
      {libKey + "\\HELPDIR", "", moduleFolder},
      {dispatch, "", "_DKZ3"},
      {dispatch + "\\TypeLib", "", lib},
      {dispatch + "\\TypeLib", "Version", "1.0"},
      {events, "", "_DKZ3Events"},
      {events + "\\TypeLib", "", lib},
      {events + "\\TypeLib", "Version", "1.0"},
  };
  for (const auto& [key, name, value] : expected) {
    const RegistryKey* k = tree.Find(key);
    ASSERT_NE(k, nullptr) << key;
    const std::string* actual = k->Value(name);
    ASSERT_NE(actual, nullptr) << key << " " << name;
    EXPECT_EQ(*actual, value) << key << " " << name;
  }
  // These two keys speak by being there or not, so they are looked up without comparing a value.
  EXPECT_NE(tree.Find(kClassKey + "\\Control"), nullptr);
  EXPECT_EQ(tree.Find(kClassKey + "\\Insertable"), nullptr);
}

TEST_F(ModuleRegistration, RegisteringTwiceChangesNothing) {
  ASSERT_EQ(Register(), 0) << err.str();
  const std::string first = ReadFile(registry);
  // The word struct is needed because the function stat has the same name and would hide the type.
  struct stat before {};
  ::stat(registry.c_str(), &before);
  ASSERT_EQ(Register(), 0) << err.str();
  struct stat after {};
  ::stat(registry.c_str(), &after);
  EXPECT_EQ(ReadFile(registry), first);
  // Equal contents would not reveal a rewrite with the same text. A file replaced by a new one
  // normally gets another inode number, so the two are compared as well.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged registry is not rewritten";
}

TEST_F(ModuleRegistration, ListShowsThePluginWithItsNodeProgramId) {
  // The registry file does not exist yet, and list treats that as an empty registry, not as an
  // error.
  ASSERT_EQ(kz3::RunList({{"user", registry}}, out, err), 0);
  EXPECT_THAT(out.str(), HasSubstr("No plug-ins registered"));
  ASSERT_EQ(Register(), 0) << err.str();
  out.str("");
  ASSERT_EQ(kz3::RunList({{"user", registry}}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "CLSID\tProgID\tNode program ID\tModule\tRegistry\n"
            "{4B19A586-38AC-11D5-8DA4-00107A158EFD}\tKZ3.KZ3Ctrl.1\t" +
                kProgramId + "\t" + kModule + "\tuser\n");
  EXPECT_EQ(kz3::PluginLoader::FindModuleForNode(Saved(), kProgramId), kModule);
  // This ID differs from the registered one in its last byte alone, so the lookup has to compare
  // the whole ID.
  EXPECT_EQ(kz3::PluginLoader::FindModuleForNode(Saved(), "93 4B 5A 33 5F 31 45 2F"), std::nullopt);
}

TEST_F(ModuleRegistration, UnregisterRemovesExactlyWhatRegisterWrote) {
  // A registry that already holds another class and the usual top-level keys.
  {
    // The registry functions below take no session argument; they work on the one open in this
    // scope. The block closes it before Register opens the file itself.
    RegistrySession session(registry);
    // Interface and TypeLib are created empty on purpose. Unregistering empties them again, and it
    // must leave them standing because they were there before.
    for (const char* key :
         {"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", "Interface", "TypeLib"})
      registry::CreateKey(key);
    registry::SetValue("CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", "",
                       "/other.so");
    // Commit returns the error text, so an empty string means that the file was written.
    ASSERT_EQ(session.Commit(), "");
  }
  const RegistryTree original = Saved();
  ASSERT_EQ(Register(), 0) << err.str();
  ASSERT_EQ(Unregister(), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("unregistered the plug-in " + kModule + " from " +
                                    registry + "\n"));
  const RegistryTree after = Saved();
  EXPECT_EQ(after.Find(kNodeKey), nullptr);
  EXPECT_EQ(after.Find(kClassKey), nullptr);
  // Comparing whole trees catches both a leftover entry of the module and a lost entry of somebody
  // else.
  EXPECT_EQ(after, original) << FormatRegistryText(after);

  // A module that was never registered unregisters cleanly too.
  ASSERT_EQ(Unregister(), 0) << err.str();
  EXPECT_EQ(Saved(), original);
}

// One key is made read-only per case, which stops registration at a known step; the other fields
// say which code comes back and how much had been written by then.
struct FailingStep {
  const char* what;
  const char* readOnlyKey;
  HRESULT result;
  bool nodeWritten;  // the Node key is written before the class itself
};

void PrintTo(const FailingStep& c, std::ostream* os) {
  *os << c.what;
}

class FailingRegistration : public ModuleRegistration,
                            public ::testing::WithParamInterface<FailingStep> {};

// The failure is run twice: first by calling the module directly, to see its result code and
// partial writes, then through the register command, to see what the user is told and that no file
// appears.
TEST_P(FailingRegistration, ReturnsItsCodeAndLeavesTheFileAlone) {
  const FailingStep& c = GetParam();
  SetReadOnlyRegistryKeys({c.readOnlyKey});
  {
    kz3::LoadedPlugin plugin(kModule);
    ASSERT_TRUE(plugin.Ok()) << plugin.Error();
    RegistryTree scratch;
    // While this scope lasts, the module's registry writes land in the scratch tree instead of a
    // file.
    RegistryScope scope(scratch);
    EXPECT_EQ(plugin.RegisterServer(), c.result);
    // The order is type library, Node key, class. A type library failure therefore leaves no Node
    // key, while a class failure comes after it has been written.
    EXPECT_EQ(scratch.Find(kNodeKey + "\\ProgramID") != nullptr, c.nodeWritten);
    if (c.result == SELFREG_E_TYPELIB) {
      EXPECT_EQ(scratch.Find(kClassKey), nullptr) << "no class entry";
      EXPECT_EQ(scratch.Find("KZ3.KZ3Ctrl.1"), nullptr);
    }
  }
  EXPECT_EQ(Register(), 2);
  // The text takes 27 characters up to the bracket, 2 for 0x and 8 digits, 37 in all with one more
  // for the terminator, so 48 is enough.
  char code[48];
  std::snprintf(code, sizeof code, "would not register itself (0x%08X",
                static_cast<unsigned>(c.result));
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(err.str(), HasSubstr(code));
  EXPECT_THAT(err.str(), HasSubstr("is unchanged"));
  EXPECT_FALSE(std::filesystem::exists(registry));
}

// A failure under Interface reports the type library code too, because the interface entries are
// written as part of that step.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingRegistration,
    ::testing::Values(FailingStep{"TypeLibrary", "TypeLib", SELFREG_E_TYPELIB, false},
                      FailingStep{"Interfaces", "Interface", SELFREG_E_TYPELIB, false},
                      FailingStep{"ProgramIdentifier", "KZ3.KZ3Ctrl.1", SELFREG_E_CLASS, true},
                      FailingStep{"Server",
                                  "CLSID\\{4B19A586-38AC-11D5-8DA4-00107A158EFD}\\InprocServer32",
                                  SELFREG_E_CLASS, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ModuleRegistration, DamagedRegistryIsReportedWithPathAndLineAndKept) {
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID\\{4B19A586-38AC-11D5";
  WriteFile(registry, damaged);
  EXPECT_EQ(Register(), 2);
  EXPECT_THAT(err.str(), StartsWith(registry + ":3: "));
  EXPECT_THAT(out.str(), IsEmpty()) << "the module is not asked to register into it";
  err.str("");
  EXPECT_EQ(Unregister(), 2);
  EXPECT_EQ(kz3::RunList({{"user", registry}}, out, err), 2);
  // All three commands refuse the file with status 2, and it must stay byte for byte as it was, so
  // that the user can still repair it.
  EXPECT_EQ(ReadFile(registry), damaged);
}

TEST_F(ModuleRegistration, ModuleThatCannotBeLoadedIsReported) {
  EXPECT_EQ(kz3::RunRegister(registry, folder.File("missing.ocx"), out, err), 2);
  EXPECT_EQ(err.str(), folder.File("missing.ocx") + ": no such file\n");
  EXPECT_FALSE(std::filesystem::exists(registry));
}

TEST_F(ModuleRegistration, TwoProcessesRegisteringAtOnceBothKeepTheirEntries) {
  constexpr int kRounds = 15;
  // The child blocks on this pipe until the parent writes a byte, so that both begin their rounds
  // at about the same time and their sessions overlap.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    (void)!::read(go[0], &c, 1);
    std::ostringstream sink;
    bool ok = true;
    // The command stands before the && so that it runs in every round, even after an earlier one
    // has failed. The child then leaves through _exit, which skips destructors and the test
    // runner's own exit work; otherwise its copy of the fixture could remove the folder the parent
    // is still using.
    for (int i = 0; i < kRounds; ++i)
      ok = kz3::RunRegister(registry, kModule, sink, sink) == 0 && ok;
    ::_exit(ok ? 0 : 1);
  }
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  // Meanwhile this process registers other classes, one session each.
  auto other = [](int i) {
    return "CLSID\\{00000000-0000-0000-0000-0000000000" + std::to_string(10 + i) +
           "}\\Node\\ProgramID";
  };
  // Each round opens, changes and commits a separate session. A writer that saved a tree read
  // before the other process's commit would wipe out that process's entries, which the checks at
  // the end would find.
  for (int i = 0; i < kRounds; ++i) {
    RegistrySession session(registry);
    ASSERT_TRUE(session.Ok()) << session.Error();
    registry::CreateKey(other(i));
    registry::SetValue(other(i), "", "01 02");
    ASSERT_EQ(session.Commit(), "");
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended normally, so that is tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(go[0]);
  ::close(go[1]);

  const RegistryTree tree = Saved();
  EXPECT_NE(tree.Find(kNodeKey + "\\ProgramID"), nullptr);
  EXPECT_NE(tree.Find(kClassKey + "\\InprocServer32"), nullptr);
  for (int i = 0; i < kRounds; ++i) EXPECT_NE(tree.Find(other(i)), nullptr) << other(i);
}

// The user's registry first, then the machine-wide one: which one serves the node and what "list"
// says, with each registry empty, registered or damaged.
struct LayerCase {
  const char* what;
  const char* user;     // "", "registered" or "damaged"
  const char* machine;  // likewise
  const char* foundIn;  // "" when the lookup fails
  const char* error;    // the failing registry's name, when one is at fault
};
class RegistryLayers : public ModuleRegistration, public ::testing::WithParamInterface<LayerCase> {
 protected:
  // An empty content string writes nothing, which leaves that registry without a file.
  void Prepare(const std::string& path, const std::string& content) {
    if (content == "registered") {
      ASSERT_EQ(kz3::RunRegister(path, kModule, out, err), 0);
    }
    if (content == "damaged") WriteFile(path, "Windows Registry Editor Version 5.00\n[oops");
  }
};

TEST_P(RegistryLayers, UserRegistryComesFirstThenTheMachines) {
  const LayerCase& c = GetParam();
  const std::vector<kz3::RegistryLocation> order{{"user", registry},
                                                 {"machine", folder.File("machine.reg")}};
  Prepare(order[0].path, c.user);
  Prepare(order[1].path, c.machine);
  // Preparing a registry prints its own message, which would otherwise be counted among the lines
  // of the list below.
  out.str("");

  const kz3::RegistryLookup lookup = kz3::FindRegisteredPlugin(order, kProgramId);
  EXPECT_EQ(lookup.found ? lookup.found->location.name : "", c.foundIn);
  // With no failing registry this falls to the machine's path, but the value is then not used.
  const std::string failing = std::string(c.error) == "user" ? order[0].path : order[1].path;
  if (*c.error) {
    EXPECT_THAT(lookup.error, StartsWith(failing + ":"));
  }

  // "list" reads every registry, so any damaged one is reported (the user's first).
  const bool damaged = std::string(c.user) == "damaged" || std::string(c.machine) == "damaged";
  // List can fail where the lookup succeeds: with a registered user registry and a damaged machine
  // one, the lookup stops at the user's entry while list still reads the second file and returns
  // 2.
  const int status = kz3::RunList(order, out, err);
  if (damaged) {
    EXPECT_EQ(status, 2);
    const std::string first = std::string(c.user) == "damaged" ? order[0].path : order[1].path;
    EXPECT_THAT(err.str(), StartsWith(first + ":"));
  } else if (*c.foundIn) {
    EXPECT_EQ(status, 0);
    const std::string listed = out.str();
    EXPECT_THAT(listed, HasSubstr(kModule + "\t" + c.foundIn + "\n"));
    // One line is the heading and one is the class, even when both registries hold it; the line
    // then names the user's registry.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << "one line per class";
  } else {
    EXPECT_THAT(out.str(), HasSubstr(registry + " or " + order[1].path));
  }
}

// In the last case the machine's registry could serve the node, yet the lookup reports the damaged
// user registry instead of passing over it.
INSTANTIATE_TEST_SUITE_P(
    Lookup, RegistryLayers,
    ::testing::Values(LayerCase{"NeitherRegistered", "", "", "", ""},
                      LayerCase{"OnlyTheMachine", "", "registered", "machine", ""},
                      LayerCase{"OnlyTheUser", "registered", "", "user", ""},
                      LayerCase{"BothTheUserWins", "registered", "registered", "user", ""},
                      LayerCase{"DamagedMachineUnreadWhenTheUserHasIt", "registered", "damaged",
                                "user", ""},
                      LayerCase{"DamagedMachineReported", "", "damaged", "", "machine"},
                      LayerCase{"DamagedUserReported", "damaged", "registered", "", "user"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ModuleRegistration, HostFindsLoadsAndRunsThePluginForItsNode) {
  ASSERT_EQ(Register(), 0) << err.str();
  const std::optional<kz3::PluginClass> found = kz3::PluginLoader::FindForNode(Saved(), kProgramId);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->clsid, CLSID_KZ3);

  Clock::Instance().UseVirtual(true);
  // The site and the list of tabs are declared outside the block below, so they are still alive
  // when the plug-in unloads and its control releases the site.
  FakeSite site;
  std::vector<std::string> firstTabs;
  HeadlessBackend::Instance().SetModalHandler([&](Window& sheet) {
    SheetDriver driver(sheet);
    firstTabs.push_back(driver.TabCaptions().at(0));
    driver.Close();
  });
  {
    kz3::LoadedPlugin plugin(found->modulePath);
    ASSERT_TRUE(plugin.Ok()) << plugin.Error();
    EXPECT_EQ(plugin.OwnClasses().size(), 1u);
    std::string error;
    IOleObject* control = plugin.CreateControl(found->clsid, error);
    ASSERT_NE(control, nullptr) << error;
    EXPECT_EQ(kz3::RunPropertiesVerb(*control, &site), S_OK);
    // Unloading succeeds only if nothing is outstanding, so this also shows that running the verb
    // left no reference behind on the control.
    EXPECT_TRUE(plugin.Unload());
  }
  // The handler refers to a local of this test, and this fixture does not reset it, so it has to
  // be removed here.
  HeadlessBackend::Instance().SetModalHandler(nullptr);
  EXPECT_THAT(firstTabs, ElementsAre("Node information"));
  EXPECT_THAT(site.CallList(), ElementsAre("N/50"));
  EXPECT_EQ(site.references(), 0) << "the control let go of its site";
}

}  // namespace
