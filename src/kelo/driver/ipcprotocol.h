#pragma once
#include <string>

#include "kelo/driver/transaction.h"

namespace veltranova {
namespace kelo {
namespace driver {

// The codec of the converse text: request texts become transactions and
// finished transactions become answer texts.
class IpcProtocol {
public:
    virtual ~IpcProtocol() = default;
    // Fills transaction (not null) from the request text: the proxy id and one
    // statement per readable statement line. False, with the transaction
    // left as it was, when the text holds no proxy id.
    virtual bool Parse(const std::string& text, Transaction* transaction) = 0;
    // Replaces answer with the answer text of the finished transaction
    // (not null). Always true.
    virtual bool Compose(const Transaction* transaction, std::string& answer) = 0;

protected:
    IpcProtocol() = default;
    IpcProtocol(const IpcProtocol&) = default;
    IpcProtocol& operator=(const IpcProtocol&) = default;
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
