/*
 * Builds the program's help as strings and leaves the printing to the caller. The wording comes
 * from two sources: the constants and the grouped command table kept here, and the CommandEntry
 * records that the commands declare. The overview is made from the table, while the manual and a
 * command's own help lay out each entry's usage lines and its longer description. A command's help
 * also reads the options back from its CLI11 object, so it shows the options added up to that
 * call. The text constants end without a newline, and the functions that join them put in the
 * blank lines.
 */
#include "host/cli/HelpText.h"

#include <cstring>
#include <sstream>
#include <string_view>

#include "host/session/RegistryLocations.h"

namespace kz3 {
namespace {

// kz3-host --help: what the program is for and its commands by task, one line each.
struct OverviewGroup {
  // Held without the colon, which OverviewText adds.
  const char* title;
  // The names are plain C strings measured with strlen when they are printed, and each must be
  // shorter than kNameWidth in OverviewText.
  std::vector<std::pair<const char*, const char*>> commands;  // name, what it is for
};
// The table is built at the first call and kept until the program ends, so the reference returned
// stays good. OverviewText and OverviewCommands both read it, which keeps the printed list and the
// list of names the same. A new command needs a line here as well as its own declaration.
const std::vector<OverviewGroup>& Overview() {
  static const std::vector<OverviewGroup> groups = {
      {"Look at one node",
       {{"open", "the node's property sheet in a window (or in the terminal)"},
        {"dump", "every tab of the sheet as text"},
        {"screenshot", "every tab of the sheet as PNG pictures"},
        {"script", "drive the sheet from a script, as a user would"},
        {"read", "one value's raw bytes"},
        {"write", "write one value's raw bytes"},
        {"trend", "a room's live values over time, as CSV and a chart"},
        {"snapshot", "save a node's settings, restore them, or compare two"}}},
      {"Many nodes",
       {{"scan", "find the nodes behind gateways and save them as a node list"},
        {"batch", "run one script on every node of a list"},
        {"get", "fields by name, one row a node"},
        {"set", "write fields by name and read them back"},
        {"compare", "nodes against their backups or a model room"},
        {"set-clock", "set nodes' clocks from this computer's"}}},
      {"Watch a building",
       {{"monitor", "read every room each period, with alarms and a history"},
        {"history", "what the monitor kept, as CSV or a chart"},
        {"alarms", "the alarms the monitor raised and cleared"}}},
      {"Set up",
       {{"register", "register the plug-in, so that the other commands find it"},
        {"unregister", "remove the plug-in's registration"},
        {"list", "the registered plug-ins and where they come from"}}},
  };
  return groups;
}

// Opens the manual only; the overview has an introduction of its own in OverviewText.
constexpr const char* kIntro =
    R"(kz3-host: registers, finds and loads the KZ3_1E plug-in and runs it on a node: the simulated
node in this process, or a node reached over Modbus TCP.)";

// What node commands share, how link calls fail, and where plug-ins are found.
constexpr const char* kNodeSections =
    R"(NODE OPTIONS
  --node URL      the node: "sim" (the default), the simulated node in this process, or
                  modbus://HOST[:PORT]/UNIT, a node over Modbus TCP (HOST a name or IPv4
                  address, PORT 1502 when left out, UNIT 1 to 247)
  --timeout MS    how long each request to a node over Modbus TCP may take (default 1000)
  --state FILE    the simulated node's settings and name: loaded from FILE (when it exists),
                  and every accepted write is saved there (only with --node sim)
  --module PATH   use this module instead of looking the plug-in up in the registry

LINK STATUS  a call over Modbus TCP that fails returns (and traces show) a non-zero status:
  0x11-0x1B  the node answered with Modbus exception 1-11 (0x10 + the code): 0x12 a value the
             node lacks or a live value written, 0x13 not the value's own length, 0x14 the node
             could not keep the write, 0x1B no such unit behind the server
  0x20 no answer within the timeout (a write may or may not have happened)
  0x21 the connection could not be made    0x22 the connection broke during the call
  0x23 an answer that does not fit         0x24 a request the link cannot send
  A broken or timed-out connection is opened again at the next call; nothing is retried.
  The simulated node's statuses: 1 bad argument, 2 no such value, 3 not writable, 4 not the
  value's length, 5 the state could not be saved; -1 a failure a script injected.

