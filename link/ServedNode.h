// A node as the server side of the register map sees it: what the requests of one unit read
// and write. The server implements it over its own node model; link/ knows nothing of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/RegisterMap.h"

namespace kz3::link {

class ServedNode {
 public:
  virtual ~ServedNode() = default;

  virtual Kind KindOf(int value) = 0;  // kAbsent for an index the node lacks
  virtual int Length(int value) = 0;   // in bytes; 0 when absent
  virtual std::vector<std::uint8_t> Read(int value) = 0;
  // The whole value at once, acted on as the node does; false when the node could not keep it
  // (nothing changed). Called only for a setting or command value with its own length.
  virtual bool Write(int value, std::span<const std::uint8_t> bytes) = 0;
  virtual std::string Name() = 0;  // at most kNameBytes bytes
  virtual std::array<std::uint8_t, kProgramIdBytes> ProgramId() = 0;
};

}  // namespace kz3::link
