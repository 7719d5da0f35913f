// monitor: every node of a list watched, its live values and alarm changes kept in a history.
#include <unistd.h>

#include "clock/Clock.h"
#include "common/QuotedText.h"
#include "common/TimeText.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FieldRun.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"
#include "host/fleet/NodeList.h"
#include "host/monitor/GatewayPoller.h"
#include "link/NodeUrl.h"

namespace kz3 {
namespace {

// The limits of --every in milliseconds: 1 second here and 1 hour below.
constexpr std::int64_t kMinEveryMs = 1000;
constexpr std::int64_t kMaxEveryMs = 3600000;
// 400 days are 34,560,000,000 ms, more than a 32-bit int holds; the LL makes the whole product 64
// bits wide.
constexpr std::int64_t kMaxForMs = 400LL * 86400 * 1000;
constexpr int kMaxSimulated = 1000;
// A --virtual run's local time starts here: the same stamps on every run.
constexpr const char* kVirtualStart = "2024-03-04 09:00:00";

// "sim:N": N simulated nodes, sim:1 to sim:N.
std::optional<int> SimulatedCount(const std::string& nodes) {
  // An empty result covers two cases: the text is no sim:N at all, or its number is out of range.
  // CheckMonitor tells them apart for the error message.
  return link::SimulatedNumber(nodes, kMaxSimulated);
}

// The broker of --mqtt, its login from --mqtt-credentials or the environment (never the command
// line, where every user of the machine could read it).
Result<std::unique_ptr<MonitorPublishing>> OpenPublishing(const MonitorCommandOptions& m, History& history,
                                                          const std::vector<ListedNode>& nodes,
                                                          const Poller& poller) {
  // Filled in step by step; any failure returns before Open is called, so nothing is half opened.
  BrokerSettings settings;
  std::string why;
  const std::optional<link::BrokerAddress> broker = link::ParseBrokerUrl(m.mqtt, why);
  if (!broker) return Error{why};
  settings.broker.address = *broker;
  settings.broker.caFile = m.mqttCa;
  // Two layers: a failed Result means the login could not be read and stops the start, while an
  // empty optional inside a good one means that there is no login and is passed on as such.
  Result<std::optional<BrokerLogin>> login = ReadBrokerLogin(m.mqttCredentials);
  if (!login) return login.Failure();
  settings.broker.login = *login;
  // A prefix given by the user wins; the default is derived from the text of --nodes.
  settings.publish.prefix = m.mqttPrefix.empty() ? DefaultTopicPrefix(m.nodes) : m.mqttPrefix;
  settings.publish.discovery = m.discovery;
  // The function handed over holds a reference to the poller and asks it for its fields when
  // called, so the poller must live longer than the object returned. Monitor sees to that by
  // declaring the poller first.
  return MonitorPublishing::Open(settings, history, nodes, [&poller] { return poller.Fields(); });
}

// Prepares everything the loop needs in an order that matters: the nodes, the rules, a trial of
// the plug-in, the clock, the history, the poller, and last the broker and its commands. Each
// failure ends the start with one line, and the history is not opened until the inputs before it
// have proved usable.
int Monitor(const CommandLine& cl, Invocation& run) {
  const MonitorCommandOptions& m = cl.monitor;
  MonitorOptions options;
  options.everyMs = m.everyMs;
  options.forMs = m.forMs;
  options.keepMs = m.keepMs;
  // sim:3 gives three nodes labelled sim-1, sim-2 and sim-3, each with its own simulated URL. Any
  // other text is loaded as a node list or a range.
  if (const std::optional<int> count = SimulatedCount(m.nodes)) {
    for (int i = 1; i <= *count; ++i)
      options.nodes.push_back({link::SimulatedUrl(i), "sim-" + std::to_string(i)});
  } else {
    // An error stops the start; notes are only told on the error stream, and the nodes that were
    // loaded are used.
    NodeList list = LoadNodes(m.nodes);
    if (!list.error.empty()) return PrintError(Error{list.error}, run.err);
    for (const std::string& note : list.notes) run.err << "kz3-host: " << note << "\n";
    options.nodes = std::move(list.nodes);
  }
  // Without --rules the rules that MonitorOptions starts with stay in force.
  if (!m.rules.empty()) {
    Result<AlarmRules> rules = LoadAlarmRules(m.rules);
    if (!rules) return PrintError(rules.Failure(), run.err);
    options.rules = *rules;
  }
  // The writable fields checked against the sheet's own, before any node is read.
  std::vector<std::string> writable;
  // The sheet's fields are fetched only when the rules list writable ones, because they are needed
  // here for nothing but checking those names.
  if (!options.rules.writable.empty()) {
    const Result<std::vector<FieldInfo>> fields = SimulatedFields(cl, run);
    if (!fields) return PrintError(fields.Failure(), run.err);
    Result<std::vector<std::string>> names = WritableFields(options.rules, *fields, m.rules);
    if (!names) return PrintError(names.Failure(), run.err);
    writable = std::move(*names);
  }
  // This cannot be tested in CheckMonitor, which sees only the command line: whether a field may
  // be written is known once the rules file has been read.
  if (m.mqttCommands && writable.empty())
    return PrintError(Error{"--mqtt-commands needs the fields it may write, listed in --rules FILE "
                            "as \"mqtt-commands\": {\"writable\": [\"PAGE: LABEL\", ...]}"},
                      run.err);
  // A plug-in that cannot be had would make every room "unreachable" round after round: said
  // once, before any history is made (exit 2: a service is not restarted for it).
  {
    // The block ends the trial session at once, so it is closed before the clock is switched and
    // before the poller is made.
    const HostSession probe(run.registryPath, run.registryHint, SimulatedNodeOptions(cl));
    if (!probe.Ok()) return PrintError(Error{probe.Error()}, run.err);
  }
  // The clock is chosen before the history, the poller and the broker are made, so none of them
  // starts on one clock and goes on with the other.
  Clock::Instance().UseVirtual(m.virtualClock);
  if (m.virtualClock) {
    // The result is used without a test because kVirtualStart is a constant in the form
    // ParseLocalTm reads; keep that form when changing it.
    Clock::Instance().SetLocalTime(*ParseLocalTm(kVirtualStart));
  }
  Result<std::unique_ptr<History>> history =
      History::OpenForWriting(HistoryPath(cl));
  if (!history) return PrintError(history.Failure(), run.err);
  // On a terminal the loop redraws a summary line; elsewhere that line is left out, so its control
  // codes stay out of logs and pipes.
  const bool tty = ::isatty(STDOUT_FILENO) == 1;
  std::unique_ptr<Poller> poller;
  // The same test as the one that filled options.nodes above. The two must agree, so that
  // simulated URLs go to the SheetPoller and listed nodes to the workers.
  if (SimulatedCount(m.nodes)) {
    poller = std::make_unique<SheetPoller>(options.nodes, run.registryPath, cl.node);
  } else {
    // Real nodes are read in workers spread over their gateways, as batch runs them.
    PoolOptions pool;
    // JobBase carries the registry, timeout and module of this command line into each worker's
    // job; the two numbers below limit how many workers run, in all and behind one gateway.
    pool.job = JobBase(cl);
    pool.jobs = cl.many.jobs;
    pool.perGateway = cl.many.perGateway;
    poller = std::make_unique<GatewayPoller>(options.nodes, pool,
                                             MonitorColumns(run.registryPath, cl.node));
  }
  // Declared after the history and the poller, both of which it is given by reference. Locals are
  // destroyed in reverse order, so it goes before them; moving this line up would break that.
  std::unique_ptr<MonitorPublishing> publishing;
  if (!m.mqtt.empty()) {
    Result<std::unique_ptr<MonitorPublishing>> opened =
        OpenPublishing(m, **history, options.nodes, *poller);
    if (!opened) return PrintError(opened.Failure(), run.err);
    publishing = std::move(*opened);
  }
  // Declared last, so it is destroyed before the poller, the history and the publishing object it
  // is given.
  std::optional<CommandDesk> commands;
  if (m.mqttCommands) {
    // The pointer is not null here, since CheckMonitor refuses --mqtt-commands without --mqtt.
    // Listening is asked for before RunMonitorLoop calls Start on the link.
    publishing->ListenForCommands();
    commands.emplace(writable, options.nodes, *poller, **history, *publishing);
  }
  // Both pointers may be null, and the loop takes that to mean no publishing and no commands.
  return RunMonitorLoop(options, *poller, **history, run.out, run.err, tty, publishing.get(),
                        commands ? &*commands : nullptr);
}

// Looks at the command line alone and opens nothing. The simulated case is worked out once,
// because several options belong to only one of the two kinds of node.
std::string CheckMonitor(CommandLine& cl) {
  const MonitorCommandOptions& m = cl.monitor;
  if (m.nodes.empty()) return "\"monitor\" needs --nodes FILE|RANGE-URL|sim:N";
  const bool simulated = SimulatedCount(m.nodes).has_value();
  // Something like sim:1001 looks simulated but gives no count. Caught here it gets a message
  // about N; otherwise it would be taken for the name of a node list file.
  if (link::IsSimulatedUrl(m.nodes) && !simulated)
    return "--nodes sim:N needs N from 1 to " + std::to_string(kMaxSimulated) + ", found " +
           ShownToken(m.nodes);
  if (m.virtualClock && !simulated) return "--virtual runs on simulated nodes only (--nodes sim:N)";
  // Virtual time does not wait for real time, so a run without an end would go through rounds
  // without a pause until it is stopped.
  if (m.virtualClock && !m.forMs) return "--virtual needs --for";
  // Discovery is on by default, so a false value means that --no-discovery was given; the other
  // options are unset while empty or false.
  if (m.mqtt.empty() && (!m.mqttCa.empty() || !m.mqttCredentials.empty() || !m.mqttPrefix.empty() ||
                         !m.discovery || m.mqttCommands))
    return "--mqtt-ca, --mqtt-credentials, --mqtt-prefix, --no-discovery and --mqtt-commands "
           "need --mqtt URL";
  // The gateway limit is compared with the default of a fresh ManyNodes, so this test follows that
  // default if it is changed.
  if (simulated && (cl.many.jobs || cl.many.perGateway != ManyNodes{}.perGateway))
    return "-j and --per-gateway are for a node list, not sim:N";
  return {};
}

}  // namespace

// The callbacks turn text into checked values while the line is parsed and throw UsageError for a
// bad one; rules that involve several options wait for CheckMonitor.
void AddMonitorCommand(CommandParse& p, CLI::App& app) {
  MonitorCommandOptions& m = p.cl.monitor;
  CLI::App& command = p.Command(
      app,
      {"monitor",
       {"kz3-host [--registry PATH] monitor --nodes FILE|RANGE-URL|sim:N [--every PERIOD] "
        "[--history FILE] [--rules FILE] [--keep AGE] [--for DURATION] [--virtual] [--timeout MS] "
        "[--module PATH] [-j N] [--per-gateway N]",
        "                                               watches every node of a list, with alarms"},
       R"(monitor  reads every node of --nodes (a node list FILE, a range modbus://HOST[:PORT]/A-B, or
         sim:N for N simulated nodes) every --every (default 10s; 1s to 1h), each through the
         plug-in's pages as trend reads them: room temperature, heating and cooling setpoints,
         CO2 level and setpoint, humidity, lux level, occupancy (1 occupied, 0 unoccupied). A node list is read by worker processes spread over
         its gateways as batch runs them: -j N workers (default one a gateway), --per-gateway N
         at once behind one gateway (default 1). Each round goes into the history (--history
         FILE, default ~/.local/share/kz3/history.sqlite) in one transaction, an empty value
         where a node did not answer. Alarms (unreachable, room-temperature, co2, humidity) are judged
         each round with the thresholds of --rules FILE (JSON; see docs/monitoring.md); each
         raise and clear is a line and an event in the history. Samples older than --keep AGE
         (90d, 1y, 48h; default 1y) are thinned to one per 15 minutes. On a terminal a summary
         line is redrawn each round. It runs until SIGINT or SIGTERM (exit 0), or for --for
         DURATION (90s, 10m, 24h, 30d). --virtual runs sim:N on the virtual clock from
         2024-03-04 09:00:00 (a day in moments); it needs --for. --mqtt URL publishes to a broker
         (docs/monitoring.md); with --mqtt-commands a plain number on PREFIX/NODE/set/FIELD is
         written as set writes it, for the fields --rules lists as writable only. Exit 2 with one line when it
         cannot start: a bad rules file (FILE:LINE), a history in use by another monitor, not a
         kz3 history, or of a newer kz3-host.)",
       nullptr,
       CheckMonitor,
       Monitor});
  p.Value(command, "--nodes", "LIST", "a node list FILE, a range modbus://HOST[:PORT]/A-B or sim:N",
          [&m](const std::string& v) { m.nodes = v; });
  p.Value(command, "--every", "PERIOD", "how often every node is read (default 10s)",
          [&m](const std::string& v) {
            // The parser is given the upper limit, and the lower one is tested here. "30s" becomes
            // 30000 and "1h" becomes 3600000, the largest value allowed.
            const auto ms = ParseDurationMs(v, 1000, kMaxEveryMs);
            if (!ms || *ms < kMinEveryMs)
              throw UsageError("--every needs 1s to 1h (plain seconds, or 30s, 5m, 1h), found " +
                               ShownToken(v));
            m.everyMs = *ms;
          });
  p.Value(
      command, "--for", "DURATION", "how long (default: until SIGINT or SIGTERM)",
      [&m](const std::string& v) {
        // forMs is optional, and empty means to run until a signal. A text that cannot be read
        // therefore has to throw: storing the empty result would turn a typing error into an
        // endless run.
        const auto ms = ParseAgeMs(v, 1000, kMaxForMs);
        if (!ms)
          throw UsageError("--for needs a duration up to 400 days (90s, 10m, 24h, 30d), found " +
                           ShownToken(v));
        m.forMs = ms;
      });
  AddHistoryOption(p, command);
  p.Value(command, "--rules", "FILE", "the alarms' thresholds (JSON)",
          [&m](const std::string& v) { m.rules = v; });
  p.Value(
      command, "--keep", "AGE", "samples kept whole this long (default 1y)",
      [&m](const std::string& v) {
        // 36500 days are 100 years of 365 days. An age of exactly one day is accepted and anything
        // shorter is refused, so "48h" passes and "12h" does not.
        const auto ms = ParseAgeMs(v, kDay, 36500 * kDay);
        if (!ms || *ms < kDay)
          throw UsageError("--keep needs an age from 1 day to 100 years (90d, 1y, 48h), found " +
                           ShownToken(v));
        m.keepMs = *ms;
      });
  p.Flag(command, "--virtual", m.virtualClock, "on the virtual clock (sim:N only)");
  p.Value(command, "--mqtt", "URL",
          "publish to the broker mqtt://HOST[:PORT] or mqtts://HOST[:PORT]",
          [&m](const std::string& v) { m.mqtt = v; });
  p.Value(command, "--mqtt-ca", "FILE", "the authority an mqtts:// broker's certificate chains to",
          [&m](const std::string& v) { m.mqttCa = v; });
  p.Value(command, "--mqtt-credentials", "FILE",
          "USERNAME:PASSWORD for the broker, in a file only you may read (0600)",
          [&m](const std::string& v) { m.mqttCredentials = v; });
  p.Value(command, "--mqtt-prefix", "TOPIC",
          "the topics' prefix (default kz3/ and the list's name)",
          [&m](const std::string& v) { m.mqttPrefix = v; });
  // The option is named for switching off while the field says that discovery is on, so a callback
  // stores false where a plain flag would store true.
  command.add_flag_callback(
      "--no-discovery", [&m] { m.discovery = false; }, "no Home Assistant discovery messages");
  p.Flag(command, "--mqtt-commands", m.mqttCommands,
         "write the rules file's writable fields from PREFIX/NODE/set/FIELD");
  AddTimeoutOption(p, command);
  AddModuleOption(p, command);
  // Meant for node lists; CheckMonitor refuses these options together with sim:N.
  AddJobsOption(p, command);
}

}  // namespace kz3
