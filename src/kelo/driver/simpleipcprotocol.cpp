#include "kelo/driver/simpleipcprotocol.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace veltranova {
namespace kelo {
namespace driver {

namespace {

// White space within a line: everything the request treats as white space
// except the line feed, which ends the line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the request text from the front, one number or one skip at a time.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }

    // White space, line feeds included.
    void SkipSpace() {
        while (!AtEnd() && (IsBlank(m_text[m_pos]) || m_text[m_pos] == '\n')) {
            ++m_pos;
        }
    }

    // White space within the current line.
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
    }

    // The rest of the current line, its line feed included.
    void SkipLine() {
        const std::string::size_type feed = m_text.find('\n', m_pos);
        m_pos = feed == std::string::npos ? m_text.size() : feed + 1;
    }

    // An optional sign and decimal digits that fit in 32 signed bits.
    bool ReadSigned(std::int32_t& number) {
        const std::size_t start = m_pos;
        bool negative = false;
        if (!AtEnd() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            negative = m_text[m_pos] == '-';
            ++m_pos;
        }
        // The magnitude of the most negative value is one more than the
        // largest positive one.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        if (!ReadDigits(limit, magnitude)) {
            m_pos = start;
            return false;
        }
        number = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                          : static_cast<std::int32_t>(magnitude);
        return true;
    }

    // An optional plus sign and decimal digits that fit in 32 unsigned bits.
    // A minus sign is refused: no statement id or parameter is negative.
    bool ReadUnsigned(std::uint32_t& number) {
        const std::size_t start = m_pos;
        if (!AtEnd() && m_text[m_pos] == '+') {
            ++m_pos;
        }
        std::uint64_t magnitude = 0;
        if (!ReadDigits(std::numeric_limits<std::uint32_t>::max(), magnitude)) {
            m_pos = start;
            return false;
        }
        number = static_cast<std::uint32_t>(magnitude);
        return true;
    }

private:
    // Consumes a run of decimal digits. False when there is none or when
    // its value exceeds limit.
    bool ReadDigits(std::uint64_t limit, std::uint64_t& magnitude) {
        const std::size_t first = m_pos;
        bool fits = true;
        magnitude = 0;
        while (!AtEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            if (fits) {
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(m_text[m_pos] - '0');
                fits = magnitude <= limit;
            }
            ++m_pos;
        }
        return m_pos != first && fits;
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
};

template <typename Number>
void AppendNumber(std::string& out, Number number) {
    char digits[16];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

// A string as it goes into the answer: a line feed, carriage return or NUL
// would end or cut the answer's lines, so each becomes a blank.
void AppendString(std::string& out, const std::string& text) {
    const std::size_t start = out.size();
    out += text;
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\n' || out[i] == '\r' || out[i] == '\0') {
            out[i] = ' ';
        }
    }
}

// The proxy id, on the first line that holds anything.
bool ReadProxy(Reader& reader, std::int32_t& proxy) {
    reader.SkipSpace();
    return reader.ReadSigned(proxy);
}

}  // namespace

bool SimpleIpcProtocol::ParseProxy(const std::string& text, std::int32_t& proxy) {
    Reader reader(text);
    return ReadProxy(reader, proxy);
}

bool SimpleIpcProtocol::Parse(const std::string& text, Transaction* transaction) {
    Reader reader(text);
    std::int32_t proxy = 0;
    if (!ReadProxy(reader, proxy)) {
        return false;
    }
    transaction->proxy = proxy;
    // Whatever follows the proxy id on its line is ignored.
    reader.SkipLine();
    while (!reader.AtEnd()) {
        reader.SkipBlanks();
        std::uint32_t id = 0;
        // A line that does not start with a number makes no statement.
        if (reader.ReadUnsigned(id)) {
            auto statement = std::make_unique<Statement>();
            statement->id = id;
            std::uint32_t parameter = 0;
            for (;;) {
                reader.SkipBlanks();
                if (!reader.ReadUnsigned(parameter)) {
                    break;
                }
                statement->params.push_back(parameter);
            }
            transaction->statements.push_back(std::move(statement));
        }
        reader.SkipLine();
    }
    return true;
}

bool SimpleIpcProtocol::Compose(const Transaction* transaction, std::string& answer) {
    answer.clear();
    AppendNumber(answer, transaction->proxy);
    answer += ';';
    AppendNumber(answer, transaction->result);
    answer += '\n';
    // A transaction that was not carried out has no statement lines.
    if (transaction->result != RESULT_SUCCESS) {
        return true;
    }
    for (const std::unique_ptr<Statement>& statement : transaction->statements) {
        AppendNumber(answer, statement->id);
        for (const std::uint32_t parameter : statement->params) {
            answer += ' ';
            AppendNumber(answer, parameter);
        }
        answer += ';';
        AppendNumber(answer, statement->status);
        for (const std::int32_t value : statement->values) {
            answer += ' ';
            AppendNumber(answer, value);
        }
        for (const std::string& text : statement->strings) {
            answer += ' ';
            AppendString(answer, text);
        }
        answer += '\n';
    }
    return true;
}

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
