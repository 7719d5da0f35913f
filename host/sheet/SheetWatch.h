// What the field commands share while they drive an open sheet: a tab's fields, and the site's
// calls watched for the first failure and for what was written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "headless/SheetDriver.h"
#include "host/sheet/CallRecord.h"
#include "host/sheet/SheetFields.h"
#include "host/session/NodeSite.h"
#include "ui/Backend.h"

namespace kz3 {

constexpr int kWriteButton = 204;  // every page that writes has its Write under this ID

// The fields of a tab as they stand (none when its page was never created).
std::vector<SheetField> TabFields(SheetDriver& driver, int tab);

class CallWatch {
 public:
  explicit CallWatch(NodeSite& site);
  ~CallWatch();
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // What went wrong since the last Take: a failed call, else a message box's text; empty when
  // nothing did. Either way the slate is clean after.
  std::string Take(std::vector<ShownMessage>& messages);

  WriteLedger writes;              // every WriteValue, by its last status
  int acknowledged = 0;            // WriteValue calls the node took
  std::vector<FailedCall> failed;  // the first kMaxFailed calls that failed
  static constexpr std::size_t kMaxFailed = 100;

 private:
  NodeSite& site_;
  std::function<void(const SiteCall&)> previous_;
  std::string failure_;
};

}  // namespace kz3
