// The register map of a KZ3_1E node over Modbus TCP: one unit a node, each value in a block of
// holding registers, its length, kind, the node's name and program identifier in input
// registers. docs/node-link.md is the contract; client and server both take it from here.
#pragma once

#include <cstdint>
#include <span>

namespace kz3::link {

inline constexpr int kDefaultPort = 1502;
inline constexpr int kFirstUnit = 1;
inline constexpr int kLastUnit = 247;

inline constexpr int kValueCount = 60;         // values 0 to 59
inline constexpr int kRegistersPerValue = 16;  // room for 32 bytes, more than any value needs

// Input registers (function 4).
inline constexpr int kLengthRegisters = 0;  // 0-59: the length in bytes of value V
inline constexpr int kKindRegisters = 100;  // 100-159: the kind of value V
inline constexpr int kNameRegisters = 200;  // 200-224: the name, 50 bytes zero-padded
inline constexpr int kNameBytes = 50;
inline constexpr int kProgramIdRegisters = 300;  // 300-303: the program identifier
inline constexpr int kProgramIdBytes = 8;

// Input register 100 + V.
enum class Kind : std::uint16_t { kAbsent = 0, kLive = 1, kSetting = 2, kCommand = 3 };

constexpr int FirstRegister(int value) {
  return kRegistersPerValue * value;
}
constexpr int RegistersFor(int lengthBytes) {
  return (lengthBytes + 1) / 2;
}

// Byte 2k is the high half of register k, byte 2k+1 its low half; an odd length ends with a pad
// byte 0, and registers past the bytes are 0.
void BytesToRegisters(std::span<const std::uint8_t> bytes, std::span<std::uint16_t> registers);
// The first bytes.size() bytes the registers hold (zero past the registers).
void RegistersToBytes(std::span<const std::uint16_t> registers, std::span<std::uint8_t> bytes);

}  // namespace kz3::link
