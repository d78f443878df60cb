#include "ups/complete/serialups/modellists.h"

#include <cstddef>
#include <limits>

#include "ups/protocol/firmwareversion.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

// The canonical decimal form of a number: "0", or an optional '-' and
// digits without a leading zero ("-0" is not one). value gets the number;
// false also when it does not fit an int.
bool ParseCanonicalInt(const std::string& text, long long& value)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        i = 1;
    }
    const std::size_t digits = text.size() - i;
    if (digits == 0 || digits > 10) {
        return false;
    }
    if (text[i] == '0' && (digits > 1 || negative)) {
        return false;
    }
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

}  // namespace

bool InList(const NameList& list, const std::string& name)
{
    for (const auto& n : list) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

bool Matches(const ModelFirmwareList& list, const QuirkInput& in)
{
    return InList(list.models, in.model) && InList(list.firmwares, in.firmwareText);
}

bool AnyMatches(const std::vector<ModelFirmwareList>& lists, const QuirkInput& in)
{
    for (const auto& list : lists) {
        if (Matches(list, in)) {
            return true;
        }
    }
    return false;
}

bool Below(const ThresholdList& list, const QuirkInput& in)
{
    return in.firmwareNumber != 0 && in.firmwareNumber < list.threshold && InList(list.models, in.model);
}

bool AnyBelow(const std::vector<ThresholdList>& lists, const QuirkInput& in)
{
    for (const auto& list : lists) {
        if (Below(list, in)) {
            return true;
        }
    }
    return false;
}

bool AnyVersionInRange(const std::vector<ModelListVersionRange>& lists, const QuirkInput& in)
{
    for (const auto& list : lists) {
        if (InList(list.models, in.model) &&
            (in.firmwareText == "0.0" || CompareListVersion(in.firmwareText, list.lo, list.hi))) {
            return true;
        }
    }
    return false;
}

// Only a text that begins with "0.0." can pass: wherever else "0.0."
// stands, the rest holds a point. Checking the rest's form and value once
// gives what writing out every number of the range and comparing would,
// without walking a wide range.
bool CompareListVersion(const std::string& text, int lo, int hi)
{
    if (text.find("0.0.") == std::string::npos) {
        return false;
    }
    long long value = 0;
    if (!ParseCanonicalInt(text.substr(4), value)) {
        return false;
    }
    return lo <= value && value <= hi;
}

std::uint32_t PackedVersion(int a, int b, int c, int d)
{
    return protocol::FirmwareVersion(a, b, c, d).packed;
}

NameList PlaceholderNames(const std::string& prefix, int count)
{
    NameList names;
    for (int n = 1; n <= count; ++n) {
        names.push_back(prefix + "-" + (n < 10 ? "0" : "") + std::to_string(n));
    }
    return names;
}

NameList PlaceholderFirmwares(int list, int count)
{
    NameList texts;
    for (int n = 1; n <= count; ++n) {
        texts.push_back("9.9." + std::to_string(list) + "." + std::to_string(n));
    }
    return texts;
}

NameList WithFirstRepeated(NameList names)
{
    const std::string first = names.front();
    names.push_back(first);
    names.push_back(first);
    return names;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
