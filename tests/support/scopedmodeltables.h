#pragma once
// Puts fixture rows in place of a family's model and firmware lists for the
// life of the object and puts back what was in force before. Make it before
// the probe or proxy that should see the rows, and let it go after.
namespace veltranova {
namespace test {

template <typename Tables, const Tables& (*Current)(), void (*Set)(const Tables&)>
class ScopedTables {
public:
    explicit ScopedTables(const Tables& tables) : m_saved(Current()) { Set(tables); }
    ~ScopedTables() { Set(m_saved); }
    ScopedTables(const ScopedTables&) = delete;
    ScopedTables& operator=(const ScopedTables&) = delete;

private:
    Tables m_saved;
};

}  // namespace test
}  // namespace veltranova
