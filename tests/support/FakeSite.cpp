/*
 * Plays the host for tests: it answers the reads and writes of a sheet from bytes held in memory,
 * or passes them to a hook. Each call takes its status from the queued failures first, then from
 * failurePolicy, then from node, and the first nonzero status skips the later stages. Only a call
 * still at 0 copies data to the caller or changes the stored values. Failed calls are recorded
 * too, so a test sees them in their place in the order.
 */
#include "support/FakeSite.h"

#include <algorithm>
#include <cstring>

std::string SiteCall::ToString() const {
  std::string s;
  switch (kind) {
    case Kind::ReadValue:
      s = "R" + std::to_string(index) + "/" + std::to_string(size);
      break;
    case Kind::ReadNodeName:
      s = "N/" + std::to_string(size);
      break;
    case Kind::WriteValue:
      s = "W" + std::to_string(index) + "/" + std::to_string(size);
      break;
  }
  return status == 0 ? s : s + "!";
}

FakeSite::FakeSite() {
  const char* defaultName = "Test room";
  name.assign(defaultName, defaultName + std::strlen(defaultName));
}

// Grows the value when needed and never shrinks it: two bytes at offset 4 of an absent value give
// six bytes, the first four zero, while a longer value keeps its tail.
void FakeSite::SetAt(int index, int offset, std::vector<BYTE> bytes) {
  auto& value = values[index];
  if (value.size() < offset + bytes.size()) value.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), value.begin() + offset);
}

void FakeSite::FailReads(int index, int times, std::int32_t status) {
  for (int i = 0; i < times; ++i) readFailures_[index].push_back(status);
}
void FakeSite::FailWrites(int index, int times, std::int32_t status) {
  for (int i = 0; i < times; ++i) writeFailures_[index].push_back(status);
}
// Names have a queue of their own, so a failure queued for index -1 does not reach them.
void FakeSite::FailName(int times, std::int32_t status) {
  for (int i = 0; i < times; ++i) nameFailures_.push_back(status);
}

// Uses up one queued failure, the index's own before those under -1. With one queued for 20 and
// one for -1, the first read of 20 takes its own and the second takes the other.
std::int32_t FakeSite::TakeFailure(std::map<int, std::deque<std::int32_t>>& failures, int index) {
  for (int key : {index, -1}) {
    auto it = failures.find(key);
    if (it != failures.end() && !it->second.empty()) {
      const std::int32_t status = it->second.front();
      it->second.pop_front();
      return status;
    }
  }
  return 0;
}

std::vector<std::string> FakeSite::CallList() const {
  std::vector<std::string> list;
  for (const SiteCall& c : calls) list.push_back(c.ToString());
  return list;
}

std::vector<SiteCall> FakeSite::Writes(int index) const {
  std::vector<SiteCall> writes;
  for (const SiteCall& c : calls)
    if (c.kind == SiteCall::Kind::WriteValue && c.index == index) writes.push_back(c);
  return writes;
}

HRESULT FakeSite::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The offers flags are looked at only here, so clearing one does not take back a pointer already
  // handed out.
  if (iid == IID_IUnknown || iid == IID_IOleClientSite)
    *object = static_cast<IOleClientSite*>(this);
  else if (iid == IID_INodeValueReader && offersReader)
    *object = static_cast<INodeValueReader*>(this);
  else if (iid == IID_INodeValueWriter && offersWriter)
    *object = static_cast<INodeValueWriter*>(this);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

LONG FakeSite::ReadValue(LONG index, BYTE* buffer, LONG capacity) {
  SiteCall call{SiteCall::Kind::ReadValue,         index, capacity,
                TakeFailure(readFailures_, index), {},    {}};
  if (call.status == 0 && failurePolicy) call.status = failurePolicy(call.kind, index);
  if (call.status == 0 && node) {
    call.status = node(call);
    if (call.status == 0) values[index] = call.bytes;
  }
  // Looked up only after the node's answer is stored, since that may have created the entry.
  auto it = values.find(index);
  if (call.status == 0 && it == values.end()) call.status = 2;
  if (call.status == 0) {
    const auto n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(capacity));
    std::memcpy(buffer, it->second.data(), n);
    call.bytes.assign(it->second.begin(), it->second.begin() + static_cast<long>(n));
  }
  calls.push_back(call);
  return call.status;
}

LONG FakeSite::ReadNodeName(BYTE* buffer, LONG capacity) {
  SiteCall call{SiteCall::Kind::ReadNodeName, -1, capacity, 0, {}, {}};
  if (!nameFailures_.empty()) {
    call.status = nameFailures_.front();
    nameFailures_.pop_front();
  }
  if (call.status == 0 && failurePolicy) call.status = failurePolicy(call.kind, -1);
  if (call.status == 0 && node) {
    call.status = node(call);
    if (call.status == 0)
      name.assign(call.bytes.begin(), std::find(call.bytes.begin(), call.bytes.end(), 0));
  }
  if (call.status == 0) {
    const auto n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(capacity));
    std::memcpy(buffer, name.data(), n);
    // The terminator is written only if there is room: "Test room" in 50 bytes gets its zero at 9,
    // but a name of 50 or more fills the buffer without one.
    if (n < static_cast<std::size_t>(capacity)) buffer[n] = 0;
    call.bytes.assign(name.begin(), name.begin() + static_cast<long>(n));
  }
  calls.push_back(call);
  return call.status;
}

LONG FakeSite::WriteValue(LONG index, const BYTE* bytes, LONG length) {
  SiteCall call{SiteCall::Kind::WriteValue,
                index,
                length,
                TakeFailure(writeFailures_, index),
                std::vector<BYTE>(bytes, bytes + length),
                {}};
  if (call.status == 0 && failurePolicy) call.status = failurePolicy(call.kind, index);
  // Copied before the node hook, which may replace it, and before the new bytes overwrite the old.
  if (auto it = values.find(index); it != values.end()) call.previous = it->second;
  if (call.status == 0 && node) call.status = node(call);
  if (call.status == 0) values[index] = call.bytes;
  calls.push_back(call);
  return call.status;
}
