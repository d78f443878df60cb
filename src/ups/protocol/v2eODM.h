#pragma once
// The v2eODM command set, a dialect of v2e: the host writes one command
// ending in CR, the UPS answers "#" + payload + CR, with the v2e framing,
// number forms and error codes. This header gives the exchange, the bases of
// command builders and reply decoders, the framing, the text, whole-number,
// thousandths and list decoders, the setup results and the error codes.
//
// Where a v2eODM rule is the v2e rule, the v2eODM name is the v2e class;
// each name is declared here on purpose, so that a v2e class the dialect
// does not have cannot be reached through this namespace.
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_errorcode.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

// ---- error codes ----

using v2e::UPS_ERR_SUCCESS;
using v2e::UPS_ERR_GENERAL_FAULT;
using v2e::UPS_ERR_GENERAL_FAULT2;
using v2e::UPS_ERR_NOT_SUPPORT;
using v2e::UPS_ERR_WRONG_PARAMETER;
using v2e::UPS_ERR_GENERAL_FAULT9;
using v2e::UPS_ERR_ACCEPT_NOT_NOW;
using v2e::UPS_ERR_OUT_OF_RANGE;
using v2e::UPS_ERR_NOT_EXACT;
using v2e::UPS_ERR_NOT_AVAILABLE;
using v2e::UPS_ERR_OUTLET_CTL_FAIL;
using v2e::UPS_ERR_OUTLET_NOT_SWITCHe;
using v2e::UPS_ERR_OUTLET_NOT_SCH;
using v2e::UPS_ERR_MEM_FAULT;
using v2e::UPS_ERR_MEM_READY_ONLY;
using v2e::UPS_ERR_MEM_ADDR_INVALID;
using v2e::UPS_ERR_MEM_DENIED;
using v2e::REQ_ERR_PARAM_OUT_OF_RANGE;
using v2e::REQ_ERR_DATA_OUT_OF_RANGE;
using v2e::REQ_ERR_INDEX_OUT_OF_RANGE;
using v2e::RESP_ERR_EMPTY;
using v2e::RESP_ERR_FORMAT_ESSENTIAL;
using v2e::RESP_ERR_NOT_NUMBER;
using v2e::RESP_ERR_NOT_EXACT_NUMBER;
using v2e::RESP_ERR_NOT_NEGATIVE_INTEGER;
using v2e::RESP_ERR_NOT_POSITIVE_INTEGER;
using v2e::RESP_ERR_NOT_DECIMAL;
using v2e::RESP_ERR_NOT_EXACT_DECIMAL;
using v2e::RESP_ERR_NOT_POSITIVE_DECIMAL;
using v2e::RESP_ERR_NO_FLAG_BYTE;
using v2e::RESP_ERR_FLAG_BYTE_IRREGULAR;
using v2e::RESP_ERR_NO_AVAILABLE_ITEM;
using v2e::RESP_ERR_TOO_LESS_ITEMS;
using v2e::RESP_ERR_DATA_OUT_OF_RANGE;
using v2e::RESP_ERR_INDEX_OUT_OF_RANGE;
// An exchange that failed without a code of its own, or a refusal that would
// otherwise carry 0; not in the table.
using v2e::ERR_NO_CODE;

// The 35 codes with their names and messages, the same table as v2e's.
using ErrorCodeString = v2e::ErrorCodeString;

// ---- exchange and bases ----

using Request = v2e::Request;
using Requester = v2e::Requester;
using SimpleRequester = v2e::SimpleRequester;
using Responser = v2e::Responser;

// ---- framing and text ----

// "#" + payload + CR: 200 for an empty reply, 201 for any other broken
// frame; text is the payload up to the first CR, blanks trimmed.
using StringResponser = v2e::StringResponser;
// Text that is not an error reply: a whole number 0 or below is refused
// with the UPS's code (ERR_NO_CODE for 0, which would read as success).
using NoErrorStringResponser = v2e::NoErrorStringResponser;
// Keeps the reply as read, CR included, and accepts anything.
using SimpleResponser = v2e::SimpleResponser;

// ---- setup results ----

// 0 or -n (the UPS's code n, carried in ErrorCode); a positive number 204.
using NegativeErrorCodeResponser = v2e::NegativeErrorCodeResponser;
// 0 or n (code n); a negative number 205.
using PositiveErrorCodeResponser = v2e::PositiveErrorCodeResponser;
// Any whole number, its magnitude as the code.
using ErrorCodeResponser = v2e::ErrorCodeResponser;

// ---- numbers ----

// A whole decimal number that fits an int: 202 unreadable, 203 inexact.
using IntegerResponser = v2e::IntegerResponser;
// 0 or above; -n is the UPS's code n.
using PositiveIntegerResponser = v2e::PositiveIntegerResponser;
// 0 or below; n above 0 is refused with code n.
using NegativeIntegerResponser = v2e::NegativeIntegerResponser;
// 0 to 600; any other value v refused with -v.
using TurnOnDelayResponser = v2e::TurnOnDelayResponser;
// 0 to 2; -n is the UPS's code n, above 2 refused without a code.
using VoltageSensitivityResponser = v2e::VoltageSensitivityResponser;
// 0 to 300; -n is the UPS's code n, above 300 refused without a code.
using BatteryToLineDelayResponser = v2e::BatteryToLineDelayResponser;
// 0 or above, as PositiveIntegerResponser.
using QualifyBypassResponser = v2e::QualifyBypassResponser;

// Thousandths of a number with or without a full stop (206, 207, 208; a
// whole -n is the UPS's code n).
using ThousandResponser = v2e::ThousandResponser;
// Minutes in thousandths; operator int gives whole tenths of a minute in
// seconds.
using MinuteResponser = v2e::MinuteResponser;
// Numbers separated by ",", each by the thousandths rule; items holds them,
// value the first. The list starts empty at each decoding.
using ThousandListResponser = v2e::ThousandListResponser;
// The delays of one outlet, minutes in thousandths.
using MinuteListResponser = v2e::MinuteListResponser;

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
