// The registry calls the plug-in and the registration routines use, on a scratch tree.
#include <gmock/gmock.h>

#include "registry/WinReg.h"

using ::testing::ElementsAre;

namespace {

// Makes a fresh tree the one behind HKEY_CLASSES_ROOT for the length of each test.
class RegistryApi : public ::testing::Test {
 protected:
  // The read-only list is set for the whole process, so it is emptied here or it would reach the
  // next test.
  ~RegistryApi() override { SetReadOnlyRegistryKeys({}); }

  // Gives the value's text, or the status in angle brackets, so one comparison covers both: a
  // missing value reads as "<2>", which is ERROR_FILE_NOT_FOUND.
  std::string Query(HKEY key, LPCSTR name) {
    char buffer[64];
    DWORD size = sizeof buffer;
    const LONG status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    return status == ERROR_SUCCESS ? std::string(buffer) : "<" + std::to_string(status) + ">";
  }

  RegistryTree tree;
  // Declared after the tree it refers to, so it is destroyed first.
  RegistryScope scope{tree};
};

TEST_F(RegistryApi, CreateSetQueryAndEnumerate) {
  HKEY node;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\Node", &node), ERROR_SUCCESS);
  // The length given is that of the text without its terminator.
  EXPECT_EQ(RegSetValueA(node, "TestID", REG_SZ, "%1", 2), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueA(node, "ProgramID", REG_SZ, "93 4B 5A", 8), ERROR_SUCCESS);
  // Setting the same subkey again replaces its text; the longer one is read back below.
  EXPECT_EQ(RegSetValueA(node, "ProgramID", REG_SZ, "93 4B 5A 33", 11), ERROR_SUCCESS);
  const BYTE named[] = "Apartment";
  // Unlike RegSetValueA above, this size counts the terminator: 9 letters and a NUL make 10.
  EXPECT_EQ(RegSetValueExA(node, "ThreadingModel", 0, REG_SZ, named, sizeof named), ERROR_SUCCESS);

  HKEY again;
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "clsid\\{a}\\NODE", &again), ERROR_SUCCESS);
  EXPECT_EQ(Query(again, "threadingmodel"), "Apartment");
  EXPECT_EQ(Query(again, nullptr), "<2>") << "the key itself has no default value";
  char name[16];
  std::vector<std::string> names;
  // The first index past the last subkey returns an error and ends the loop. Names come in name
  // order, although TestID was set first.
  for (DWORD i = 0; RegEnumKeyA(again, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    names.push_back(name);
  EXPECT_THAT(names, ElementsAre("ProgramID", "TestID"));

  HKEY program;
  ASSERT_EQ(RegOpenKeyA(again, "ProgramID", &program), ERROR_SUCCESS);
  EXPECT_EQ(Query(program, ""), "93 4B 5A 33");
  DWORD size = 4;
  char small[4];
  EXPECT_EQ(RegQueryValueExA(program, "", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  // The size now tells what is needed: 11 characters and the terminator.
  EXPECT_EQ(size, 12u);
  for (HKEY k : {node, again, program}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(node), ERROR_INVALID_HANDLE) << "closed twice";
  EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{B}", &again), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, DeleteKeyTakesOnlyKeysWithoutSubkeys) {
  HKEY node;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\Node", &node), ERROR_SUCCESS);
  RegSetValueA(node, "ProgramID", REG_SZ, "x", 1);
  // Node still has the subkey ProgramID, so it is refused until that one is gone.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\Node"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(node, "ProgramID"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(node, "ProgramID"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\Node"), ERROR_SUCCESS);
  // The handle outlives its key.
  EXPECT_EQ(RegSetValueA(node, "TestID", REG_SZ, "%1", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(node), ERROR_SUCCESS);
  // Deleting a key leaves its parent, even one that is now empty.
  EXPECT_NE(tree.Find("CLSID\\{A}"), nullptr);
  EXPECT_EQ(tree.Find("CLSID\\{A}\\Node"), nullptr);
}

TEST_F(RegistryApi, RefusesWhatTheFileCannotHoldAndReadOnlyKeys) {
  HKEY key;
  // The path is A, two separators, B: an empty key name in the middle. The next one is a single
  // name of 256 characters, one over the limit.
  EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "A\\\\B", &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, std::string(256, 'k').c_str(), &key),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "A", REG_SZ, "two\nlines", 9), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "A", 4 /* a number */, "1", 1),
            ERROR_INVALID_PARAMETER);

  SetReadOnlyRegistryKeys({"TypeLib"});
  // The read-only match ignores case and covers keys below the named one.
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "typelib\\{X}", REG_SZ, "x", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "TypeLibrary", &key), ERROR_SUCCESS)
      << "only the key itself and what is below it";
  RegCloseKey(key);
  SetReadOnlyRegistryKeys({"A\\B"});
  ASSERT_EQ(registry::CreateKey("A"), ERROR_SUCCESS);
  // Made directly in the tree, because the registry calls would refuse this read-only key.
  // DeleteTree must then look below A before it removes anything.
  tree.Create("A\\B");
  EXPECT_EQ(registry::DeleteTree("A"), ERROR_ACCESS_DENIED) << "it would remove A\\B";
  EXPECT_EQ(registry::DeleteTree(""), ERROR_ACCESS_DENIED) << "the root stays";
  EXPECT_NE(tree.Find("A\\B"), nullptr);
}

}  // namespace
