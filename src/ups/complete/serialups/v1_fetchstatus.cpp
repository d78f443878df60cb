// One v1 status record into the cache, with the properties derived from it.
#include "ups/complete/serialups/v1ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

// The AVR level the agent reads for the record's AVR state bits.
unsigned int AvrLevelOf(int state)
{
    switch (state) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 1:
        return 3;
    default:
        return 0;
    }
}

unsigned int Unsigned(int value)
{
    return static_cast<unsigned int>(value);  // the same bit pattern, as the cache keeps it
}

}  // namespace

void V1Ups::ParsingStatus(const protocol::v1::StatusResponser& status)
{
    m_inputVoltage.value = Unsigned(status.inputVoltage);
    m_outputVoltage.value = Unsigned(status.outputVoltage);
    m_outputLoad.value = Unsigned(status.load);
    m_batteryCapacity.value = Unsigned(status.capacity);
    m_batteryVoltage.value = Unsigned(status.batteryVoltage);
    m_temperature.value = Unsigned(status.temperature);
    m_runtime.value = Unsigned(status.runtime);

    m_powerFailure.value = status.powerFailure;
    m_batteryLow.value = status.powerFailure && status.batteryLow;
    m_alarmBeeping.value = status.alarmFlag;
    m_testInProgress.value = status.testInProgress;
    m_shutdownPending.value = status.shutdownFlag;
    m_restorePending.value = false;
    m_upsFault.value = false;

    m_avrLevel.value = AvrLevelOf(status.avrState);

    m_outputFrequency.value = Unsigned(status.frequency);
    m_inputFrequency.value = status.powerFailure && !status.testInProgress ? 0 : Unsigned(status.frequency);

    const bool discharging = status.powerFailure || status.testInProgress;
    m_discharging.value = discharging;
    m_charging.value = !discharging && status.capacity <= 99999;
    m_fullyCharged.value = !discharging && status.capacity >= 100000;

    // The calibration ends when the UPS goes on battery or its battery runs
    // low (the record's own flag, on utility power too).
    if (m_calibrationTimer != -1 && (status.powerFailure || status.batteryLow)) {
        RemoveCalibration();
    }

    if (!m_overload.value && status.load > 100000) {
        m_overload.value = true;
    } else if (m_overload.value && status.load <= 95000) {
        m_overload.value = false;
    }

    m_buzzerState = status.buzzerEnabled;

    // On battery the AVR does nothing.
    if (m_boostSupported.property.available && m_boostSupported.value && m_powerFailure.value && m_avrLevel.value != 0) {
        m_avrLevel.value = 0;
    }
    if (m_buckSupported.property.available && m_buckSupported.value && m_powerFailure.value && m_avrLevel.value != 0) {
        m_avrLevel.value = 0;
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
