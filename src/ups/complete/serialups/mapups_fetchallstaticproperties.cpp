// The start-up reading of the Map UPS proxy: identity, present status,
// ratings, settings and outlets item by item, then the manufacturer's word
// of item 35, for which the UPS may want the access code first.
#include <cstdint>
#include <string>

#include "ups/complete/rangelist.h"
#include "ups/complete/serialups/map_accesscode.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace ma = protocol::ma;

namespace {

// The word item 35 reads once the UPS has identified its maker.
const char MANUFACTURER_WORD[] = "VELTRANOVA";

// The battery-threshold choices (percent).
constexpr int THRESHOLD_STEP = 10;
// The choices run from 0 to this value in steps of 10 and are fixed here, not read from the UPS.
constexpr int THRESHOLD_LAST = 80;

// A delay of 0xFFFF read from the UPS means 0xFFFF minutes.
constexpr int DELAY_IN_MINUTES = 0xFFFF;
// 65535 times 60 is 3932100 seconds, which fits an unsigned int of 32 bits.
constexpr unsigned int DELAY_IN_MINUTES_SECONDS = 0xFFFFu * 60u;

// The minutes of each test-period code of item 81 (code 1 first).
constexpr unsigned int TEST_PERIOD_MINUTES[] = {1440, 10080, 20160, 40320};

// The numeric status items of the reading, in the order they are read.
constexpr unsigned int STATUS_ITEMS[] = {1, 3, 6, 8, 9, 12, 2, 4, 10, 11, 5};

// Ratings: item, entry, factor to thousandths (1: as read).
struct RatingRow {
    // The item number sent to the UPS, not the statement id that the property map uses.
    unsigned int item;
    // A pointer to member keeps the table constant and free of any one proxy; the reading applies
    // it to its own object.
    UIntValue MapUps::*entry;
    // A reading of 60 from item 44 with factor 1000 is cached as 60000, and a reading of 45 from
    // item 42 with factor 100 as 4500.
    unsigned int scale;
};
constexpr RatingRow RATING_ROWS[] = {
    {45, &MapUps::m_ratedVa, 1},
    {46, &MapUps::m_ratedWatts, 1},
    {41, &MapUps::m_ratedVoltage, 1},
    {42, &MapUps::m_ratedCurrent, 100},
    {44, &MapUps::m_freqBound1, 1000},
    {43, &MapUps::m_freqBound4, 1000},
    {51, &MapUps::m_ratedBatteryVoltage, 1000},
    {52, &MapUps::m_batteryRating3, 1000},
    {56, &MapUps::m_batteryRating5, 1},
    {57, &MapUps::m_batteryRating6, 1},
    {77, &MapUps::m_extCabinetAmount, 1},
};

// The flag item of each flag-word position (first character = position 0).
bool Known(const ma::FlagResponser& word, unsigned int position)
{
    // The shift binds tighter than the bit test, so this reads bit number position of the mask.
    // With a mask of 0x05, positions 0 and 2 are known and position 1 is not.
    return (word.mask >> position & 1u) != 0;
}

bool Flag(const ma::FlagResponser& word, unsigned int position)
{
    // Gives the state without asking whether the position was reported; a caller that cares has to
    // test Known as well.
    return (word.flags >> position & 1u) != 0;
}

// Flags are raised and never cleared, so what the constructor set survives. For m_coldStart the
// call with (true, true, false) adds flag3 and leaves flag4 true, as the constructor made it.
void SetAttributes(VALUE_PROPERTY& record, bool settable, bool flag3, bool flag4)
{
    record.settable = record.settable || settable;
    record.flag3 = record.flag3 || flag3;
    record.flag4 = record.flag4 || flag4;
}

}  // namespace

