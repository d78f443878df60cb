#pragma once
// The serial plug-and-play identification on a v2eODM link: RequestPnp runs
// the modem-control sequence for a requester whose text is exactly "PNP"
// (and exchanges any other as Request does); PnpResponser decodes the
// identification string. Both are the v2e classes.
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2e_identity.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

using RequestPnp = v2e::RequestPnp;
using PnpResponser = v2e::PnpResponser;

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
