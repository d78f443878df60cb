#pragma once

namespace veltranova {
namespace hid {

// Whether a value is actively reported by the device and whether the
// program may change it.
class Property {
public:
    Property() = default;
    virtual ~Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual bool IsActively() const = 0;
    virtual void SetActively(bool actively) = 0;
    virtual bool IsConfigurable() const = 0;
    virtual void SetConfigurable(bool configurable) = 0;
};

}  // namespace hid
}  // namespace veltranova