// Fills the cache in a fixed order, as later steps rest on earlier ones: the ranges need their
// settings, and the bank's delays need the outlet lists sized in step 10. A refused item mostly
// just leaves its entry unavailable. True is returned from the last step alone, after the
// manufacturer's word has matched; every false return goes through fail.
bool MapUps::PrepareReady()
{
    // Each step: one query; its code decides. A link failure (217) ends the
    // reading at every step but the three that pass over any failure.
    const auto query = [this](unsigned int item, ma::Responser& responser) {
        // Going through InvokeDeviceRequest means that any query here may also send the access
        // code to item 103 and be repeated, should the UPS answer it with code 16.
        ma::QueryRequester requester(item);
        return InvokeDeviceRequest(requester, responser);
    };
    // Also used when the UPS did answer but not acceptably, such as a refused model query. Setting
    // m_upsSilent makes the destructor skip its push mode exchange.
    const auto fail = [this]() {
        m_upsSilent = true;
        return false;
    };
    const auto lost = [](int code) { return code == ma::ERR_NO_CODE; };

    // 1-3: identity.
    {
        ma::StringResponser model;
        const int code = query(31, model);
        if (IsSuccessful(code)) {
            m_modelName.value = model.value;
            m_modelName.property.available = true;
        } else if (lost(code)) {
            return fail();
        }
        ma::StringResponser firmware;
        const int firmwareCode = query(32, firmware);
        if (IsSuccessful(firmwareCode)) {
            m_firmwareVersion.value = firmware.value;
            m_firmwareVersion.property.available = true;
        } else if (lost(firmwareCode)) {
            return fail();
        }
        // Reached with both queries answered, but perhaps refused. Unlike most later items, these
        // two are required, so a refusal of either ends the reading.
        if (!m_modelName.property.available || !m_firmwareVersion.property.available) {
            return fail();
        }
    }

    // 4: the present status values.
    for (const unsigned int item : STATUS_ITEMS) {
        ma::IntegerResponser value;
        const int code = query(item, value);
        if (IsSuccessful(code)) {
            // The item number serves as the status index too. StatusNumber gives null outside 1 to
            // 12, so a new entry in STATUS_ITEMS must stay within that range or this dereference
            // fails.
            StatusNumber(item)->property.available = true;
            OnStatusChanged(item, static_cast<unsigned int>(static_cast<int>(value)));
        } else if (lost(code)) {
            return fail();
        }
    }

    // 5-7: the status flag words, each with the reply reader of its item;
    // positions 0 to 2 of item 23 make the AVR level. False when the
    // reading ends.
    constexpr unsigned int AVR_ITEM = 23;
    // One row per item from 21 to 23, one column per position, giving the status index to store
    // under; 0 means the position has none. Position 1 of item 22 gives index 21, and position 3
    // of item 23 gives index 29.
    const unsigned int FLAG_WORD_INDEX[3][8] = {
        {13, 14, 15, 16, 17, 18, 19, 20},
        {0, 21, 22, 23, 24, 25, 0, 0},
        {0, 0, 0, 29, 30, 31, 32, 0},
    };
    // The reply reader is a forwarding parameter, so each call can pass a temporary of its own
    // type.
    const auto statusWord = [&](unsigned int item, auto&& word) {
        const int code = query(item, word);
        if (!IsSuccessful(code)) {
            // A refused word counts as done and its flags stay unavailable; a lost link alone
            // gives false.
            return !lost(code);
        }
        for (unsigned int position = 0; position < 8; ++position) {
            const unsigned int index = FLAG_WORD_INDEX[item - 21][position];
            // A position the UPS did not report keeps its entry unavailable instead of being
            // cached as false. The indexes in the table all have an entry in StatusFlag, so the
            // pointer below is not null.
            if (index != 0 && Known(word, position)) {
                StatusFlag(index)->property.available = true;
                OnStatusChanged(index, Flag(word, position) ? 1u : 0u);
            }
        }
        // One reported position of the three is enough to make the level available. All three bits
        // are then handed on as indexes 26, 27 and 28, which StatusFlag does not cover, hence the
        // available flag set by hand.
        if (item == AVR_ITEM && (word.mask & 0x07u) != 0) {
            m_avrLevel.property.available = true;
            for (unsigned int position = 0; position < 3; ++position) {
                OnStatusChanged(26 + position, Flag(word, position) ? 1u : 0u);
            }
        }
        return true;
    };
    // The short circuit stops at the first word whose link failed, so the remaining items are not
    // asked.
    if (!statusWord(21, ma::Flag021Responser()) || !statusWord(22, ma::Flag022Responser()) ||
        !statusWord(AVR_ITEM, ma::Flag023Responser())) {
        return fail();
    }

    // 8: the outlet state lists; the second element is the switchable bank.
    {
        ma::Flag024Responser word;
        const int code = query(24, word);
        if (IsSuccessful(code)) {
            // The order is that of the flag positions: position 0 is the outlet state, 1 the
            // scheduled turn-off, 2 the scheduled turn-on and 3 the automatic turn-on.
            FlagListValue* const lists[] = {&m_outletState, &m_outletScheduleTurnOff, &m_outletScheduleTurnOn,
                                            &m_outletAutomaticTurnOn};
            for (unsigned int position = 0; position < 4; ++position) {
                FlagListValue& list = *lists[position];
                const bool flag = Flag(word, position);
                list.value.push_back(false);
                // Position 0 has the opposite sense of the cached state: a set bit stores false
                // for the bank and a clear bit stores true. The other three are stored as read.
                list.value.push_back(position == 0 ? !flag : flag);
                // Both elements are added even for an unreported position, so the four lists grow
                // alike; the available flag then keeps such a list from being answered by the get
                // pattern.
                if (Known(word, position)) {
                    list.property.available = true;
                }
            }
        } else if (lost(code)) {
            return fail();
        }
    }

    // 9: feature flags.
    {
        ma::Flag111Responser word;
        const int code = query(111, word);
        if (IsSuccessful(code)) {
            // The first number is the flag position in item 111. The values are written straight
            // into the entries, as these are not status indexes that OnStatusChanged would take.
            const std::pair<unsigned int, BoolValue*> features[] = {
                {0, &m_boostSupported}, {2, &m_buckSupported}, {4, &m_featureFlag63}};
            for (const auto& feature : features) {
                if (Known(word, feature.first)) {
                    feature.second->property.available = true;
                    feature.second->value = Flag(word, feature.first);
                }
            }
        } else if (lost(code)) {
            return fail();
        }
    }

    // 10: the switchable outlets: the first never, the second the bank.
    {
        ma::Flag114Responser word;
        const int code = query(114, word);
        if (IsSuccessful(code)) {
            // Position 2 alone decides whether the outlet records exist. When it is not reported,
            // the list stays without elements from this step and step 22 has nothing to fill.
            if (Known(word, 2)) {
                m_outletSwitchable.property.available = true;
                // Outlet 1 gets an available record with its value left at the default, so that
                // the bank is element 1 in this list as it is in the state lists.
                BoolValue never;
                never.property.available = true;
                BoolValue bank;
                bank.property.available = true;
                bank.value = Flag(word, 2);
                m_outletSwitchable.value.push_back(never);
                m_outletSwitchable.value.push_back(bank);
            }
            for (OutletUIntListValue* list : {&m_outletTurnOffDelay, &m_outletTurnOnDelay, &m_outletThreshold}) {
                // Has to follow the additions above: step 22 checks the length of
                // m_outletSwitchable but writes element 1 of these lists, so the lengths must
                // agree.
                list->value.resize(m_outletSwitchable.value.size());
            }
        } else if (lost(code)) {
            return fail();
        }
    }

    // 11: flag settings.
    {
        ma::Flag113Responser word;
        const int code = query(113, word);
        if (IsSuccessful(code)) {
            const std::pair<unsigned int, BoolValue*> settings[] = {
                {0, &m_alarmControl}, {2, &m_coldStart}, {3, &m_autoRestart}};
            for (const auto& setting : settings) {
                if (Known(word, setting.first)) {
                    setting.second->property.available = true;
                    // Raised just for a setting the UPS reported; flag4 is passed as false and
                    // therefore stays whatever the constructor made it.
                    SetAttributes(setting.second->property, true, true, false);
                    setting.second->value = Flag(word, setting.first);
                }
            }
        } else if (lost(code)) {
            return fail();
        }
    }

    // 12-13: output voltage and high transfer settings, passed over on any failure.
    {
        ma::IntegerResponser voltage;
        if (IsSuccessful(query(63, voltage))) {
            // A reading of 1200 is cached as 120000, while the transfer voltages below are kept as
            // read.
            m_outputVoltageSetting.value = static_cast<unsigned int>(static_cast<int>(voltage)) * 100u;
            m_outputVoltageSetting.property.available = true;
        }
        ma::IntegerResponser high;
        if (IsSuccessful(query(61, high))) {
            m_highTransferVoltage.value = static_cast<unsigned int>(static_cast<int>(high));
            m_highTransferVoltage.property.available = true;
        }
    }

    // 14: the high transfer range, items 64 (top) and 65 (bottom).
    if (m_highTransferVoltage.property.available) {
        ma::IntegerResponser top;
        // A failure here is passed over, even a lost link, and leaves the setting readable but not
        // settable. A link lost at the bottom bound does end the reading.
        if (IsSuccessful(query(64, top))) {
            ma::IntegerResponser bottom;
            const int code = query(65, bottom);
            if (IsSuccessful(code)) {
                // The setting becomes settable once both bounds are known, so a settable high
                // transfer voltage has a range to go with it.
                m_highTransferVoltage.property.settable = true;
                m_highTransferRange.property.available = true;
                AppendSteps(m_highTransferRange.value, static_cast<int>(bottom), static_cast<int>(top), 1);
            } else if (lost(code)) {
                return fail();
            }
        }
    }

    // 15-16: the low transfer setting and its range, items 66 (top) and 67 (bottom).
    {
        ma::IntegerResponser low;
        const int code = query(62, low);
        if (IsSuccessful(code)) {
            m_lowTransferVoltage.value = static_cast<unsigned int>(static_cast<int>(low));
            m_lowTransferVoltage.property.available = true;
        } else if (lost(code)) {
            return fail();
        }
    }
    if (m_lowTransferVoltage.property.available) {
        ma::IntegerResponser top;
        // Stricter than the high range: a link lost at the top bound ends the reading here too.
        const int topCode = query(66, top);
        if (IsSuccessful(topCode)) {
            ma::IntegerResponser bottom;
            const int code = query(67, bottom);
            if (IsSuccessful(code)) {
                m_lowTransferVoltage.property.settable = true;
                m_lowTransferRange.property.available = true;
                AppendSteps(m_lowTransferRange.value, static_cast<int>(bottom), static_cast<int>(top), 1);
            } else if (lost(code)) {
                return fail();
            }
        } else if (lost(topCode)) {
            return fail();
        }
    }

    // 17: the battery threshold and its choices.
    {
        ma::IntegerResponser threshold;
        const int code = query(71, threshold);
        if (IsSuccessful(code)) {
            m_batteryThreshold.value = static_cast<unsigned int>(static_cast<int>(threshold));
            m_batteryThreshold.property.available = true;
            m_batteryThreshold.property.settable = true;
            m_batteryThresholdRange.property.available = true;
            // Emptied first, so the list holds one run of choices however often this step is done.
            m_batteryThresholdRange.value.clear();
            AppendSteps(m_batteryThresholdRange.value, 0, THRESHOLD_LAST, THRESHOLD_STEP);
        } else if (lost(code)) {
            return fail();
        }
    }

    // 18: ratings.
    for (const RatingRow& row : RATING_ROWS) {
        ma::IntegerResponser rating;
        const int code = query(row.item, rating);
        if (IsSuccessful(code)) {
            UIntValue& entry = this->*row.entry;
            // The product is unsigned, so an overflowing one would wrap around instead of being
            // undefined.
            entry.value = static_cast<unsigned int>(static_cast<int>(rating)) * row.scale;
            entry.property.available = true;
            // Comparing the member pointers picks out one row of the table; the other ratings get
            // no attributes here and stay read-only.
            if (row.entry == &MapUps::m_extCabinetAmount) {
                SetAttributes(entry.property, true, true, true);
            }
        } else if (lost(code)) {
            return fail();
        }
    }

    // 19: the battery count, strings (53) times batteries per string (54).
    {
        ma::IntegerResponser strings;
        const int code = query(53, strings);
        if (IsSuccessful(code)) {
            ma::IntegerResponser perString;
            const int factorCode = query(54, perString);
            // Checked before anything is stored, so a link lost between the two queries leaves no
            // half-made count.
            if (lost(factorCode)) {
                return fail();
            }
            // A refused item 54 counts as one battery per string: 2 strings with 4 each give 8,
            // and 2 strings with no answer for the factor give 2.
            const unsigned int factor =
                IsSuccessful(factorCode) ? static_cast<unsigned int>(static_cast<int>(perString)) : 1u;
            m_batteryCount.value = static_cast<unsigned int>(static_cast<int>(strings)) * factor;
            m_batteryCount.property.available = true;
        } else if (lost(code)) {
            return fail();
        }
    }

    // 20: restart settings.
    {
        const std::pair<unsigned int, UIntValue*> restart[] = {{72, &m_restartCapacity}, {73, &m_restartDelay}};
        for (const auto& setting : restart) {
            ma::IntegerResponser value;
            const int code = query(setting.first, value);
            // A refusal leaves this one setting unavailable and the loop goes on to the next.
            if (IsSuccessful(code)) {
                setting.second->value = static_cast<unsigned int>(static_cast<int>(value));
                setting.second->property.available = true;
            } else if (lost(code)) {
                return fail();
            }
        }
    }

    // 21: the self-test period, by its code.
    {
        ma::QueryTestPeriodResponser period;
        const int code = query(81, period);
        if (IsSuccessful(code)) {
            const int read = static_cast<int>(period);
            m_testPeriod.property.available = true;
            m_testPeriod.property.settable = true;
            // Codes start at 1 and the table at 0, so code 2 takes element 1, which is 10080
            // minutes. A code outside 1 to 4 is cached as 0, and the entry still counts as
            // available.
            m_testPeriod.value = read >= 1 && read <= 4 ? TEST_PERIOD_MINUTES[read - 1] : 0;
        } else if (lost(code)) {
            return fail();
        }
    }

    // 22: the switchable bank's delays and threshold.
    if (m_outletSwitchable.property.available && m_outletSwitchable.value.size() > 1) {
        const std::pair<unsigned int, OutletUIntListValue*> outlet[] = {
            {75, &m_outletTurnOffDelay}, {76, &m_outletTurnOnDelay}, {74, &m_outletThreshold}};
        for (const auto& setting : outlet) {
            ma::IntegerResponser value;
            const int code = query(setting.first, value);
            if (IsSuccessful(code)) {
                const int read = static_cast<int>(value);
                // Element 1 is the bank. It exists because the length was tested above and step 10
                // gave these lists the same length.
                UIntValue& bank = setting.second->value[1];
                // The special reading applies to the turn-off delay alone: 65535 from item 75
                // becomes 3932100, whereas 65535 from item 76 or 74 stays 65535.
                bank.value = setting.first == 75 && read == DELAY_IN_MINUTES ? DELAY_IN_MINUTES_SECONDS
                                                                               : static_cast<unsigned int>(read);
                // Both flags are needed: OutletValuesCase looks at the group's flag, while
                // OutletWords takes each attribute word from the element's own record.
                setting.second->property.available = true;
                bank.property.available = true;
                SetAttributes(bank.property, true, true, true);
            } else if (lost(code)) {
                return fail();
            }
        }
    }

    // 23: the manufacturer's word, with the access code once when it is not shown.
    bool codeWritten = false;
    // Runs twice at most. The first pass may find another word and write the access code; the
    // second either finds the expected word or ends the reading.
    for (;;) {
        ma::StringResponser maker;
        // Here any failure ends the reading, a refusal included, since the word is required for
        // the proxy to start.
        if (!IsSuccessful(query(35, maker))) {
            return fail();
        }
        if (maker.value == MANUFACTURER_WORD) {
            m_manufacturer.value = maker.value;
            m_manufacturer.property.available = true;
            // A write to item 35 without the access code closes the step. Its result is not looked
            // at: the word has already matched, so the reading succeeds either way.
            ma::SetupRequester done(35, 0);
            ma::SetupResponser result;
            InvokeDeviceRequest(done, result);
            return true;
        }
        if (codeWritten) {
            return fail();
        }
        ma::SetupRequester access(35, 0);
        access.Composite(MA_ACCESS_CODE);
        ma::SetupResponser accepted;
        // A refused write ends the reading at once, as reading the word again would have nothing
        // new to show.
        if (!IsSuccessful(InvokeDeviceRequest(access, accepted))) {
            return fail();
        }
        codeWritten = true;
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
