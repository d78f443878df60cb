#include "support/tavoprofile.h"

#include <vector>

namespace veltranova {
namespace test {

void LoadTavoRegisters(ModbusSlave& slave)
{
    // R3 1-56: bypass, input and output triples (volts in tenths, currents
    // in tenths, frequencies in hundredths, load in tenths of a percent),
    // temperature, battery voltages, runtime in tenths of a minute, capacity.
    slave.SetRegisters(TavoR3(1), {
        2300, 2301, 2302, 50, 51, 52, 5000, 5000, 5000, 10, 11, 12,      // 1-12
        2300, 2310, 2320, 100, 101, 102, 5000, 5001, 5002, 1, 2, 3,      // 13-24
        2300, 2300, 2300, 80, 81, 82, 5000, 5000, 5000, 4, 5, 6,         // 25-36
        7, 8, 0x8001, 9, 10, 11, 12, 13, 14, 450, 460, 470,              // 37-48
        250, 2400, 2410, 1, 0x9000, 3, 125, 1000,                        // 49-56
    });
    slave.SetRegister(TavoR3(78), 2);  // series code 2
    // Status words: output on (I4 81 = 1), battery neither charging nor
    // discharging and connected; the rest clear.
    for (std::uint32_t address = 81; address <= 112; ++address) {
        slave.SetRegister(TavoI4(address), 0);
    }
    slave.SetRegister(TavoI4(81), 1);
    slave.SetRegister(TavoI4(83), 1);
    slave.SetRegister(TavoI4(99), 7);
    slave.SetRegister(TavoI4(101), 9);
    slave.SetRegister(TavoI4(120), 0x0007);  // three modules installed
    for (std::uint32_t module = 0; module < 10; ++module) {
        for (std::uint32_t column = 0; column < 12; ++column) {
            slave.SetRegister(TavoI4(121 + 12 * module + column), column == 0 ? 1 : 0);
        }
    }
    // Configuration.
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> settings = {
        {301, 4}, {303, 1}, {304, 2}, {305, 5}, {306, 6}, {307, 7}, {311, 20}, {312, 12}, {313, 13},
        {314, 14}, {315, 15}, {316, 16}, {317, 17}, {318, 18}, {319, 19}, {320, 2}, {325, 230}, {326, 50},
        {327, 220}, {328, 50}, {373, 3}, {374, 4}, {375, 0x0F3F}, {381, 1}, {382, 2}, {383, 3},
        // Identity.
        {321, 60}, {323, 20},
    };
    for (const auto& setting : settings) {
        slave.SetRegister(TavoU(setting.first), setting.second);
    }
}

}  // namespace test
}  // namespace veltranova
