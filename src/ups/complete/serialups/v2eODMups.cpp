/*
 * Recognises a UPS of this dialect by challenge and response, then keeps a cache of its values
 * filled by polling. Probe works alone on a short-lived link and leaves its findings in an
 * ExtraInfo. A proxy built from that result opens its own link in OnInit, does the start-up
 * reading and only then starts polling. Each successful poll hands a decoded status record to
 * ParsingStatus. Polls reach the UPS through InvokeDeviceRequest, which takes its repeat rule from
 * the quirk word.
 */
#include "ups/complete/serialups/v2eODMups.h"

#include <cstdio>
#include <utility>

#include "device/device.h"
#include "rs232/comm.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/complete/serialups/v2eODM_handshake.h"
#include "ups/protocol/v2eODM_query.h"
#include "ups/protocol/v2eODM_setup.h"
#include "utility/strgenerator.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace odm = protocol::v2eODM;

namespace {

// Initial attributes of the registered entries: available, attribute flags
// 1 to 4 ("1" set); the other entries start with all five clear, the
// record of 75 aside.
const AttributePattern INITIAL_ATTRIBUTES[] = {
    {"01000", {1, 2, 3, 4, 5, 7, 8, 9, 10, 19, 183, 0, 6, 64, 232, 233, 234, 11, 12, 13, 14, 15, 16, 17, 18, 20,
               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 158, 173, 192, 193, 194, 195, 196}},
    {"00111", {65, 70, 73, 175, 178, 197, 198, 201, 208, 210, 212, 320, 80, 81, 82, 83, 84, 85, 203, 204, 207, 324,
               181, 75}},
    {"00010", {66}},
    {"00110", {67}},
    {"00011", {68, 69}},
    {"00101", {76}},
    {"00001", {78, 79}},
    {"10000", {174, 184}},
};

// The registered property ids (126).
const int REGISTERED_IDS[] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  38,  39,  40,  41,  42,
    43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    64,  65,  66,  67,  68,  69,  70,  73,  76,  78,  79,  80,  81,  82,  83,  84,  85,  158, 168, 169, 170,
    173, 174, 175, 178, 181, 183, 184, 185, 186, 187, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202,
    203, 204, 207, 208, 209, 210, 211, 212, 213, 224, 226, 227, 228, 232, 233, 234, 320, 322, 324, 327, 382,
};
// Adding or dropping an id stops the build until this count, also stated in the header, is changed
// with it.
static_assert(sizeof REGISTERED_IDS / sizeof REGISTERED_IDS[0] == 126, "126 registered property ids");

// The length of a challenge.
constexpr int CHALLENGE_LENGTH = 16;

}  // namespace

// The cache entries are members, so they are all constructed before the body enters them in
// m_records. They are entered first because the attribute patterns and the registered ids refer to
// them by number.
V2eODMUps::V2eODMUps(device::Device* device, const ExtraInfo& info) : m_device(device), m_extraInfo(info)
{
    m_records.EnterShared(*this);
    m_records.SetUp(INITIAL_ATTRIBUTES, REGISTERED_IDS, m_properties);
    FillUpsErrorMap(m_errorMap);
}

// Stopping cannot be left to the base class: its destructor runs only after the members declared
// here are gone.
V2eODMUps::~V2eODMUps()
{
    // The proxy thread must be gone before any member goes; the members then
    // go in reverse order, the exchange object before the link it uses.
    Stop();
}

unsigned int V2eODMUps::ConvertToDriverErrCode(unsigned int code) const
{
    return MapUpsError(m_errorMap, code);
}

// Feeds each byte into the high half of the register and shifts out eight bits, folding in the
// polynomial whenever a set bit leaves the top. With polynomial 0x1021 and initial 0, the single
// byte 0x41 gives 0x58E5. A length of 0 returns the initial value.
std::uint16_t V2eODMUps::crc16(const char* data, unsigned int length, std::uint16_t polynomial, std::uint16_t initial)
{
    std::uint16_t crc = initial;
    for (unsigned int i = 0; i < length; ++i) {
        // Without the unsigned cast, a byte of 0x80 or more could be sign-extended where char is
        // signed.
        crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(data[i]) << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ polynomial)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::string V2eODMUps::ExpectedAnswer(const std::string& challenge)
{
    const V2eODMHandshake& values = V2eODMHandshakeValues();
    // A challenge too short to hold the position counts as character 0, which selects seed 0.
    const unsigned char picker =
        values.position < challenge.size() ? static_cast<unsigned char>(challenge[values.position]) : 0;
    // Two single bits form an index from 0 to 3, the exact range of the seeds. With highBit 3 and
    // lowBit 0, the character '9' (0x39) has both bits set and gives 3, while 'A' (0x41) gives 1.
    const unsigned int index = (((picker >> values.highBit) & 1u) << 1) | ((picker >> values.lowBit) & 1u);
    std::string answer;
    for (std::uint16_t polynomial : values.polynomials) {
        const std::uint16_t part = crc16(challenge.data(), static_cast<unsigned int>(challenge.size()), polynomial,
                                         values.seeds[index]);
        // A 16-bit part needs at most four digits and the terminator. Parts 0x00FF, 0x1234, 0 and
        // 0xABCD join to "FF12340ABCD", so the answer has 4 to 16 characters and is never empty.
        char digits[8];
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned int>(part));
        answer += digits;
    }
    return answer;
}

