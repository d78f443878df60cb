#pragma once
// Checks of a class's data layout taken from one object: the members of a
// list lie at rising addresses in the list's order without overlapping, and
// the first of them sits right after a base subobject. The class need not be
// standard-layout (offsetof is not defined for it), so addresses are
// compared instead of offsets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltranova {
namespace test {

// Where one member of the object lies.
struct MemberPlace {
    const char* name;
    std::uintptr_t address;
    std::size_t size;
    std::size_t align;
};

template <typename T>
MemberPlace PlaceOf(const char* name, const T& member)
{
    return {name, reinterpret_cast<std::uintptr_t>(std::addressof(member)), sizeof(T), alignof(T)};
}

// The place of member m of object o, named as declared.
#define KELO_MEMBER_PLACE(o, m) ::veltranova::test::PlaceOf(#m, (o).m)

// Every member starts at or after the end of the one listed before it;
// offsets in the message are from the start of object.
inline ::testing::AssertionResult RiseInOrder(const void* object, const std::vector<MemberPlace>& members)
{
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(object);
    std::ostringstream faults;
    for (std::size_t i = 1; i < members.size(); ++i) {
        const MemberPlace& before = members[i - 1];
        const MemberPlace& after = members[i];
        if (after.address < before.address + before.size) {
            faults << after.name << " at " << after.address - origin << " does not follow " << before.name
                   << " at " << before.address - origin << " (" << before.size << " bytes)\n";
        }
    }
    const std::string text = faults.str();
    if (text.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << text;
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
