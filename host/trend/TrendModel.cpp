#include "host/trend/TrendModel.h"

#include "clock/Clock.h"
#include "common/SafeFile.h"
#include "host/sheet/Dump.h"
#include "host/trend/Trend.h"
#include "ui/Backend.h"

namespace kz3 {

kz3qt::TrendModel MakeTrendModel(HostSession& session) {
  kz3qt::TrendModel model;
  model.run = [&session](const std::function<void(kz3qt::TrendFeed&)>& show) {
    // The sheet behind the trend is sampled, never shown: it opens headless, and the desktop is
    // put back while the trend window runs, its timers delivering the pages' own.
    Backend& desktop = CurrentBackend();
    std::string error;
    SetBackend(nullptr);
    const std::string sheetError =
        WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>&) {
          TrendSampler sampler(driver, session.Site(), DefaultTrendFields(driver));
          if (!sampler.Ok()) {
            error = sampler.Error();
            return;
          }
          const std::int64_t start = Clock::Instance().NowMs();
          kz3qt::TrendFeed feed{
              sampler.Columns(), "",
              [&] { return sampler.Sample((Clock::Instance().NowMs() - start) / 1000.0); },
              WriteTrendCsv,
              [](const std::string& path, const std::string& bytes) {
                return ReplaceFile(path, bytes);
              }};
          SetBackend(&desktop);
          show(feed);
          SetBackend(nullptr);
        });
    SetBackend(&desktop);
    return error.empty() ? sheetError : error;
  };
  return model;
}

}  // namespace kz3
