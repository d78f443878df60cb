#pragma once
// The model and firmware lists of the serial families, and the rule engine
// that turns them into a quirk word. Each family keeps its own lists (data:
// one struct of named lists) and its own rule rows; the list forms, the
// matching and the placeholder rows are shared here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using NameList = std::vector<std::string>;

// A model list whose rule holds only while the firmware number is not 0
// and below the threshold (a packed a.b.c.d version, compared unsigned).
struct ThresholdList {
    NameList models;
    std::uint32_t threshold = 0;
};

// Model names and firmware texts that must both match.
struct ModelFirmwareList {
    NameList models;
    NameList firmwares;
};

// Model names with the firmware texts "0.0" and "0.0.<n>" for n from lo to
// hi (CompareListVersion).
struct ModelListVersionRange {
    NameList models;
    int lo = 0;
    int hi = 0;
};

// What the quirk rules look at.
struct QuirkInput {
    std::string model;               // entry 52
    std::string firmwareText;        // entry 53
    bool firmwareAvailable = false;  // entry 53 available
    std::uint32_t firmwareNumber = 0;  // packed version, 0 when not numeric or absent
};

// True when name is one of the list (whole text, case-sensitive).
bool InList(const NameList& list, const std::string& name);
// The model is in the list and the firmware text in its firmwares.
bool Matches(const ModelFirmwareList& list, const QuirkInput& in);
bool AnyMatches(const std::vector<ModelFirmwareList>& lists, const QuirkInput& in);
// The model is in the list and the firmware number not 0 and below the
// list's threshold.
bool Below(const ThresholdList& list, const QuirkInput& in);
// Any list holds the model below its threshold; a list that holds the model
// but whose threshold is reached does not end the search.
bool AnyBelow(const std::vector<ThresholdList>& lists, const QuirkInput& in);
// Any list holds the model, and the firmware text is "0.0" or "0.0.<n>"
// with n in the list's range.
bool AnyVersionInRange(const std::vector<ModelListVersionRange>& lists, const QuirkInput& in);
// True when text holds "0.0." and what follows its first four characters is
// the decimal form (no sign, no leading zero) of a number from lo to hi.
bool CompareListVersion(const std::string& text, int lo, int hi);
// The packed form of a.b.c.d.
std::uint32_t PackedVersion(int a, int b, int c, int d);

// One rule row of a family: the bits it ors in and when it holds.
template <typename Tables>
struct QuirkRule {
    std::uint32_t bits;
    bool (*holds)(const Tables&, const QuirkInput&);
};

// The quirk word the rules give: every row is tried, each ors in its bits
// when it holds.
template <typename Tables, std::size_t N>
std::uint32_t ApplyQuirkRules(const QuirkRule<Tables> (&rules)[N], const Tables& tables, const QuirkInput& input)
{
    std::uint32_t quirks = 0;
    for (const QuirkRule<Tables>& rule : rules) {
        if (rule.holds(tables, input)) {
            quirks |= rule.bits;
        }
    }
    return quirks;
}

// ---- placeholder rows ----
// The production lists hold placeholder rows of the stated counts until the
// maker's names are put in. Names are "<prefix>-01" and up; firmware texts
// "9.9.<list>.1" and up, each list with a number of its own.
NameList PlaceholderNames(const std::string& prefix, int count);
NameList PlaceholderFirmwares(int list, int count);
// The same list with its first name stated twice more (a list that compares
// one name three times; the repetition changes no match).
NameList WithFirstRepeated(NameList names);

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
