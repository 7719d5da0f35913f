/*
 * Checks the kz3-host command line at two levels: ParseCommandLine for the fields or the error a
 * line gives, and RunHost with string streams for the printed text and the exit status. The names
 * of commands and options come from the program's own __complete command, so help, parser and
 * completion are held against each other. Words builds the arguments for most cases, and
 * HostOutput wraps the runs that must succeed. Everything runs inside the test process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "control/TempFolder.h"
#include "host/cli/Cli.h"
#include "host/cli/HelpText.h"

namespace kz3 {
namespace {

// Splits at white space with no quoting, so an argument made here can be neither empty nor hold a
// space, and "" gives no arguments at all. Calls that need an empty argument pass their list to
// HostOutput directly.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Values are given both as the next word and after '=', and options stand before and after the
// command's own argument. Each ASSERT on the parsed line comes before its fields are read, because
// a failed parse leaves no line to dereference.
TEST(CommandLine, OptionsLandWhereTheyBelong) {
  const ParsedCommandLine p =
      ParseCommandLine(Words("--registry r.reg script s.kz3 --trace=t.jsonl --state n.state "
                             "--module m.ocx"));
  ASSERT_TRUE(p.line) << p.error;
  EXPECT_EQ(p.line->command, "script");
  EXPECT_EQ(p.line->argument, "s.kz3");
  EXPECT_EQ(p.line->registry, "r.reg");
  EXPECT_EQ(p.line->trace, "t.jsonl");
  EXPECT_EQ(p.line->node.statePath, "n.state");
  EXPECT_EQ(p.line->node.modulePath, "m.ocx");

  const ParsedCommandLine open = ParseCommandLine(Words("open --headless --registry x"));
  ASSERT_TRUE(open.line) << open.error;
  EXPECT_TRUE(open.line->headless);
  EXPECT_EQ(open.line->registry, "x");
  EXPECT_TRUE(ParseCommandLine(Words("open --help")).line->help);

  const ParsedCommandLine shots = ParseCommandLine(Words("screenshot d --scale 1.5"));
  ASSERT_TRUE(shots.line) << shots.error;
  EXPECT_EQ(shots.line->scale, 1.5);
  EXPECT_EQ(ParseCommandLine(Words("screenshot d")).line->scale, 0);  // the screen's own
  // --registry also after the command.
  const ParsedCommandLine after = ParseCommandLine(Words("list --registry=c"));
  ASSERT_TRUE(after.line) << after.error;
  EXPECT_EQ(after.line->registry, "c");

  const ParsedCommandLine remote =
      ParseCommandLine(Words("dump --node modbus://gw.example:15020/7 --timeout=250"));
  ASSERT_TRUE(remote.line) << remote.error;
  EXPECT_EQ(remote.line->node.url, "modbus://gw.example:15020/7");
  EXPECT_EQ(remote.line->node.timeoutMs, 250);
  // Without --node and --timeout the line still carries usable values: the simulated node and 1000
  // ms.
  EXPECT_EQ(ParseCommandLine(Words("dump")).line->node.url, "sim");
  EXPECT_EQ(ParseCommandLine(Words("dump")).line->node.timeoutMs, 1000);

  // The range 5-9 is split into its two ends. The job count lands in the options for many nodes,
  // while --timeout shares the field that single-node commands use.
  const ParsedCommandLine scan =
      ParseCommandLine(Words("scan modbus://gw:15020/ --units 5-9 -j 3 --timeout 80 --save l"));
  ASSERT_TRUE(scan.line) << scan.error;
  EXPECT_EQ(scan.line->scan.firstUnit, 5);
  EXPECT_EQ(scan.line->scan.lastUnit, 9);
  EXPECT_EQ(scan.line->many.jobs, 3);
  EXPECT_EQ(scan.line->scan.save, "l");
  EXPECT_EQ(scan.line->node.timeoutMs, 80);

  // The index stays text, but the words after it become bytes, with hexadecimal digits in either
  // case: "0c" and "FF" give 12 and 255. The option behind them ends the bytes and is not read as
  // one.
  const ParsedCommandLine write = ParseCommandLine(Words("write 54 0c FF --state n.state"));
  ASSERT_TRUE(write.line) << write.error;
  EXPECT_EQ(write.line->argument, "54");
  EXPECT_EQ(write.line->bytes, (std::vector<std::uint8_t>{0x0C, 0xFF}));
}

// kz3-host with these arguments, in this process: its standard output; exit status 0 expected.
std::string HostOutput(std::vector<std::string> args) {
  // The program's name takes the first place, as in a real argv, so callers pass only what follows
  // it.
  args.insert(args.begin(), "kz3-host");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change from here until RunHost
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  // A wrong status fails the test but does not stop it: the output is still returned, and the
  // error text is shown with the failure.
  EXPECT_EQ(RunHost(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
  return out.str();
}

// The commands as completion offers them, from the declarations themselves.
std::vector<std::string> DeclaredCommands() {
  // Index 0 with an empty word asks what may stand first on the line. Options can stand there too,
  // so names with a leading dash are dropped.
  std::vector<std::string> names = Words(HostOutput({"__complete", "0", ""}));
  std::erase_if(names, [](const std::string& n) { return n.starts_with("-"); });
  return names;
}

// The arguments are one string for Words to split. The error is the bare message, without the
// program's name and the hint about help that RunHost puts around it.
struct UsageCase {
  const char* args;
  const char* error;
};
// Holds no state; it lets the suites below share one test body, each case being one line of
// arguments and its error.
class BadUsage : public ::testing::TestWithParam<UsageCase> {};

// Runs each line twice: the parser alone must give exactly the message, then the whole program
// must print it as a single line on the error stream, leave standard output empty and return 2.
TEST_P(BadUsage, IsOneLineAndExit2) {
  const ParsedCommandLine p = ParseCommandLine(Words(GetParam().args));
  EXPECT_FALSE(p.line);
  EXPECT_EQ(p.error, GetParam().error);

  std::vector<std::string> args = Words(GetParam().args);
  std::vector<char*> argv{const_cast<char*>("kz3-host")};
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  EXPECT_EQ(RunHost(static_cast<int>(argv.size()), argv.data(), out, err), 2);
  // The command's own help when the line names one.
  const std::vector<std::string> commands = DeclaredCommands();
  // Finds the first argument that equals a declared command, wherever it stands. "--state s open"
  // fails at its first word, yet the hint reads "kz3-host open --help"; "launch" is no command, so
  // its hint is "kz3-host --help".
  const auto named = std::find_first_of(args.begin(), args.end(), commands.begin(), commands.end());
  const std::string command = named == args.end() ? "" : *named + " ";
  EXPECT_EQ(err.str(), "kz3-host: " + std::string(GetParam().error) + " (kz3-host " + command +
                           "--help tells more)\n");
  EXPECT_EQ(out.str(), "");
}

// The wording depends on the place of an option: before the command a wrong one is "unknown",
// after it the command "takes no" such option. Repeats are found across both places and both
// spellings, as in "--every 1s --every=2s". Value 60 is the first index past the range.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadUsage,
    ::testing::Values(
        UsageCase{"", "no command given"}, UsageCase{"launch", "unknown command \"launch\""},
        UsageCase{"script", "\"script\" needs a script FILE"},
        UsageCase{"register", "\"register\" needs a MODULE"},
        UsageCase{"screenshot", "\"screenshot\" needs a folder DIR"},
        UsageCase{"script a b", "unexpected \"b\" after \"script\""},
        UsageCase{"list x", "unexpected \"x\" after \"list\""},
        UsageCase{"dump --trace t", "\"dump\" takes no option --trace"},
        UsageCase{"list --state s", "\"list\" takes no option --state"},
        UsageCase{"script s --headless", "\"script\" takes no option --headless"},
        UsageCase{"--state s open", "unknown option --state"},
        UsageCase{"open --bogus", "\"open\" takes no option --bogus"},
        UsageCase{"script s --trace", "--trace needs a value"},
        UsageCase{"script s --trace=", "--trace needs a value, found an empty one"},
        UsageCase{"open --headless=yes", "--headless takes no value"},
        UsageCase{"dump --node tcp://h/1",
                  "\"tcp://h/1\" is not a node URL (modbus://HOST[:PORT]/UNIT)"},
        UsageCase{"dump --node modbus://h/0", "\"0\" is not a unit (1 to 247) in \"modbus://h/0\""},
        UsageCase{"script s --node modbus://h/1 --state n.state",
                  "--state is for the simulated node (--node sim), not modbus://h/1"},
        UsageCase{"open --timeout 0", "--timeout needs milliseconds from 1 to 600000, found \"0\""},
        UsageCase{"list --node sim", "\"list\" takes no option --node"},
        UsageCase{"read --module m 3", "\"read\" takes no option --module"},
        UsageCase{"read", "\"read\" needs a value index V"},
        UsageCase{"read 60", "the value index \"60\" is not a number from 0 to 59"},
        UsageCase{"read 1 2", "unexpected \"2\" after \"read\""},
        UsageCase{"write 48", "\"write\" needs the value's BYTES (hexadecimal pairs: 0C FF)"},
        UsageCase{"write 48 0C F", "\"F\" is not a byte (two hexadecimal digits: 0C)"},
        // A single value given twice would silently win over the first.
        UsageCase{"read 20 --node sim --node sim", "--node is given twice; give it once"},
        UsageCase{"--registry a list --registry b", "--registry is given twice; give it once"},
        UsageCase{"trend --every 1s --every=2s", "--every is given twice; give it once"}));
// Several cases sit just outside a limit: unit 0, 65 jobs, 0 seconds. The rules of snapshot depend
// on its second word and on --nodes: save refuses --node together with --nodes and -j without it,
// while diff refuses --nodes altogether.
INSTANTIATE_TEST_SUITE_P(
    ManyNodeErrors, BadUsage,
    ::testing::Values(
        UsageCase{"scan", "\"scan\" needs a server URL modbus://HOST[:PORT] or --nodes"},
        UsageCase{"scan modbus://gw/3",
                  "\"/3\" is not part of a server URL (modbus://HOST[:PORT]) "
                  "in \"modbus://gw/3\""},
        UsageCase{"scan modbus://gw --units 0-3",
                  "--units needs A-B, units from 1 to 247 with A <= B, found \"0-3\""},
        UsageCase{"scan modbus://gw -j 65", "-j needs a number from 1 to 64, found \"65\""},
        UsageCase{"scan modbus://gw --node modbus://gw/1", "\"scan\" takes no option --node"},
        UsageCase{"batch s.kz3", "\"batch\" needs --nodes FILE|RANGE-URL"},
        UsageCase{"batch s.kz3 --nodes l --report r.txt",
                  "--report needs a FILE ending in .csv or .jsonl, found \"r.txt\""},
        UsageCase{"batch s.kz3 --nodes l --node-timeout 0",
                  "--node-timeout needs seconds from 1 to 86400, found \"0\""},
        UsageCase{"snapshot save d --nodes l --node modbus://h/1",
                  "\"snapshot save --nodes\" takes no --node or --state"},
        UsageCase{"snapshot diff a b --nodes l", "\"snapshot diff\" takes no --nodes"},
        UsageCase{"snapshot save f -j 2",
                  "-j, --report and --node-timeout are for \"snapshot save|restore --nodes\""},
        UsageCase{"snapshot restore d --nodes l --report r.txt",
                  "--report needs a FILE ending in .csv or .jsonl, found \"r.txt\""}));
// "2x" shows that the whole value must be a number; a leading 2 is not enough.
INSTANTIATE_TEST_SUITE_P(
    ScaleErrors, BadUsage,
    ::testing::Values(
        UsageCase{"dump --scale 2", "\"dump\" takes no option --scale"},
        UsageCase{"screenshot d --scale 0.5", "--scale needs a number from 1 to 8, found \"0.5\""},
        UsageCase{"screenshot d --scale=2x", "--scale needs a number from 1 to 8, found \"2x\""}));

TEST(CommandLine, HelpIsOnePageOfEveryCommandByTask) {
  const std::string help = HostOutput({"--help"});
  const std::vector<std::string> lines = Lines(help);
  // The page has to stay within 40 lines of at most 100 bytes, so a new command or a longer
  // description may need room made elsewhere.
  EXPECT_LE(lines.size(), 40u) << help;
  for (const std::string& line : lines) EXPECT_LE(line.size(), 100u) << line;
  for (const char* task : {"Look at one node:", "Many nodes:", "Watch a building:", "Set up:",
                           "kz3-host COMMAND --help"})
    EXPECT_NE(help.find(task), std::string::npos) << task;
  // Every command on a line of its own, once, and no command the program lacks.
  const std::vector<std::string> declared = DeclaredCommands();
  // Stops here if completion gives too few names, since the comparisons below would then prove
  // little.
  ASSERT_GE(declared.size(), 15u);
  std::vector<std::string> listed = OverviewCommands();
  // Sets ignore order and catch a name missing on either side, but they also hide repeats;
  // comparing the sizes afterwards catches a command listed twice.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            std::set<std::string>(declared.begin(), declared.end()));
  EXPECT_EQ(listed.size(), declared.size()) << "a command listed twice";
  for (const std::string& name : listed) {
    const bool shown = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      // The spaces on both sides tie the match to the whole name at the start of an entry, so a
      // longer name with the same beginning does not count.
      return line.starts_with("  " + name + " ");
    });
    EXPECT_TRUE(shown) << name;
  }
  // Registering speaks of the plug-in, not of the calls it makes.
  for (const char* word : {"CLSID", "DllRegisterServer", "class ID"})
    EXPECT_EQ(help.find(word), std::string::npos) << word;
}

// Every option a command takes is in its own help, and every option its help names is taken.
TEST(CommandLine, EachCommandsHelpTellsEveryOptionItTakes) {
  for (const std::string& command : DeclaredCommands()) {
    const std::string help = HostOutput({command, "--help"});
    // Index 1 with "-" asks for the options that may follow this command.
    for (const std::string& option : Words(HostOutput({"__complete", "1", command, "-"}))) {
      if (option == "--result-fd") continue;  // only a batch gives it to its children
      EXPECT_NE(help.find(option), std::string::npos) << command << " --help lacks " << option;
    }
    std::istringstream words(help);
    for (std::string word; words >> word;) {
      // Cuts an option out of running text at the first character that is neither a small letter
      // nor a dash: "--trace=FILE" and "--trace," both give "--trace". If nothing follows the
      // name, end is npos and substr keeps the whole word.
      const std::size_t end = word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", 2);
      // The prefix and length tests come first, so word[2] is read only when it exists. A bare
      // "--" is skipped.
      if (!word.starts_with("--") || word.size() < 3 || !std::isalpha(word[2])) continue;
      const std::string option = word.substr(0, end);
      // The option is given without a value or the command's argument, so other errors are
      // expected here. Only "takes no option" means that the help names something the command
      // refuses.
      const ParsedCommandLine parsed = ParseCommandLine({command, option});
      EXPECT_EQ(parsed.error.find("takes no option"), std::string::npos)
          << command << " --help names " << option << ": " << parsed.error;
    }
  }
  const std::string monitor = HostOutput({"monitor", "--help"});
  // The space after "--mqtt" keeps the longer names from standing in for it.
  for (const char* mqtt : {"--mqtt ", "--mqtt-prefix", "--mqtt-ca", "--mqtt-commands"})
    EXPECT_NE(monitor.find(mqtt), std::string::npos) << mqtt;
}

// The manual page keeps the whole text the short help leaves out.
TEST(CommandLine, ManualPageHasEveryUsageAndTheScriptLanguage) {
  std::string man = HostOutput({"__man"});
  // The page's source writes a minus as "\-". Dropping the backslashes lets the plain spellings
  // below match, and the loop ends because each round removes one.
  for (std::size_t at; (at = man.find("\\-")) != std::string::npos;) man.erase(at, 1);  // roff's minus
  for (const char* word :
       {"register MODULE", "unregister MODULE", "screenshot DIR [--scale N]", "script FILE",
        "--state FILE", "--module PATH", "--headless", "--trace FILE", "EXIT STATUS", "read V",
        "write V BYTES", "--node URL", "modbus://HOST[:PORT]/UNIT", "0x20",
        "scan modbus://HOST[:PORT]", "expect message", "LINK STATUS"})
    EXPECT_NE(man.find(word), std::string::npos) << word;
}

TEST(CommandLine, VersionIsOneLineAndExitsZero) {
  std::vector<char*> argv{const_cast<char*>("kz3-host"), const_cast<char*>("--version")};
  std::ostringstream out, err;
  EXPECT_EQ(RunHost(2, argv.data(), out, err), 0);
  // KZ3_VERSION is joined to its neighbours at compile time, so it must be defined as a string
  // literal.
  EXPECT_EQ(out.str(), "kz3-host " KZ3_VERSION "\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace kz3
