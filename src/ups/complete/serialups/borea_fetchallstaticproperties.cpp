/*
 * Runs the start-up reading of a borea UPS: it wakes the device, then asks in turn for identity,
 * model, parameters, ratings and status, and stores the answers in the object's value members.
 * From the rated voltage and frequency it then picks the lists of allowed settings and fits the
 * settings just read to them. The order matters, because later steps use members filled by earlier
 * ones. Only a failed wake-up or two failed status requests make it return false. The last step
 * sends a setting to the UPS, and only when an audible flag differs from the alarm flag.
 */
#include <array>
#include <vector>

#include "system/stopflag.h"
#include "system/thread.h"
#include "ups/complete/serialups/boreaups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace borea = protocol::borea;

// Cut short by a stop; the exchange after it is then not begun.
void Pause()
{
    system::PauseUnlessStopped(100);
}

// Thousandths to whole units, the remainder dropped.
unsigned int Whole(int thousandths)
{
    return static_cast<unsigned int>(thousandths / 1000);
}

// Includes last when the steps land on it: Steps(80, 210, 10) gives 14 values, 80 to 210. The step
// must be positive, or the loop would not end as intended; there is no cap on the length, so
// callers pass small fixed ranges.
std::vector<int> Steps(int first, int last, int step)
{
    std::vector<int> list;
    for (int value = first; value <= last; value += step) {
        list.push_back(value);
    }
    return list;
}

// The first choice not below the value; the value itself when every choice
// is below it.
unsigned int Aligned(unsigned int value, const std::vector<int>& choices)
{
    // Returns the first match, so the choices must be in ascending order. With 210 followed by
    // 219, a value of 215 becomes 219.
    for (int choice : choices) {
        if (static_cast<unsigned int>(choice) >= value) {
            return static_cast<unsigned int>(choice);
        }
    }
    return value;
}

}  // namespace

