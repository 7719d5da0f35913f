// The registry file's text: what parses, what is refused with its line, and that what is written
// reads back the same.
#include <gmock/gmock.h>

#include "registry/RegistryFile.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// Mixes what a hand-edited or exported file may contain: a byte order mark, both kinds of line
// ends, a comment, blank lines, a root name in lower case and blanks after a value.
TEST(RegistryFile, ReadsSectionsValuesEscapesAndComments) {
  const std::string text =
      "\xEF\xBB\xBF" + kHeader +
      "\r\n"
      "; a comment\r\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{4B19A586-38AC-11D5-8DA4-00107A158EFD}]\r\n"
      "@=\"KZ3 \\\"Control\\\"\"\r\n"
      "\n"
      "[hkey_classes_root\\clsid\\{4B19A586-38AC-11D5-8DA4-00107A158EFD}\\InprocServer32]\n"
      "@=\"C:\\\\dir\\\\KZ3.OCX\"\n"
      "\"ThreadingModel\"=\"Apartment\"   \n"
      "[HKEY_CLASSES_ROOT\\Empty]\n";
  // The second argument only names the source in error messages; no such file is opened.
  const RegistryParseResult result = ParseRegistryText(text, "r.reg");
  ASSERT_TRUE(result.tree) << result.error;
  const RegistryTree& tree = *result.tree;
  // The empty name stands for the key's default value, written as @ in the file.
  EXPECT_EQ(*tree.Find("CLSID\\{4B19A586-38AC-11D5-8DA4-00107A158EFD}")->Value(""),
            "KZ3 \"Control\"");
  const RegistryKey* server =
      tree.Find("Clsid\\{4b19a586-38ac-11d5-8da4-00107a158efd}\\INPROCSERVER32");
  ASSERT_NE(server, nullptr) << "names compare without regard to case";
  EXPECT_EQ(*server->Value(""), "C:\\dir\\KZ3.OCX");
  EXPECT_EQ(*server->Value("threadingmodel"), "Apartment");
  EXPECT_NE(tree.Find("Empty"), nullptr) << "a key without values is kept";
}

// The names and values hold the characters that have a meaning in the format: quotes, backslashes,
// semicolon, brackets, @ and =. The tree also has a key without values and a default value that is
// empty but present, which must not be lost.
TEST(RegistryFile, WhatIsWrittenReadsBackTheSame) {
  RegistryTree tree;
  tree.Create("CLSID\\{X}\\Node\\ProgramID").SetValue("", "93 4B 5A 33 5F 31 45 2E");
  tree.Create("CLSID\\{X}\\Node\\TestID").SetValue("", "%1");
  tree.Create("CLSID\\{X}\\InprocServer32").SetValue("ThreadingModel", "Apartment");
  tree.Create("CLSID\\{X}\\Control");
  tree.Create("Odd \"name\"").SetValue("back\\slash \"quoted\"", "a \\ b \" c ; [d] = @");
  tree.Create("Odd \"name\"").SetValue("", "");
  const std::string text = FormatRegistryText(tree);
  const RegistryParseResult again = ParseRegistryText(text, "r.reg");
  ASSERT_TRUE(again.tree) << again.error << "\n" << text;
  EXPECT_EQ(*again.tree, tree);
  // Formatting the parsed tree gives the same bytes, so repeated load and save does not make the
  // file drift.
  EXPECT_EQ(FormatRegistryText(*again.tree), text);
  // CLSID has no values of its own, yet it gets a section: parents are written out, not just
  // implied by their subkeys.
  EXPECT_THAT(text, StartsWith(kHeader + "\n[HKEY_CLASSES_ROOT\\CLSID]\n"));
}

// One refused text. The line counts from 1, and the message is a part of the expected error, not
// all of it. The text is a std::string because one case contains a NUL, where a C string would
// end.
struct BadText {
  const char* what;
  std::string text;
  int line;
  const char* message;
};

// GoogleTest finds this by its name and argument type and prints the short case name instead of
// the raw bytes of the struct.
void PrintTo(const BadText& c, std::ostream* os) {
  *os << c.what;
}

class RegistryFileRefuses : public ::testing::TestWithParam<BadText> {};

