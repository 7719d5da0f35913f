// A small history of two rooms and two fields, for the tests that write one and read it back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/monitor/History.h"

namespace kz3::test {

inline const std::vector<ListedNode> kHistoryNodes = {{"modbus://127.0.0.1:1502/1", "Room 1"},
                                                      {"modbus://127.0.0.1:1502/2", "Room 2"}};
inline const std::vector<MonitorColumn> kHistoryFields = {{"A: Room", "°C"},
                                                               {"A: CO2", "ppm"}};
inline constexpr std::int64_t kHistoryT0 = 1709539200000;  // 2024-03-04 08:00 UTC

// The history at path open for writing, the two rooms and fields registered.
inline std::unique_ptr<History> HistoryWriter(const std::string& path) {
  Result<std::unique_ptr<History>> h = History::OpenForWriting(path);
  EXPECT_TRUE(h.Ok()) << (h ? "" : h.Failure().message);
  if (!h) return nullptr;
  EXPECT_TRUE((*h)->Register(kHistoryNodes, kHistoryFields).Ok());
  return std::move(*h);
}

}  // namespace kz3::test
