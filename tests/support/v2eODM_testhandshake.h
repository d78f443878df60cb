#pragma once
// The handshake values every test binary and the test build of the library
// link in place of the build's settings. The v2eODM simulator speaks them
// unless a test gives it others.
#include "ups/complete/serialups/v2eODM_handshake.h"

namespace veltranova {
namespace test {

// Seeds {0x1D0F, 0xFFFF, 0x0000, 0x1234}, polynomials {0x1021, 0x8005,
// 0x3D65, 0x0589}, the seed picked by bits 1 and 0 of challenge[0].
const ups::complete::serialups::V2eODMHandshake& TestHandshake();

}  // namespace test
}  // namespace veltranova
