/*
 * Sets up three comma-separated replies by giving the inherited decoder a rule per field position,
 * the fewest fields accepted and the rule for later fields.
 */
#include "ups/protocol/v2eODM_structured.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using v2e::FieldRule;

// The base keeps only a pointer and reads N rules, so each table's length must match the N in the
// header.
const FieldRule SOURCE_RULES[4] = {FieldRule::Whole, FieldRule::Whole, FieldRule::Whole, FieldRule::Whole};
const FieldRule POWER_RULES[8] = {FieldRule::Whole,    FieldRule::Whole,    FieldRule::Whole,    FieldRule::Thousand,
                                  FieldRule::Thousand, FieldRule::Thousand, FieldRule::Thousand, FieldRule::Thousand};
const FieldRule RATING_RULES[9] = {FieldRule::Thousand, FieldRule::Product, FieldRule::Thousand,
                                   FieldRule::Product,  FieldRule::Minute,  FieldRule::Minute,
                                   FieldRule::Thousand, FieldRule::Product, FieldRule::Thousand};

}  // namespace

SourceResponser::SourceResponser() : FixedFieldResponser(4, SOURCE_RULES, FieldRule::Checked) {}

// Five fields are enough; if six arrive, bits 6 and 7 of present stay clear.
PowerResponser::PowerResponser() : FixedFieldResponser(5, POWER_RULES, FieldRule::Ignore) {}

RattingBatteryResponser::RattingBatteryResponser() : FixedFieldResponser(3, RATING_RULES, FieldRule::Ignore) {}

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