// A refused text gives no tree at all, not the part read before the error.
TEST_P(RegistryFileRefuses, NamingPathAndLine) {
  const BadText& c = GetParam();
  const RegistryParseResult result = ParseRegistryText(c.text, "/data/registry.reg");
  EXPECT_FALSE(result.tree);
  EXPECT_EQ(result.errorLine, c.line);
  EXPECT_THAT(result.error, StartsWith("/data/registry.reg:" + std::to_string(c.line) + ": "));
  EXPECT_THAT(result.error, HasSubstr(c.message));
}

const std::string kSection = "[HKEY_CLASSES_ROOT\\CLSID]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFileRefuses,
    ::testing::Values(
        BadText{"Empty", "", 1, "empty"},
        BadText{"OtherHeader", "REGEDIT4\n\n" + kSection, 1, "not a registry file"},
        BadText{"CutInsideString", kHeader + kSection + "@=\"KZ3 Con", 3, "cut off"},
        BadText{"CutAfterString", kHeader + kSection + "@=\"KZ3 Control\"", 3, "cut off"},
        BadText{"CutInsideSection", kHeader + "\n[HKEY_CLASSES_ROOT\\CL", 3, "cut off"},
        BadText{"UnclosedString", kHeader + kSection + "@=\"abc\n", 3, "not closed"},
        BadText{"ValueBeforeSection", kHeader + "@=\"x\"\n", 2, "outside"},
        BadText{"OtherHive", kHeader + "[HKEY_LOCAL_MACHINE\\Software]\n", 2, "HKEY_CLASSES_ROOT"},
        BadText{"Deletion", kHeader + "[-HKEY_CLASSES_ROOT\\CLSID]\n", 2, "removing"},
        BadText{"SectionNotClosed", kHeader + "[HKEY_CLASSES_ROOT\\CLSID\n", 2, "']'"},
        BadText{"EmptyKeyName", kHeader + "[HKEY_CLASSES_ROOT\\CLSID\\\\x]\n", 2, "empty key name"},
        BadText{"TrailingSeparator", kHeader + "[HKEY_CLASSES_ROOT\\]\n", 2, "empty key name"},
        BadText{"DwordValue", kHeader + kSection + "\"a\"=dword:00000001\n", 3, "only string"},
        BadText{"UnknownEscape", kHeader + kSection + "@=\"a\\n\"\n", 3, "escape"},
        BadText{"TextAfterValue", kHeader + kSection + "@=\"a\" b\n", 3, "after the value"},
        BadText{"EmptyValueName", kHeader + kSection + "\"\"=\"a\"\n", 3, "value name is empty"},
        BadText{"NoEquals", kHeader + kSection + "\"a\" \"b\"\n", 3, "'='"},
        BadText{"NulInValue", kHeader + kSection + std::string("@=\"a\0b\"\n", 8), 3, "NUL"},
        BadText{"Junk", kHeader + kSection + "\n\nhello\n", 5, "expected"},
        BadText{"TooDeep",
                kHeader + "[HKEY_CLASSES_ROOT" +
                    [] {
                      std::string deep;
                      // Builds a path of 513 nested keys below the root.
                      for (int i = 0; i < 513; ++i) deep += "\\k";
                      return deep;
                    }() +
                    "]\n",
                2, "deeper"},
        BadText{"LongName", kHeader + "[HKEY_CLASSES_ROOT\\" + std::string(256, 'k') + "]\n", 2,
                "longer than 255"}),
    [](const auto& info) { return std::string(info.param.what); });

