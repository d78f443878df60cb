// The HID UPS's poll and its battery tests. The operator's own threads keep
// the usage values current, so a poll only confirms that the operator is
// healthy and follows a running test: it notes how long a deep test stays
// in progress, so that TestResult can correct the results some units
// report, and on some units aborts a test that runs on battery.
#include "hid/hidoperator.h"
#include "hid/usagevalue.h"
#include "hid/valuefunctions.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

namespace {

// A deep test counts as having lasted once more polls than this saw it in
// progress after the one that saw it start.
constexpr int DEEP_TEST_LASTING_POLLS = 2;

}  // namespace

bool HidUps::OnPolling()
{
    try {
        if (!m_operator || m_operator->IsError(true)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    if (Select(SELECT_TEST) == nullptr) {
        return true;
    }
    try {
        IsError(true);
        const int result = TestResult();
        if (result == TEST_RESULT_IN_PROGRESS) {
            if (!m_testRunning) {
                // Just seen starting.
                m_deepTestLasted = false;
            } else {
                if (m_testMode == TEST_DEEP) {
                    ++m_testPollCount;
                }
                hid::UsageValue* const acPresent = Slot(SLOT_PowerSummary_PresentStatus_ACPresent);
                if ((m_quirks & HID_QUIRK_ABORT_TEST_ON_BATTERY) != 0 && acPresent != nullptr &&
                    !static_cast<bool>(*acPresent)) {
                    IsError(true);
                    Test(TEST_ABORT);
                }
            }
        } else if (m_testRunning && m_testMode == TEST_DEEP) {
            if (m_testPollCount > DEEP_TEST_LASTING_POLLS) {
                m_deepTestLasted = true;
            }
            m_testPollCount = 0;
        }
        m_testRunning = result == TEST_RESULT_IN_PROGRESS;
        return true;
    } catch (...) {
        return false;
    }
}

int HidUps::TestResult()
{
    IsError(true);
    hid::UsageValue* const test = Select(SELECT_TEST);
    int result = 0;
    try {
        if (test == nullptr) {
            throw 0;
        }
        result = static_cast<int>(*test);
        if ((m_quirks & HID_QUIRK_ABORTED_IS_WARNING) != 0 && result == TEST_RESULT_ABORTED &&
            m_testMode != TEST_ABORT) {
            // Some units report a test they stopped themselves on line power
            // as aborted; only a requested abort or one on battery is that.
            hid::UsageValue* const acPresent = Slot(SLOT_PowerSummary_PresentStatus_ACPresent);
            if (acPresent != nullptr && static_cast<bool>(*acPresent)) {
                result = TEST_RESULT_WARNING;
            }
        }
    } catch (...) {
        SetError(true);
    }
    if ((m_quirks & HID_QUIRK_LONG_DEEP_TEST_PASSES) != 0 && m_testMode == TEST_DEEP &&
        result == TEST_RESULT_WARNING && m_deepTestLasted) {
        // A calibration that ran its course ends with a warning on these
        // units although it passed.
        result = TEST_RESULT_PASSED;
    }
    return result;
}

void HidUps::Test(TEST_MODE mode)
{
    IsError(true);
    if (mode == TEST_DEEP) {
        m_deepTestLasted = false;
    }
    m_testMode = mode;
    hid::UsageValue* const test = Select(SELECT_TEST);
    bool done = false;
    try {
        if (test != nullptr) {
            *test = static_cast<int>(mode);
            // The request reaches the UPS, then the result is read back.
            if (m_operator->Flush()) {
                hid::SetDirtyIn(*test);
                done = m_operator->Refresh();
            }
        }
    } catch (...) {
    }
    if (!done) {
        SetError(true);
    }
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
