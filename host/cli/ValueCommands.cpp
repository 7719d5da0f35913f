// read, write: one value call on the node's link, without the plug-in.
#include <array>
#include <cctype>

#include "host/cli/CommonOptions.h"
#include "host/cli/Printer.h"
#include "host/jobs/RunFiles.h"
#include "host/session/Trace.h"

namespace kz3 {
namespace {

// "read" and "write": one value call on the link, without the plug-in.
int ValueCall(const CommandLine& cl, Invocation& run) {
  // Declared before link so that it is destroyed after it: PlainLink gets node by reference, and a
  // link that works on it must not outlive it.
  SimulatedNode node;
  const std::unique_ptr<NodeLink> link = PlainLink(cl.node, node, run.err);
  if (!link) return kExitUsage;
  // The command word alone picks the direction; for read, cl.bytes stays empty because only write
  // registers BYTES. std::stoi throws on text that is no number, so it relies on CheckValueCall
  // having accepted the argument.
  return RunValueCall(*link, {cl.command == "write", std::stoi(cl.argument), cl.bytes}, run.out,
                      run.err);
}

// The value index of read and write, and the bytes of write.
std::string CheckValueCall(CommandLine& cl) {
  if (std::string error = CheckNode(cl); !error.empty()) return error;
  // The upper bound is inclusive, hence the minus one. The help and option texts below spell the
  // range out as 0 to 59, so they have to change together with link::kValueCount.
  if (!Decimal(cl.argument, 0, link::kValueCount - 1))
    return "the value index \"" + cl.argument + "\" is not a number from 0 to " +
           std::to_string(link::kValueCount - 1);
  return {};
}

std::string CheckWrite(CommandLine& cl) {
  if (std::string error = CheckValueCall(cl); !error.empty()) return error;
  // BYTES is not registered as required, so a write without it gets past parsing and is stopped
  // here.
  if (cl.bytes.empty()) return "\"write\" needs the value's BYTES (hexadecimal pairs: 0C FF)";
  return {};
}

// BYTES as hexadecimal pairs.
void TakeBytes(const std::vector<std::string>& pairs, std::vector<std::uint8_t>& bytes) {
  for (const std::string& pair : pairs) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // The length is tested first, so both characters exist when they are read. The digit tests are
    // needed because std::stoi alone would take "+C" as 12.
    if (pair.size() != 2 || !hex(pair[0]) || !hex(pair[1]))
      throw UsageError("\"" + pair + "\" is not a byte (two hexadecimal digits: 0C)");
    // Two digits never exceed 255, so the cast loses nothing: 0C FF appends 12, then 255.
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
  }
}

// The options of both: the node, and --state for the simulated one.
void AddValueOptions(CommandParse& p, CLI::App& command) {
  command.add_option("V", p.cl.argument, "the value index, 0 to 59");
  AddNodeOptions(p, command);
}

}  // namespace

void AddValueCommands(CommandParse& p, CLI::App& app) {
  CLI::App& read = p.Command(
      app,
      {"read",
       {"kz3-host read V [--node URL] [--timeout MS] [--state FILE]",
        "                                               value V's bytes, as hexadecimal "
        "pairs"},
       R"(read     prints value V (0 to 59) as uppercase hexadecimal pairs; write writes BYTES, a whole
         setting or command value, as pairs (0C FF). Neither needs the plug-in.)",
       "a value index V",
       CheckValueCall,
       ValueCall});
  AddValueOptions(p, read);
  CLI::App& write =
      p.Command(app, {"write",
                      {"kz3-host write V BYTES... [--node URL] [--timeout MS] [--state FILE]",
                       "                                               writes a whole setting "
                       "or command value"},
                      "",
                      "a value index V",
                      CheckWrite,
                      ValueCall});
  AddValueOptions(p, write);
  // The callback runs during parsing, after this function has returned, so it refers to the vector
  // inside p.cl and not to a local.
  std::vector<std::uint8_t>& bytes = p.cl.bytes;
  write.add_option_function<std::vector<std::string>>(
      "BYTES", [&bytes](const std::vector<std::string>& pairs) { TakeBytes(pairs, bytes); },
      "the value's bytes, hexadecimal pairs (0C FF)");
}

}  // namespace kz3
