// A simulated KZ3_1E room-controller node: the values a host reads and writes, the commands
// the node acts on, live values that move with time, and settings kept in a state file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/SafeFile.h"
#include "node/NodeCatalogue.h"
#include "node/RoomModel.h"

namespace kz3 {

class SimulatedNode {
 public:
  static constexpr std::array<std::uint8_t, 8> kProgramId{0x93, 0x4B, 0x5A, 0x33,
                                                          0x5F, 0x31, 0x45, 0x2E};
  static std::string ProgramIdText();  // "93 4B 5A 33 5F 31 45 2E"

  // Status of the host calls: 0 is success, anything else failure with nothing changed.
  enum Status : std::int32_t {
    kOk = 0,
    kBadArgument = 1,   // null buffer, capacity or length out of range
    kUnknownValue = 2,  // the node has no value with this index
    kNotWritable = 3,   // a live value
    kWrongLength = 4,   // not the value's own length
    kNotSaved = 5,      // the state file could not be written; the write did not happen
  };

  SimulatedNode();  // factory content

  // What the host's client site calls.
  std::int32_t ReadValue(int index, std::uint8_t* buffer, int capacity);
  std::int32_t ReadName(std::uint8_t* buffer, int capacity);
  std::int32_t WriteValue(int index, const std::uint8_t* bytes, int length);

  // Set-up and inspection for scripts and tests.
  bool Has(int index) const;
  int Length(int index) const;  // 0 when unknown
  bool Writable(int index) const;
  std::vector<std::uint8_t> Bytes(int index) const;  // empty when unknown
  // Puts bytes into a value as they stand, without acting on them and without saving.
  bool SetBytes(int index, int offset, std::span<const std::uint8_t> bytes);
  void SetName(std::string_view name);  // cut to 50 bytes; saved with the next accepted write
  std::string Name() const;

  // Fire alarm: raised by the detector, ended by the reset command in value 25.
  void RaiseFireAlarm() { fireAlarm_ = true; }
  bool FireAlarm() const { return fireAlarm_; }
  int FireAlarmResets() const { return fireAlarmResets_; }  // reset commands received

  // Live values move with AdvanceTo only while live; otherwise nothing changes on its own.
  void SetLive(bool live);
  void AdvanceTo(std::int64_t hostMs);
  // Sets the clock of value 16 (value 2 keeps what was last written to it).
  void SetClock(int year, int month, int day, int hour, int minute, int second);

  // Loads settings and name from PATH and saves every accepted write there from then on.
  // A missing file is fine (created at the first write); a symbolic link is followed to its
  // file. The file is this node's alone while it is attached: another process attaching it is
  // refused. nullopt when attached, else one line naming the path (and line); refused too is a
  // file that could not be saved (its folder or the file not writable). The file is then left
  // alone and nothing is loaded.
  std::optional<std::string> AttachStateFile(const std::string& path);
  // Why the last write was refused with kNotSaved.
  const std::string& LastSaveError() const { return lastSaveError_; }

 private:
  void ActOnCommand(int index);

  NodeValues values_;
  std::string name_;
  RoomModel room_;
  bool live_ = false;
  std::optional<std::int64_t> lastMs_;
  std::int64_t pendingMs_ = 0;
  bool fireAlarm_ = false;
  int fireAlarmResets_ = 0;
  std::string statePath_;  // empty: nothing is saved
  std::string header_;     // the state file's own comment lines, kept through a save
  std::optional<FileLock> stateLock_;
  std::string lastSaveError_;
};

}  // namespace kz3
