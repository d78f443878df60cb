/*
 * Holds one fixed set of handshake values and also defines V2eODMHandshakeValues() to return that
 * same object, so callers of either function compute with the same seeds and polynomials.
 */
#include "support/v2eODM_testhandshake.h"

namespace veltranova {
namespace test {

const ups::complete::serialups::V2eODMHandshake& TestHandshake()
{
    static const ups::complete::serialups::V2eODMHandshake values{
        {0x1D0F, 0xFFFF, 0x0000, 0x1234}, {0x1021, 0x8005, 0x3D65, 0x0589}, 0, 1, 0};
    return values;
}

}  // namespace test

namespace ups {
namespace complete {
namespace serialups {

const V2eODMHandshake& V2eODMHandshakeValues()
{
    return test::TestHandshake();
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
