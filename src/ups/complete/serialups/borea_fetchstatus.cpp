#include <cstdint>

#include "ups/complete/serialups/boreaups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

// Fault codes of the "QF" reply with a meaning of their own.
constexpr unsigned int FAULT_BATTERY_A = 7;   // no charging
constexpr unsigned int FAULT_BATTERY_B = 13;  // no charging
constexpr unsigned int FAULT_FLAG_44 = 15;
constexpr unsigned int FAULT_FLAG_24_A = 6;
constexpr unsigned int FAULT_FLAG_24_B = 10;
constexpr unsigned int FAULT_FLAG_23_A = 4;
constexpr unsigned int FAULT_FLAG_23_B = 8;

// The voltage a charged block rests at, thousandths of a volt.
constexpr std::int64_t CHARGED_BLOCK_MILLIVOLTS = 13600;

// The efficiency of the UPS at light and at heavy load.
constexpr int LIGHT_LOAD_LIMIT = 51000;  // thousandths of a percent
constexpr int LIGHT_LOAD_EFFICIENCY = 80;
constexpr int HEAVY_LOAD_EFFICIENCY = 83;

}  // namespace

void BoreaUps::ParsingFaultStatus(const protocol::borea::FaultStatusResponser& fault)
{
    m_faultCodes.value.assign(1, static_cast<unsigned int>(fault.faultCode));
}

void BoreaUps::ParsingStatus(const protocol::borea::StatusResponser& status)
{
    const bool hasFault = !m_faultCodes.value.empty();
    const unsigned int faultCode = hasFault ? m_faultCodes.value.front() : 0;
    const auto faultIs = [hasFault, faultCode](unsigned int code) { return hasFault && faultCode == code; };

    m_inputVoltage.value = static_cast<unsigned int>(status.numbers[0]);
    m_outputVoltage.value = static_cast<unsigned int>(status.numbers[4]);
    m_outputLoad.value = static_cast<unsigned int>(status.numbers[6]);
    m_inputFrequency.value = static_cast<unsigned int>(status.numbers[7]);
    m_batteryVoltage.value = static_cast<unsigned int>(status.numbers[10]);
    m_temperature.value = static_cast<unsigned int>(status.numbers[11]);

    const bool powerFailure = status.flagA;
    m_powerFailure.value = powerFailure;

    const unsigned int inputHertz = static_cast<unsigned int>(status.numbers[7] / 1000);
    m_statusFlag21.value = powerFailure && (inputHertz < m_detectLowFrequency.value ||
                                            inputHertz > m_detectHighFrequency.value);
    const unsigned int inputVolts = static_cast<unsigned int>(status.numbers[0] / 1000);
    const unsigned int low = status.flagC ? m_bypassLowVoltage.value : m_lowTransferVoltage.value;
    const unsigned int high = status.flagC ? m_bypassHighVoltage.value : m_highTransferVoltage.value;
    m_statusFlag20.value = powerFailure && (inputVolts < low || inputVolts > high);

    m_batteryLow.value = status.flagB;
    m_testInProgress.value = status.flagE;
    m_alarmBeeping.value = powerFailure && m_alarmControl.value;
    m_shutdownPending.value = status.flagF;
    m_upsFault.value = status.flagD;

    m_discharging.value = !status.flagC && (status.flagE || !status.flagM);
    // 64 bits: a large battery count times the charged block voltage.
    m_charging.value = !faultIs(FAULT_BATTERY_A) && !faultIs(FAULT_BATTERY_B) && !powerFailure &&
                       static_cast<std::int64_t>(status.numbers[10]) <
                           static_cast<std::int64_t>(m_batteryCount.value) * CHARGED_BLOCK_MILLIVOLTS;
    m_outputFrequency.value = m_discharging.value ? m_ratedFrequency.value : m_inputFrequency.value;

    m_statusFlag45.value = status.flagC;
    m_statusFlag46.value = status.flagC && status.flagN;
    m_statusFlag44.value = faultIs(FAULT_FLAG_44);
    m_overload.value = status.flagN;

    const bool outputOff = status.numbers[4] == 0 && !powerFailure && !status.flagM;
    m_outputOff.value = outputOff;
    m_statusFlag22.value = outputOff;
    m_statusFlag24.value = faultIs(FAULT_FLAG_24_A) || faultIs(FAULT_FLAG_24_B);
    m_statusFlag23.value = faultIs(FAULT_FLAG_23_A) || faultIs(FAULT_FLAG_23_B);

    m_runtimeEstimate.efficiency =
        static_cast<int>(m_outputLoad.value) < LIGHT_LOAD_LIMIT ? LIGHT_LOAD_EFFICIENCY : HEAVY_LOAD_EFFICIENCY;
    // Without a battery count (or with a voltage below it) the charts cannot
    // be read: capacity and runtime keep their last values.
    if (m_runtimeEstimate.Evaluate(static_cast<int>(m_outputLoad.value), static_cast<int>(m_batteryVoltage.value),
                                   powerFailure, m_testInProgress.value)) {
        m_batteryCapacity.value = static_cast<unsigned int>(m_runtimeEstimate.capacity * 1000.0);
        m_runtime.value = static_cast<unsigned int>(m_runtimeEstimate.runtime);
    }
    m_fullyCharged.value = !m_charging.value && !m_discharging.value && m_batteryCapacity.value > 99999;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
