// The handshake values of the delivered library, from the build's settings
// (KELO_V2EODM_SEEDS, KELO_V2EODM_POLYNOMIALS, KELO_V2EODM_SELECT).
#include "ups/complete/serialups/v2eODM_handshake.h"

#include "v2eODM_handshakevalues.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

const V2eODMHandshake& V2eODMHandshakeValues()
{
    static const V2eODMHandshake values{{KELO_V2EODM_SEED_WORDS},
                                        {KELO_V2EODM_POLYNOMIAL_WORDS},
                                        KELO_V2EODM_POSITION,
                                        KELO_V2EODM_HIGH_BIT,
                                        KELO_V2EODM_LOW_BIT};
    return values;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
