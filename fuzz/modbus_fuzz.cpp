#include "modbus_fuzz.h"

#include <cstring>

#include "system/stopflag.h"
#include "system/thread.h"

// The RTU codec pauses 10 ms before each frame; a fuzz run does not wait.
bool veltranova::system::Thread::Sleep(std::uint32_t, std::uint32_t, std::uint32_t) {
    return true;
}

// The common exchange begins no exchange under a stop; a fuzz run has no
// stop flag (and so none of the system layer the flag lives in).
bool veltranova::system::StopRequested() {
    return false;
}

namespace modbusfuzz {

int ReplayComm::Write(const void* data, int length) {
    written.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(length));
    m_input.clear();
    if (!m_replies.empty()) {
        m_input = m_replies.front();
        m_replies.pop_front();
    }
    return length;
}

int ReplayComm::Read(void* buffer, int size, const std::string& endChars, int expected) {
    Require(size > 0 && buffer != nullptr);
    int total = 0;
    while (total < size && !m_input.empty()) {
        std::size_t count = m_input.size();
        if (m_piece != 0 && count > m_piece) {
            count = m_piece;
        }
        if (count > static_cast<std::size_t>(size - total)) {
            count = static_cast<std::size_t>(size - total);
        }
        std::memcpy(static_cast<char*>(buffer) + total, m_input.data(), count);
        const std::string chunk = m_input.substr(0, count);
        m_input.erase(0, count);
        total += static_cast<int>(count);
        if ((!endChars.empty() && chunk.find_first_of(endChars) != std::string::npos) ||
            (expected != -1 && total >= expected)) {
            break;
        }
    }
    return total;
}

}  // namespace modbusfuzz
