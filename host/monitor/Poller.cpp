#include "host/monitor/Poller.h"

#include "host/script/Dump.h"
#include "host/session/StopSignals.h"
#include "host/trend/Trend.h"

namespace kz3 {

const std::vector<std::string>& MonitorFieldNames() {
  static const std::vector<std::string> names = {"HVAC actual: Temperatures: Room temperature",
                                                 "HVAC actual: Temperatures: Heating",
                                                 "HVAC actual: Temperatures: Cooling",
                                                 "HVAC actual: CO2 level",
                                                 "HVAC setpt: CO2 Setpoint",
                                                 "Sensor conf.: Humidity sensor: Humidity"};
  return names;
}

bool IsSimulatedUrl(const std::string& url) {
  return url.rfind("sim:", 0) == 0;
}

std::vector<kz3qt::TrendColumn> MonitorColumns(const std::string& registryPath,
                                               const NodeOptions& options) {
  NodeOptions simulated;
  simulated.modulePath = options.modulePath;
  SheetPoller probe({{"sim:1", ""}}, registryPath, simulated);
  probe.Poll();
  return probe.Fields();
}

SheetPoller::SheetPoller(std::vector<ListedNode> nodes, std::string registryPath,
                         NodeOptions options)
    : nodes_(std::move(nodes)),
      registryPath_(std::move(registryPath)),
      options_(std::move(options)),
      sessions_(nodes_.size()) {}

SheetPoller::~SheetPoller() = default;

std::vector<kz3qt::TrendColumn> SheetPoller::Fields() const {
  return fields_;
}

NodeReading SheetPoller::Read(std::size_t i) {
  std::unique_ptr<HostSession>& session = sessions_[i];
  if (!session) {
    NodeOptions options = options_;
    options.url = IsSimulatedUrl(nodes_[i].url) ? "sim" : nodes_[i].url;
    session = std::make_unique<HostSession>(registryPath_, "", options);
    if (!session->Ok()) {
      NodeReading failed{false, {}, session->Error()};
      session.reset();
      return failed;
    }
    session->Node().SetLive(true);
  }
  NodeReading reading;
  int failedReads = 0, reads = 0;
  NodeSite& site = session->Site();
  const auto before = site.Observer();
  site.SetObserver([&](const SiteCall& call) {
    if (call.kind == SiteCall::Kind::kReadValue) ++reads;
    if (call.status != 0) ++failedReads;
    if (before) before(call);
  });
  const std::string error = WithHeadlessSheet(*session, [&](SheetDriver& driver, auto&) {
    TrendSampler sampler(driver, site, MonitorFieldNames());
    if (!sampler.Ok()) {
      reading.why = sampler.Error();
      return;
    }
    if (fields_.empty()) fields_ = sampler.Columns();
    reading.values = sampler.Sample(0).values;
  });
  site.SetObserver(before);
  if (!error.empty()) reading.why = error;
  reading.ok = reading.why.empty() && failedReads == 0 && reads > 0;
  if (!reading.ok && reading.why.empty())
    reading.why = reads == 0 ? "no value read" : std::to_string(failedReads) + " reads failed";
  return reading;
}

std::vector<NodeReading> SheetPoller::Poll() {
  std::vector<NodeReading> readings;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    NodeReading r = StopSignals::Requested() != 0 ? NodeReading{false, {}, "not read"} : Read(i);
    // A node that gave nothing is an empty sample of every field, never its values before.
    if (!r.ok) r.values.assign(MonitorFieldNames().size(), std::nullopt);
    readings.push_back(std::move(r));
  }
  return readings;
}

}  // namespace kz3