The registry file is --registry PATH, else $KZ3_REGISTRY, else $XDG_DATA_HOME/kz3/registry.reg
(~/.local/share/kz3/registry.reg). open, dump, screenshot and script use the plug-in whose
Node\ProgramID is the program ID the node reports (93 4B 5A 33 5F 31 45 2E for a KZ3_1E),
looked up in that registry first, then in the machine-wide one that a system-wide install
registers into: $KZ3_MACHINE_REGISTRY, else )" KZ3_MACHINE_REGISTRY_PATH R"(.
A node that cannot be reached is one line and exit status 2.)";

// Shared by the manual and by the help of the script command, so a change to the script language
// is described in one place. The text is a raw string: a backslash in it is printed as it stands,
// and line breaks and indentation reach the reader unchanged.
constexpr const char* kScripts =
    R"(SCRIPTS  one command a line; # starts a comment; strings in double quotes with \", \\ and \xNN;
         IDs, indices, offsets and milliseconds decimal; bytes hexadecimal pairs (0C FF).
  node set V[O] B...          put bytes into value V from offset O (default 0)
  node name "TEXT"            the node's name (at most 50 bytes)
  node fail read V|name|* [N] [after K]
  node fail write V|* [N] [after K]
                              the next N such calls (all without N) fail with status -1; with
                              "after K" only once K more such calls have succeeded; "read *"
                              covers the name too; rules apply in the order given
  node heal                   no more injected failures
  site both|reader|writer|none  the interfaces the client site offers (default both)
  pc-time "YYYY-MM-DD HH:MM:SS" the local date and time of the virtual clock
  open | close | print        Properties verb | press "Exit" | the page in front, as dump prints it
  tab "CAPTION" | tab N       bring a tab to the front (1 = first)
  type ID "TEXT" | click ID   as a user would (refused when hidden, disabled or read-only)
  wait MS                     let time pass; due timers fire in time order
  expect text ID "TEXT" | expect checked|enabled|visible ID 0|1   a control of the page in front
  expect node V[O] B...       the node holds these bytes
  expect message "TEXT"       the next message box not yet expected shows TEXT
  expect no-message           no message box is left unexpected
  expect failure V            the next failed call on value V not yet expected (a read or write
                              the node refused or did not answer)
  A failing command stops the script with "FILE:LINE: expected ..., found ...". A script that
  ends with a failed call or a message box no line expected fails too, on the line that was
  running when it came; failures "node fail" injected are expected, their boxes are not.
  On a node over Modbus TCP, "node set", "node name" and "pc-time" are refused (exit 2) before
  anything runs; "node fail" and "expect node" work on any node ("expect node" reads the node
  through the link).)";

// Printed as the last section of the manual; the help of a single command only points to it.
constexpr const char* kExitStatus =
    R"(EXIT STATUS
  0 success; 1 an expectation or command of a script failed, or the node refused a read or
  write; 2 bad usage, a script that does not parse, a node that cannot be reached, or a
  plug-in, registry, state or trace file that cannot be used.)";

