#include "ups/protocol/v2eODM_setup.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

SetupTestPeriodRequester::SetupTestPeriodRequester(int seconds)
{
    // Periods under one day are sent as 0 minutes.
    text = "K1:" + std::to_string(seconds > 86399 ? seconds / 60 : 0) + '\r';
}

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
