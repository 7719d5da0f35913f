/*
 * Turns kz3-node's arguments into ServeOptions, or into an exit status once something has been
 * printed. ParseServeCommand declares the options on one CLI11 app bound to local variables, and
 * completion, the manual page, help and parsing all work from those declarations, so a new option
 * belongs above the first of these uses. Addresses, networks and the fault plan stay text while
 * CLI11 checks them and are converted after the parse has succeeded. StartNotice works on finished
 * options and prints nothing itself.
 */
#include "server/ServeCommand.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <string_view>

#include "common/CommandCompletion.h"
#include "common/ManPage.h"
#include "link/RegisterMap.h"

namespace kz3 {
namespace {

// The default address is written out here by hand, so it has to change together with the default
// of --listen.
constexpr const char* kDescription =
    "kz3-node serves simulated KZ3_1E room-controller nodes over Modbus TCP, one Modbus unit a\n"
    "node, for demonstrations, training, tests and load. Each node has its own live room model\n"
    "on the real clock and its own name (\"KZ3_1E Room 1.01\", \"KZ3_1E Room 1.02\", ...). The\n"
    "register map is in docs/node-link.md.\n"
    "\n"
    "Modbus TCP has no authentication: whoever reaches the port can read every node and change\n"
    "its settings. The server listens on 127.0.0.1 unless --listen says otherwise; to monitor\n"
    "nodes, serve them with --read-only; to let only some hosts in, use --allow, a firewall or\n"
    "a tunnel.";

// Set on both the app and serve, since either help may be the one printed.
constexpr const char* kFooter =
    "The first line on standard output names the address listened on (\"listening on\n"
    "127.0.0.1:40123\" for port 0). Standard error has one line for every connection opened,\n"
    "refused and closed. SIGINT or SIGTERM stop the server: it closes every connection and\n"
    "exits 0.\n"
    "\n"
    "Exit status: 0 stopped by a signal; 2 bad usage, a state file that does not load, a state\n"
    "folder in use by another server, or an address that cannot be listened on.\n"
    "\n"
    "Example: kz3-node serve --listen 127.0.0.1:1502 --nodes 20 --state-dir ~/kz3-nodes\n"
    "Monitoring: kz3-node serve --read-only --listen 10.1.2.3:1502 --allow 10.1.2.0/24";

}  // namespace

// The result holds options on the last return alone; the other paths give nullopt with status 0,
// or kExitUsage after a parse error. Output goes to the two streams passed in.
ParsedServeCommand ParseServeCommand(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
  ServeOptions options;
  // Kept as text because --listen is bound to a string. It replaces the default in ServeOptions,
  // as options.listen is overwritten from it at the end.
  std::string listen = "127.0.0.1:" + std::to_string(link::kDefaultPort);
  ConnectionLimits& connection = options.limits.connection;

  CLI::App app(kDescription, "kz3-node");
  app.footer(kFooter);
  app.set_version_flag("--version", "kz3-node " KZ3_VERSION);
  // One help that shows every option, so that the manual page made from it is complete.
  app.set_help_flag();
  // This flag makes CLI11 throw CallForAllHelp, not CallForHelp, which is why the handler below
  // names that type.
  app.set_help_all_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  CLI::App* serve = app.add_subcommand("serve", "Serve nodes until SIGINT or SIGTERM.");
  serve->footer(kFooter);
  serve->add_option("--listen", listen, "Address and port to listen on; port 0 picks a free one")
      ->type_name("ADDR:PORT")
      ->capture_default_str()
      ->check([](const std::string& text) {
        // A CLI11 check accepts by returning an empty string; other text is the error the user
        // sees. The parsed value is dropped here and made again after the parse.
        return ParseListenAddress(text) ? std::string()
                                        : text + " is not ADDR:PORT (PORT 0 to 65535)";
      });
  serve->add_option("--nodes", options.nodes, "Number of nodes served, 1 to 247")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1, link::kLastUnit).description(""));
  // The range covers this number alone. Whether the last node still fits depends on --nodes too
  // and is tested after the parse.
  serve
      ->add_option("--first-unit", options.firstUnit,
                   "Unit of the first node; the nodes are units U to U+N-1,\n"
                   "at most 247")
      ->type_name("U")
      ->capture_default_str()
      ->check(CLI::Range(link::kFirstUnit, link::kLastUnit).description(""));
  serve
      ->add_option("--state-dir", options.stateDir,
                   "Keep each node's settings in DIR/unit-NNN.state, loaded\n"
                   "at start and saved on every accepted write; DIR is locked\n"
                   "while the server runs")
      ->type_name("DIR");
  serve->add_flag("--read-only", connection.readOnly,
                  "Answer every write with exception 1 (illegal function);\n"
                  "nothing changes");
  std::vector<std::string> allow;
  serve
      ->add_option("--allow", allow,
                   "Serve only clients from this IPv4 network (repeatable);\n"
                   "others are closed before a byte is read")
      ->type_name("CIDR")
      ->check([](const std::string& text) {
        return ParseCidr(text) ? std::string()
                               : text + " is not an IPv4 network ADDR/BITS (BITS 0 to 32)";
      });
  std::string faults;
  serve
      ->add_option("--faults", faults,
                   "For tests: fault about RATE (0 to 1) of the requests, chosen\n"
                   "from SEED: drop the connection, answer late, answer with\n"
                   "exception 6, or apply and close without answering")
      ->type_name("SEED:RATE")
      ->check([](const std::string& text) {
        return ParseFaultPlan(text) ? std::string() : text + " is not SEED:RATE (RATE from 0 to 1)";
      });
  serve
      ->add_option("--fault-late", options.faultLateMs,
                   "For tests: how late a late answer comes, past the client's\n"
                   "timeout")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000).description(""));
  serve
      ->add_option("--max-clients", options.limits.maxClients,
                   "Clients served at once (1 to 1024); more are closed as\n"
                   "they connect")
      ->type_name("M")
      ->capture_default_str()
      ->check(CLI::Range(1, 1024).description(""));
  // Bound to an optional, so --bus-delay 0 still counts as given and differs from leaving it out.
  // There is no default to show in the help.
  serve
      ->add_option("--bus-delay", options.busDelayMs,
                   "Serve as a gateway with a serial bus: one request at a time,\n"
                   "of all units and connections, each taking MS plus its\n"
                   "frames at --baud")
      ->type_name("MS")
      ->check(CLI::Range(0, 60'000).description(""));
  serve->add_option("--baud", options.baud, "The bus's speed with --bus-delay, 11 bits a byte")
      ->type_name("B")
      ->capture_default_str()
      ->check(CLI::Range(300, 1'000'000).description(""));
  serve
      ->add_option("--idle-timeout", connection.idleSeconds,
                   "Close a connection silent for S seconds; 0 never")
      ->type_name("S")
      ->capture_default_str()
      ->check(CLI::Range(0, 24 * 3600).description(""));

  // Bash completion and the manual page, from these declarations.
  if (argc > 1 && std::string_view(argv[1]) == kCompleteCommand) {
    // Answered before app.parse, which would reject a command line still being typed. With argc 2
    // the range from argv + 2 is empty, so the word list is too.
    PrintCompletions(app, std::vector<std::string>(argv + 2, argv + argc), out);
    return {std::nullopt, 0};
  }
  if (argc > 1 && std::string_view(argv[1]) == kManPageCommand) {
    out << ManPage("kz3-node", KZ3_VERSION, "serves simulated KZ3_1E nodes over Modbus TCP",
                   app.help("", CLI::AppFormatMode::All));
    return {std::nullopt, 0};
  }
  try {
    // CLI11 would only say that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-' && std::string_view(argv[1]) != "serve") {
      // ValidationError is a ParseError, so this ends in the last handler like CLI11's own errors.
      // Words that start with a dash are left for CLI11 to judge.
      throw CLI::ValidationError("unknown command \"" + std::string(argv[1]) + "\"");
    }
    // Help and version arrive as exceptions too, and both types derive from ParseError. Their
    // handlers must stay ahead of that one, or asking for help would be reported as bad usage.
    app.parse(argc, argv);
    // Asks whether --baud was typed, not what it holds: an explicit 38400 looks the same as the
    // default.
    if (serve->count("--baud") > 0 && !options.busDelayMs)
      throw CLI::ValidationError("--baud is the bus's speed: it needs --bus-delay");
    // Each number can be in range and the sum still too large: --first-unit 240 with --nodes 20
    // ends at 240 + 20 - 1 = 259.
    if (options.firstUnit + options.nodes - 1 > link::kLastUnit) {
      throw CLI::ValidationError("units " + std::to_string(options.firstUnit) + " to " +
                                 std::to_string(options.firstUnit + options.nodes - 1) +
                                 " go past unit 247; run another server for more nodes");
    }
  } catch (const CLI::CallForAllHelp&) {
    // "serve --help" is serve's, with what the program is; elsewhere the whole program's.
    if (std::string_view(argv[1]) == "serve") {
      // The description belongs to the app, not to serve, so it is printed by hand ahead of
      // serve's help.
      out << kDescription << "\n\n" << serve->help("kz3-node");
    } else {
      // CLI11's help() hands over to a subcommand already parsed, as in "--help serve"; clearing
      // forgets it, so the whole program's help comes out.
      app.clear();
      out << app.help("", CLI::AppFormatMode::All);
    }
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion&) {
    out << "kz3-node " KZ3_VERSION "\n";
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& e) {
    err << "kz3-node: " << e.what() << " (kz3-node --help tells more)\n";
    return {std::nullopt, kExitUsage};
  }
  // Dereferenced without a test because the option's check has already parsed the same text. The
  // default does not pass through that check, so it must be a valid address by itself.
  options.listen = *ParseListenAddress(listen);
  for (const std::string& network : allow) options.limits.allow.push_back(*ParseCidr(network));
  // An empty string means no --faults, and options.faults stays unset.
  if (!faults.empty()) options.faults = ParseFaultPlan(faults);
  return {options, 0};
}

std::string StartNotice(const ServeOptions& options) {
  in_addr address{};
  const bool loopback = ::inet_pton(AF_INET, options.listen.host.c_str(), &address) == 1 &&
                        (ntohl(address.s_addr) >> 24) == 127;
  // "localhost" is no dotted address and has to be matched as text; other host names get the
  // notice.
  if (loopback || options.listen.host == "localhost") return {};
  return "kz3-node: Modbus TCP has no authentication: whoever reaches " + options.listen.host +
         (options.limits.connection.readOnly ? " can read every node"
                                             : " can read every node and change its settings") +
         "; limit it with --allow, a firewall or a tunnel";
}

}  // namespace kz3