bool V2eODMUps::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm || !SetUpLine(*comm, true)) {
        return false;
    }
    // Declared after comm, so it is destroyed before the link it points to.
    odm::Request request(comm.get());
    // Every exchange of the handshake ends the probe when the line sends
    // something else, or the run stops: no further exchange, no second
    // attempt.
    const auto ask = [&request, &comm](const odm::Requester& requester, odm::Responser& responser, bool& ended) {
        const bool done = request.Process(requester, responser);
        ended = !done && ups::protocol::NoFurtherTry(comm.get());
        return done;
    };
    bool ended = false;
    // Only a failed opening query or identity query leads to the second, slower attempt. A failed
    // wake-up, a refused challenge or a wrong answer ends the probe at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!WakeUp<odm::Request, odm::SimpleRequester, odm::SimpleResponser>(request)) {
            return false;
        }
        if (attempt == 1) {
            // A slow UPS may need its characters paced.
            comm->IntervalOfSendWord(SLOW_SEND_INTERVAL);
        }
        odm::StringResponser opening;
        if (!ask(odm::AuthenticateRequester(), opening, ended)) {
            if (ended) {
                return false;
            }
            continue;
        }
        // The extra byte holds the terminator, and the zero fill makes an unwritten buffer read as
        // an empty text, which the length check below turns away.
        char drawn[CHALLENGE_LENGTH + 1] = {};
        utility::strGenerator(CHALLENGE_LENGTH).generate(drawn);
        const std::string challenge(drawn);
        if (challenge.size() != static_cast<std::size_t>(CHALLENGE_LENGTH)) {
            return false;  // no random challenge to be had: nothing is sent
        }
        // Only the decoder's code counts: a refusal, an empty, malformed or
        // positive reply ends the probe.
        odm::NegativeErrorCodeResponser accepted;
        ask(odm::SetupAuthenticateRequester(challenge), accepted, ended);
        if (ended || accepted.ErrorCode() != 0) {
            return false;
        }
        odm::StringResponser answer;
        // The result of the exchange needs no test of its own, since an empty answer text can
        // never equal the expected one.
        ask(odm::AuthenticateRequester(), answer, ended);
        if (ended || answer.text != ExpectedAnswer(challenge)) {
            return false;
        }
        odm::IdentityResponser identity;
        if (!ask(odm::IdentityRequester(), identity, ended)) {
            if (ended) {
                return false;
            }
            continue;
        }
        // The probe result is written only from here on, when nothing can fail any more. After a
        // second attempt the interval is the slow one.
        info.sendInterval = comm->IntervalOfSendWord();
        info.model = identity.model.empty() ? std::string("Battery Backup") : identity.model;
        info.firmware = identity.firmwareVersion.packed;
        info.serial = identity.serialNumber;
        info.mask |= EXTRA_MODEL | EXTRA_FIRMWARE | EXTRA_SERIAL | EXTRA_SEND_INTERVAL;
        return true;
    }
    return false;
}

bool V2eODMUps::OnInit()
{
    if (!OpenProxyLink(m_device, m_extraInfo, m_comm, m_request) || !PrepareReady()) {
        return false;
    }
    StartPolling();
    return true;
}

// Any nonzero code makes the try fail, so ParsingStatus never sees a record from a failed
// exchange.
bool V2eODMUps::OnPolling()
{
    return PollFourTries(m_comm.get(), [this]() {
        odm::StatusResponser status;
        if (InvokeDeviceRequest(odm::StatusRequester(), status) != 0) {
            return false;
        }
        ParsingStatus(status);
        return true;
    });
}

void V2eODMUps::OnNotifyDeviceRemoved(device::Device* device)
{
    // Removal of another device is ignored, and the null test keeps a null argument from matching
    // a null m_device.
    if (device != nullptr && device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

// The quirk word is 0 until the start-up reading sets it, so exchanges before that are not
// repeated.
unsigned int V2eODMUps::InvokeDeviceRequest(const odm::Requester& requester, odm::Responser& responser)
{
    return ExchangeOnce(m_request.get(), requester, responser, (m_quirks & QUIRK_RETRY_ONCE) != 0);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
