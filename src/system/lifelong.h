#pragma once
// An object of static storage that lives as long as the process: built in
// place when its holder is initialised (on first use, for a holder at
// function scope) and never destroyed. The driver's threads can still be
// running while the host exits, and calls can come from exit handlers, after
// the static destructors have run; whatever they reach in static storage is
// kept in a Lifelong so that they never meet a destroyed object. The holder's
// own destructor is trivial, so nothing is registered to run at exit.
//
//     const Table& Rows() {
//         static const system::Lifelong<Table> rows{...};
//         return *rows;
//     }
#include <new>
#include <utility>

namespace veltranova {
namespace system {

template <class T>
class Lifelong {
public:
    template <class... Args>
    explicit Lifelong(Args&&... args) {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    Lifelong(const Lifelong&) = delete;
    Lifelong& operator=(const Lifelong&) = delete;

    T* Get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    const T* Get() const { return std::launder(reinterpret_cast<const T*>(m_storage)); }
    T& operator*() { return *Get(); }
    const T& operator*() const { return *Get(); }
    T* operator->() { return Get(); }
    const T* operator->() const { return Get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace system
}  // namespace veltranova