bool BoreaUps::PrepareReady()
{
    {
        borea::SimpleResponser wakeUp;
        if (!m_request->Process(borea::SimpleRequester("\r"), wakeUp)) {
            return false;
        }
    }

    // Identity, model, settings and ratings: a UPS that does not answer one
    // of them still starts, with what the responder holds.
    borea::UpsInformationResponser identity;
    const int identityResult = InvokeDeviceRequest(borea::UpsInformationRequester(), identity);
    // The text is dropped only when the request failed and no version number was parsed either; a
    // failed request that still yielded a number keeps its text.
    m_firmwareVersion.value =
        identityResult != 0 && identity.firmware.packed == 0 ? std::string() : identity.firmware.text;
    m_ratedVa.value = static_cast<unsigned int>(identity.capacity);

    Pause();
    borea::ModelResponser model;
    InvokeDeviceRequest(borea::ModelRequester(), model);
    m_modelName.value = model.modelName;
    m_ratedWatts.value = Whole(model.numbers[0]);
    // Decides further down between the high and low voltage option sets.
    m_ratedVoltage.value = Whole(model.numbers[4]);
    m_batteryCount.value = Whole(model.numbers[5]);
    m_ratedBatteryVoltage.value = Whole(model.numbers[6]);

    Pause();
    borea::ParameterResponser parameters;
    InvokeDeviceRequest(borea::ParameterRequester(), parameters);
    m_detectLowFrequency.value = Whole(parameters.detectLowFrequency);
    m_detectHighFrequency.value = Whole(parameters.detectHighFrequency);
    m_bypassLowVoltage.value = Whole(parameters.bypassLowVoltage);
    m_bypassHighVoltage.value = Whole(parameters.bypassHighVoltage);
    m_bypassAudible.value = parameters.bypassAudible;
    m_batteryModeAudible.value = parameters.batteryModeAudible;
    m_manualBypassAudible.value = parameters.manualBypassAudible;
    m_manualBatteryModeAudible.value = parameters.manualBatteryModeAudible;
    m_autoRestart.value = parameters.autoRestart;
    m_bypassWhenOff.value = parameters.bypassWhenOff;
    m_alarmControl.value = parameters.alarm;

    Pause();
    borea::RatingInformationResponser rating;
    InvokeDeviceRequest(borea::RatingInformationRequester(), rating);
    m_outputVoltageSetting.value = Whole(rating.numbers[0]);
    // Current and frequency keep the unit they arrive in, unlike the voltage above; the 50 Hz test
    // below counts on thousandths.
    m_ratedCurrent.value = static_cast<unsigned int>(rating.numbers[1]);
    m_ratedFrequency.value = static_cast<unsigned int>(rating.numbers[3]);
    // Uses the watts and battery count from the model answer, so the model must be read before
    // this.
    m_runtimeEstimate.ratedPower = static_cast<int>(m_ratedWatts.value);
    m_runtimeEstimate.efficiency = 80;
    m_runtimeEstimate.blocks = static_cast<int>(m_batteryCount.value);
    m_runtimeEstimate.strings = 1;

    Pause();
    {
        borea::StatusResponser status;
        if (InvokeDeviceRequest(borea::StatusRequester(), status) != 0) {
            // A fresh responser for the second and last try, so that nothing left by the failed
            // one reaches ParsingStatus.
            status = borea::StatusResponser();
            if (InvokeDeviceRequest(borea::StatusRequester(), status) != 0) {
                return false;
            }
        }
        ParsingStatus(status);
    }

    m_featureFlag63.value = true;
    m_freqBound1.value = 64000;
    m_freqBound2.value = 56000;
    m_freqBound3.value = 54000;
    m_freqBound4.value = 46000;
    m_upsType.value = 3;  // every borea UPS is of class 3

    // 200 is the lowest rating that counts as high voltage; 199 and below, 0 included, take the
    // low set.
    const bool highVoltage = m_ratedVoltage.value > 199;
    m_outputVoltageOptions.value =
        highVoltage ? std::vector<int>{200, 208, 220, 230, 240} : std::vector<int>{110, 115, 120};

    // A UPS rated at 50 Hz (up to 999 thousandths above it).
    if (m_ratedFrequency.value - 50000u <= 999u) {
        // The unsigned subtraction checks both ends at once: 50000 to 50999 come here, while
        // anything below 50000 wraps to a huge number and takes the other branch, as 60000 does.
        m_lowFrequencyOptions.value = Steps(40, 49, 1);
        m_highFrequencyOptions.value = Steps(51, 60, 1);
    } else {
        m_lowFrequencyOptions.value = Steps(50, 59, 1);
        m_highFrequencyOptions.value = Steps(61, 70, 1);
    }

    m_highTransferVoltage.value = highVoltage ? 300 : 138;
    m_lowTransferVoltage.value = highVoltage ? 115 : 80;

    if (highVoltage) {
        m_bypassLowVoltageOptions.value = Steps(80, 210, 10);
        // Appended last to keep the list ascending, which Aligned needs; the same holds for 221
        // and 286 around the high list.
        m_bypassLowVoltageOptions.value.push_back(219);
        m_bypassHighVoltageOptions.value = {221};
        for (int value : Steps(230, 280, 10)) {
            m_bypassHighVoltageOptions.value.push_back(value);
        }
        m_bypassHighVoltageOptions.value.push_back(286);
    } else {
        m_bypassLowVoltageOptions.value = Steps(40, 110, 10);
        m_bypassHighVoltageOptions.value = {110, 120, 130, 132};
    }

    // Changes only the values held here and sends nothing to the UPS. With a list of 40 to 49, a
    // reading of 0 becomes 40, and one of 55 stays 55.
    m_detectLowFrequency.value = Aligned(m_detectLowFrequency.value, m_lowFrequencyOptions.value);
    m_detectHighFrequency.value = Aligned(m_detectHighFrequency.value, m_highFrequencyOptions.value);
    m_bypassLowVoltage.value = Aligned(m_bypassLowVoltage.value, m_bypassLowVoltageOptions.value);
    m_bypassHighVoltage.value = Aligned(m_bypassHighVoltage.value, m_bypassHighVoltageOptions.value);

    // The four audible flags follow the alarm flag, in one setting.
    const bool alarm = m_alarmControl.value;
    // Each flag is paired with its bit in the setup request; the pointers let the loop update the
    // members themselves.
    const std::array<std::pair<BoolValue*, int>, 4> audible{{{&m_bypassAudible, 0x1},
                                                             {&m_batteryModeAudible, 0x2},
                                                             {&m_manualBypassAudible, 0x4},
                                                             {&m_manualBatteryModeAudible, 0x8}}};
    int enable = 0;
    int disable = 0;
    for (const auto& flag : audible) {
        if (flag.first->value != alarm) {
            // All flags move to the same alarm value, so at most one of the two masks fills. With
            // the alarm on and only the first and third flags set, enable becomes 0x2 + 0x8 = 0xA
            // and disable stays 0.
            flag.first->value = alarm;
            (alarm ? enable : disable) |= flag.second;
        }
    }
    if (enable != 0 || disable != 0) {
        borea::SilenceResponser silence;
        // The result is not checked, so a UPS that does not answer this still starts, with the
        // flags held here already changed.
        InvokeDeviceRequest(borea::SetupMultiFlagRequester(enable, disable), silence);
    }
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
