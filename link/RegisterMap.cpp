/*
 * Packs value bytes into 16-bit registers and unpacks them again, high byte first; the
 * destination's size sets how much is converted, so surplus source is ignored.
 */
#include "link/RegisterMap.h"

namespace kz3::link {

void BytesToRegisters(std::span<const std::uint8_t> bytes, std::span<std::uint16_t> registers) {
  for (std::size_t k = 0; k < registers.size(); ++k) {
    const std::uint8_t hi = 2 * k < bytes.size() ? bytes[2 * k] : 0;
    const std::uint8_t lo = 2 * k + 1 < bytes.size() ? bytes[2 * k + 1] : 0;
    // Bytes 12 34 56 (hex) into two registers give 0x1234 and 0x5600.
    registers[k] = static_cast<std::uint16_t>(hi << 8 | lo);
  }
}

void RegistersToBytes(std::span<const std::uint16_t> registers, std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t k = i / 2;
    const std::uint16_t r = k < registers.size() ? registers[k] : 0;
    bytes[i] = static_cast<std::uint8_t>(i % 2 == 0 ? r >> 8 : r & 0xFF);
  }
}

}  // namespace kz3::link
