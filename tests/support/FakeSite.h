#pragma once
// A client site for unit tests: the node values, the status of each call and the interfaces
// offered are set by the test, and every call is recorded in order.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/NodeValueAccess.h"
#include "ole/OleControl.h"

struct SiteCall {
  enum class Kind { ReadValue, ReadNodeName, WriteValue } kind;
  int index = -1;  // -1 for ReadNodeName
  int size = 0;    // capacity (reads) or length (writes)
  std::int32_t status = 0;
  std::vector<BYTE> bytes;     // returned (reads) or received (writes)
  std::vector<BYTE> previous;  // writes: what the node held before

  std::string ToString() const;  // "R20/32", "W55/2", "N/50", with "!" when it failed
};

class FakeSite : public IOleClientSite, public INodeValueReader, public INodeValueWriter {
 public:
  FakeSite();

  // What the site offers.
  bool offersReader = true;
  bool offersWriter = true;

  // Node contents: each value's bytes (its length is the vector's size).
  std::map<int, std::vector<BYTE>> values;
  std::vector<BYTE> name;
  void Set(int index, std::vector<BYTE> bytes) { values[index] = std::move(bytes); }
  void SetAt(int index, int offset, std::vector<BYTE> bytes);
  const std::vector<BYTE>& Value(int index) { return values[index]; }

  // Failures: the next N reads (or writes) of an index fail with this status. Index -1: any.
  void FailReads(int index, int times = 1, std::int32_t status = 1);
  void FailWrites(int index, int times = 1, std::int32_t status = 1);
  void FailName(int times = 1, std::int32_t status = -1);

  // Decides the status of each call before it is carried out (0: go ahead); runs after the
  // queued failures above. Soak tests use it to fail calls at random.
  std::function<std::int32_t(SiteCall::Kind kind, int index)> failurePolicy;

  // When set, every call the failures above let through goes to a real node instead of
  // `values`: it fills call.bytes (reads, at most call.size) or call.previous (writes, what the
  // node held before) and returns the status. A read's bytes are kept in `values`.
  std::function<std::int32_t(SiteCall& call)> node;

  std::vector<SiteCall> calls;
  std::vector<std::string> CallList() const;  // calls as strings, for readable expectations
  std::vector<SiteCall> Writes(int index) const;
  void ClearCalls() { calls.clear(); }

  int references() const { return references_; }

  // IUnknown (one count for the site and both interfaces, as a host keeps it).
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG Release() override { return static_cast<ULONG>(--references_); }

  LONG ReadValue(LONG index, BYTE* buffer, LONG capacity) override;
  LONG ReadNodeName(BYTE* buffer, LONG capacity) override;
  LONG WriteValue(LONG index, const BYTE* bytes, LONG length) override;

 private:
  // Slots the plug-in never calls.
  LONG Reserved3() override { return -1; }
  LONG Reserved4() override { return -1; }
  LONG Reserved5() override { return -1; }
  LONG Reserved6() override { return -1; }
  LONG Reserved7() override { return -1; }
  LONG Reserved8() override { return -1; }

  std::int32_t TakeFailure(std::map<int, std::deque<std::int32_t>>& failures, int index);
  std::map<int, std::deque<std::int32_t>> readFailures_, writeFailures_;
  std::deque<std::int32_t> nameFailures_;
  int references_ = 0;
};
