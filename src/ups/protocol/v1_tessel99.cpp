#include "ups/protocol/v1_tessel99.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

// On utility, then on battery or in a test.
const _XY TESSEL99_LOAD[] = {{2, 0}, {0, 0}, {66, 20000}, {2, 0}, {0, 0}, {88, 20000}};

}  // namespace

const _XY* Tessel99::TableLoad() const { return TESSEL99_LOAD; }

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