// A hand-edited file keeps its comments through a rewrite, each above what it stood above; the
// comments of a key or value that is removed go with it.
TEST(RegistryFile, CommentsStayWithWhatTheyStandAbove) {
  // Set off from the first section by a blank line, this block belongs to the file as a whole and
  // not to the key that follows.
  const std::string head = "; the building's registry\n;   edited by hand\n";
  const std::string viewer =
      "; the old viewer\n[HKEY_CLASSES_ROOT\\Viewer]\n; where it lives\n@=\"C:\\\\viewer\"\n";
  const std::string old = "; gone soon\n[HKEY_CLASSES_ROOT\\Old]\n\"Name\"=\"x\"\n";
  // Nothing stands below this comment, so it has no key or value to go with and stays at the end.
  const std::string tail = "; the end\n";
  RegistryParseResult parsed =
      ParseRegistryText(kHeader + head + "\n" + viewer + "\n" + old + "\n" + tail, "r.reg");
  ASSERT_TRUE(parsed.tree) << parsed.error;
  // Sections in name order, each with its comments; the file's own stay at the top.
  EXPECT_EQ(FormatRegistryText(*parsed.tree, parsed.comments),
            kHeader + "\n" + head + "\n" + old + "\n" + viewer + "\n" + tail);

  // The new key brings in its parent CLSID, and both get sections without comments. Removing Old
  // must take "; gone soon" with it while the head and tail stay in place.
  parsed.tree->Create("CLSID\\{A}").SetValue("", "new");
  ASSERT_TRUE(parsed.tree->RemoveTree("Old"));
  EXPECT_EQ(FormatRegistryText(*parsed.tree, parsed.comments),
            kHeader + "\n" + head + "\n" +
                "[HKEY_CLASSES_ROOT\\CLSID]\n\n[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n@=\"new\"\n\n" +
                viewer + "\n" + tail);
}

}  // namespace

namespace {

// The tree is built in its own order, whatever the order of the file: the same keys and values
// in reverse make the same tree, and of a key or value given twice the later one still wins.
TEST(RegistryFile, TheOrderOfSectionsAndValuesDoesNotMatter) {
  // The names are chosen to upset a plain text sort: a space sorts before a backslash, so "A B"
  // would come between A and its subkey A\B. a0 and the values Z and m mix upper and lower case,
  // and {2} appears only as the parent of another key.
  const std::vector<std::string> sections = {
      "[HKEY_CLASSES_ROOT\\A]\n@=\"a\"\n\"y\"=\"1\"\n\"x\"=\"2\"\n",
      "[HKEY_CLASSES_ROOT\\A\\B]\n@=\"ab\"\n",
      "[HKEY_CLASSES_ROOT\\A B]\n@=\"a b\"\n",
      "[HKEY_CLASSES_ROOT\\A\\B\\C]\n",
      "[HKEY_CLASSES_ROOT\\a0]\n\"Z\"=\"z\"\n\"m\"=\"m\"\n",
      "[HKEY_CLASSES_ROOT\\CLSID\\{2}\\InprocServer32]\n@=\"2.so\"\n",
      "[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n@=\"one\"\n",
  };
  std::string forward = kHeader, backward = kHeader;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    forward += sections[i];
    // Takes the sections from the end: with 7 of them, i = 0 appends number 6. Subkeys such as
    // A\B\C then come before their parents.
    backward += sections[sections.size() - 1 - i];
  }
  const RegistryParseResult a = ParseRegistryText(forward, "a.reg");
  const RegistryParseResult b = ParseRegistryText(backward, "b.reg");
  ASSERT_TRUE(a.tree && b.tree) << a.error << b.error;
  EXPECT_EQ(*a.tree, *b.tree);
  EXPECT_EQ(FormatRegistryText(*a.tree), FormatRegistryText(*b.tree));
  EXPECT_EQ(ParseRegistryText(FormatRegistryText(*a.tree), "c.reg").tree, a.tree);

  // K is opened again as k after another key came between, and its value v is given three times in
  // two spellings.
  const RegistryParseResult twice = ParseRegistryText(
      kHeader + "[HKEY_CLASSES_ROOT\\K]\n@=\"old\"\n\"v\"=\"old\"\n[HKEY_CLASSES_ROOT\\J]\n" +
          "[HKEY_CLASSES_ROOT\\k]\n@=\"new\"\n\"V\"=\"new\"\n\"v\"=\"newest\"\n",
      "t.reg");
  ASSERT_TRUE(twice.tree) << twice.error;
  const RegistryKey* k = twice.tree->Find("K");
  ASSERT_NE(k, nullptr);
  // The second section adds to the key already there, which keeps the spelling it was first given.
  EXPECT_EQ(k->name, "K");
  EXPECT_EQ(*k->Value(""), "new");
  EXPECT_EQ(*k->Value("v"), "newest");
  // The three spellings of v are one entry. The default value was set too but is not counted, so
  // it is not kept in this list.
  ASSERT_EQ(k->values.size(), 1u);
  EXPECT_EQ(k->values[0].first, "v");
}

}  // namespace
