/*
 * Keeps the table of the node's values in static storage and hands it out whole as a span or one
 * entry at a time by index. Compile-time checks hold the table to the order and limits its users
 * rely on.
 */
#include "node/NodeCatalogue.h"

#include <algorithm>

namespace kz3 {
namespace {

using enum ValueKind;

// Values that are only read get the length the pages use (value 46 carries its four spare bytes).
constexpr NodeValueInfo kCatalogue[] = {
    {0, 1, kLive},      {2, 7, kCommand},   {7, 1, kLive},     {9, 1, kLive},     {10, 2, kSetting},
    {11, 2, kSetting},  {15, 2, kLive},     {16, 7, kLive},    {17, 2, kLive},    {18, 1, kLive},
    {19, 31, kSetting}, {20, 31, kSetting}, {21, 1, kLive},    {25, 2, kCommand}, {26, 2, kSetting},
    {31, 1, kLive},     {32, 2, kSetting},  {34, 2, kLive},    {39, 2, kSetting}, {40, 2, kLive},
    {41, 2, kSetting},  {42, 2, kLive},     {43, 2, kLive},    {44, 2, kLive},    {45, 2, kLive},
    {46, 31, kLive},    {48, 31, kSetting}, {50, 2, kSetting}, {51, 2, kLive},    {52, 2, kSetting},
    {53, 2, kLive},     {54, 12, kSetting}, {55, 2, kSetting}, {56, 2, kSetting}, {57, 2, kSetting},
    {58, 2, kLive},     {59, 2, kLive},
};

static_assert(std::ranges::is_sorted(kCatalogue, {}, &NodeValueInfo::index));
// NodeValues has kNodeValueCount slots, so an index outside 0 to 59 stops the build instead of
// reaching past that array.
static_assert(std::ranges::all_of(kCatalogue, [](const NodeValueInfo& info) {
  return info.index >= 0 && info.index < kNodeValueCount && info.length > 0 &&
         info.length <= kLongestNodeValue;
}));

}  // namespace

std::span<const NodeValueInfo> NodeCatalogue() {
  return kCatalogue;
}

// The pointer leads into the static table and stays valid for the whole run. Index 12 falls in a
// gap and gives nullptr.
const NodeValueInfo* FindNodeValue(int index) {
  const auto* found = std::ranges::find(kCatalogue, index, &NodeValueInfo::index);
  return found == std::end(kCatalogue) ? nullptr : found;
}

}  // namespace kz3
