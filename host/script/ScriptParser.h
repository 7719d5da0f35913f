// The script language of kz3-host: one command a line, "#" starts a comment, strings in double
// quotes with \", \\ and \xNN escapes, decimal numbers, bytes as hexadecimal pairs.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/NodeSite.h"
#include "host/sheet/Dump.h"

namespace kz3 {

struct ScriptCommand {
  enum class Kind {
    kNodeSet,          // node set V[O] B...
    kNodeName,         // node name "TEXT"
    kNodeFail,         // node fail read|write TARGET [N] [after K]
    kNodeHeal,         // node heal
    kSite,             // site both|reader|writer|none
    kPcTime,           // pc-time "YYYY-MM-DD HH:MM:SS"
    kOpen,             // open
    kTab,              // tab "CAPTION" | tab N
    kType,             // type ID "TEXT"
    kClick,            // click ID
    kWait,             // wait MS
    kClose,            // close
    kExpectText,       // expect text ID "TEXT"
    kExpectChecked,    // expect checked ID 0|1
    kExpectEnabled,    // expect enabled ID 0|1
    kExpectVisible,    // expect visible ID 0|1
    kExpectNode,       // expect node V[O] B...
    kExpectMessage,    // expect message "TEXT"
    kExpectNoMessage,  // expect no-message
    kExpectFailure,    // expect failure V
    kPrint,            // print
  };
  Kind kind = Kind::kOpen;
  int line = 0;
  int number = 0;  // control ID, value index, or tab number (0 when the tab is named)
  int offset = 0;  // byte offset into the value
  std::int64_t ms = 0;
  bool flag = false;  // the 0|1 of expect checked/enabled/visible
  std::string text;   // name, caption, typed or expected text
  std::vector<std::uint8_t> bytes;
  FailureRule failure;
  SiteOffer offer = SiteOffer::kBoth;
  std::tm time{};
};

// One line: a command, nothing (blank or comment), or the reason it does not parse.
struct ParsedLine {
  int line = 0;
  std::optional<ScriptCommand> command;
  std::string error;
};
ParsedLine ParseScriptLine(std::string_view line, int lineNumber);

// A whole script, or the first error as "NAME:LINE: what is wrong".
struct ParsedScript {
  std::vector<ScriptCommand> commands;
  std::string error;
};
ParsedScript ParseScript(std::string_view text, std::string_view name);

// Why c cannot run on a node outside this host ("node set", "node name", "pc-time"), or empty.
std::string SimulatedNodeOnly(const ScriptCommand& c);

// A value and offset as a script writes them: "54[10]".
std::string ScriptValueRef(int index, int offset);


}  // namespace kz3