// Options as a list: name and value first, then what it does.
void PrintOptions(const CLI::App& command, std::ostream& out) {
  // Descriptions start in column 26: two spaces of indent and 24 for the name. "--csv FILE" has 10
  // characters and gets 14 spaces. A name of 24 or more leaves no gap, so its description goes on
  // the next line behind 26 spaces.
  constexpr std::size_t kWidth = 24;
  out << "OPTIONS\n";
  for (const CLI::Option* option : command.get_options()) {
    // Positional arguments are left out because this list is for options; they have their place in
    // the usage lines. CLI11 keeps an option with an empty group out of its own help, and the same
    // rule is followed here.
    if (option->get_positional() || option->get_group().empty()) continue;  // "" hides it
    std::string name;
    // CLI11 holds the names without their dashes, so they are put back here. Short names come
    // first, then long ones, and an empty name so far tells that no comma is needed: an option
    // with the names j and jobs becomes "-j, --jobs".
    for (const std::string& s : option->get_snames()) name += (name.empty() ? "-" : ", -") + s;
    for (const std::string& l : option->get_lnames()) name += (name.empty() ? "--" : ", --") + l;
    // A flag takes no value and has type size 0, so it is shown without a value name; an option
    // that takes one gets its type name, as in "--csv FILE".
    if (option->get_type_size() != 0) name += " " + option->get_type_name();
    out << "  " << name
        << (name.size() < kWidth ? std::string(kWidth - name.size(), ' ')
                                 : "\n" + std::string(kWidth + 2, ' '))
        << option->get_description() << "\n";
  }
}

}  // namespace

// The three parts are a fixed introduction, the groups in table order with a blank line before
// each, and a pointer to the fuller help.
std::string OverviewText() {
  // The padding is kNameWidth less the name's length in an unsigned type, so a longer name would
  // wrap round to a huge count instead of giving none. "unregister", with 10 letters, gets 2
  // spaces; raise this width before adding a name of 12 letters or more.
  constexpr std::size_t kNameWidth = 12;  // wider than every command's name
  std::ostringstream text;
  text << "kz3-host runs the plug-in of the KZ3_1E room controller: its property sheet on a node\n"
          "(the simulated node in this process, or --node modbus://HOST[:PORT]/UNIT over Modbus\n"
          "TCP), and the same fields over a whole building's list of nodes.\n";
  for (const OverviewGroup& group : Overview()) {
    text << "\n" << group.title << ":\n";
    for (const auto& [name, what] : group.commands)
      text << "  " << name << std::string(kNameWidth - std::strlen(name), ' ') << what << "\n";
  }
  text << "\nkz3-host COMMAND --help tells what a command does and all its options; the manual\n"
          "page (man kz3-host) has everything, with the script language and the link's statuses.\n";
  return text.str();
}

// Flattens the groups into one list; the group titles are dropped and the order within and between
// groups is kept.
std::vector<std::string> OverviewCommands() {
  std::vector<std::string> names;
  for (const OverviewGroup& group : Overview())
    for (const auto& command : group.commands) names.emplace_back(command.first);
  return names;
}

// Goes through the commands twice: first for all the usage lines, which together form the
// synopsis, then for the descriptions. The order of the vector decides the order in both.
std::string ManualText(const std::vector<CommandEntry>& commands) {
  std::ostringstream text;
  text << kIntro << "\n\n";
  for (const CommandEntry& c : commands)
    for (const char* line : c.usage) text << "  " << line << "\n";
  text << "  kz3-host --help | --version\n\n" << kNodeSections << "\n\n";
  // A command with an empty description still has its usage lines above, but adds no blank
  // paragraph here. The pointer is read without a test, so an entry with nothing to say must hold
  // "" and not null.
  for (const CommandEntry& c : commands)
    if (c.about[0] != '\0') text << c.about << "\n\n";
  text << kScripts << "\n\n" << kExitStatus << "\n";
  return text.str();
}

// The entry's app pointer is followed without a test, so the command must already be registered
// with CLI11 when its help is asked for.
std::string CommandHelp(const CommandEntry& command) {
  std::ostringstream text;
  for (const char* line : command.usage) text << "  " << line << "\n";
  if (command.about[0] != '\0') text << "\n" << command.about << "\n";
  text << "\n";
  PrintOptions(*command.app, text);
  // The comparison goes through string_view so that the characters are compared; == between two C
  // strings would compare their addresses.
  if (std::string_view(command.name) == "script") text << "\n" << kScripts << "\n";
  text << "\nkz3-host --help lists every command; the manual page (man kz3-host) also tells the\n"
          "node options, the link's statuses, the script language and the exit statuses.\n";
  return text.str();
}

}  // namespace kz3
