#pragma once
// Checks of a class's data layout taken from one object: the members of a
// list have their declared types and follow one another in the list's
// order with nothing between them, the first of them sits right after a
// base subobject, and only the further members named follow the last. The
// class need not be standard-layout (offsetof is not defined for it), so
// addresses are compared instead of offsets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace veltranova {
namespace test {

// Where one member of the object lies, and whether it has the type that
// was declared for it.
struct MemberPlace {
    const char* name;
    std::uintptr_t address;
    std::size_t size;
    std::size_t align;
    bool asDeclared;
    const char* declared;  // the declared type, for the message
};

template <typename T>
MemberPlace PlaceOf(const char* name, const T& member, bool asDeclared, const char* declared)
{
    return {name, reinterpret_cast<std::uintptr_t>(std::addressof(member)), sizeof(T), alignof(T), asDeclared,
            declared};
}

// The place of member m of object o, and whether its type is Type.
#define KELO_MEMBER_OF_TYPE(o, m, ...) \
    ::veltranova::test::PlaceOf(#m, (o).m, std::is_same<decltype((o).m), __VA_ARGS__>::value, #__VA_ARGS__)

inline std::size_t AlignUp(std::size_t offset, std::size_t align) { return (offset + align - 1) / align * align; }

// Each member has its declared type and begins where the one listed before
// it ends, up to its own alignment: nothing lies between two listed members
// and none is larger or smaller than its type. Offsets in the message are
// from the start of object.
inline ::testing::AssertionResult FollowOneAnother(const void* object, const std::vector<MemberPlace>& members)
{
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(object);
    std::ostringstream faults;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberPlace& member = members[i];
        if (!member.asDeclared) {
            faults << member.name << " is not " << member.declared << "\n";
        }
        if (i == 0) {
            continue;
        }
        const MemberPlace& before = members[i - 1];
        const std::size_t expected = AlignUp(before.address - origin + before.size, member.align);
        if (member.address - origin != expected) {
            faults << member.name << " at " << member.address - origin << ", not at " << expected << " right after "
                   << before.name << " at " << before.address - origin << " (" << before.size << " bytes)\n";
        }
    }
    const std::string text = faults.str();
    if (text.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << text;
}

// The size and alignment of a member the test cannot name (a private one).
struct MemberShape {
    std::size_t size;
    std::size_t align;
};

template <typename T>
MemberShape ShapeOf()
{
    return {sizeof(T), alignof(T)};
}

// After the last listed member the object of Size bytes and Align
// alignment holds exactly the given further members, in order: nothing
// unlisted lies between or after them.
inline ::testing::AssertionResult EndsWith(const void* object, std::size_t size, std::size_t align,
                                           const MemberPlace& last, const std::vector<MemberShape>& further)
{
    std::size_t end = last.address - reinterpret_cast<std::uintptr_t>(object) + last.size;
    for (const MemberShape& shape : further) {
        end = AlignUp(end, shape.align) + shape.size;
    }
    if (AlignUp(end, align) == size) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the members after " << last.name << " end at " << end << ", the object of "
                                         << size << " bytes holds more";
}

// The offset of a member from the start of the object's Base subobject.
template <typename Base>
std::ptrdiff_t OffsetFrom(const Base& base, const MemberPlace& member)
{
    return static_cast<std::ptrdiff_t>(member.address - reinterpret_cast<std::uintptr_t>(std::addressof(base)));
}

// The member is the first thing after the Base subobject: no further base
// or member lies between. It may start inside the base's tail padding (less
// than the base's alignment before its end) or after alignment padding of
// its own.
template <typename Base>
::testing::AssertionResult FollowsBase(const Base& base, const MemberPlace& first)
{
    const std::ptrdiff_t offset = OffsetFrom(base, first);
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(sizeof(Base));
    const std::ptrdiff_t align = static_cast<std::ptrdiff_t>(first.align);
    const std::ptrdiff_t latest = (end + align - 1) / align * align;
    const std::ptrdiff_t earliest = end - static_cast<std::ptrdiff_t>(alignof(Base)) + 1;
    if (offset >= earliest && offset <= latest) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << first.name << " at offset " << offset << " from the base of "
                                         << sizeof(Base) << " bytes, not from " << earliest << " to " << latest;
}

}  // namespace test
}  // namespace veltranova
