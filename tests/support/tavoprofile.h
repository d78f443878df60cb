#pragma once
// The register map of a simulated Tavo UPS for the Modbus slave simulator:
// a running three-phase UPS on mains, battery full, ten power modules, a
// 60 kVA unit of three 20 kVA modules (series code 2).
#include <cstdint>

#include "support/modbusslave.h"

namespace veltranova {
namespace test {

// Keys in the UPS's notation (kind x 65536 + address).
constexpr std::uint32_t TavoR3(std::uint32_t address) { return 3u << 16 | address; }
constexpr std::uint32_t TavoI4(std::uint32_t address) { return 4u << 16 | address; }
constexpr std::uint32_t TavoU(std::uint32_t address) { return 0x75u << 16 | address; }
constexpr std::uint32_t TavoH(std::uint32_t address) { return 0x68u << 16 | address; }

// Puts every status, configuration and identity register in place.
void LoadTavoRegisters(ModbusSlave& slave);

}  // namespace test
}  // namespace veltranova
