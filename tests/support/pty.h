#pragma once
// A pseudo-terminal pair standing in for a serial port: the link under test
// works on the slave, the test (or its simulator) plays the UPS on the master.
#include <termios.h>

#include <string>

namespace veltranova {
namespace test {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return !m_slave.empty(); }
    int Master() const { return m_master; }
    // The slave's path, its folder and its name.
    const std::string& Slave() const { return m_slave; }
    std::string Dir() const { return m_slave.substr(0, m_slave.rfind('/')); }
    std::string Name() const { return m_slave.substr(m_slave.rfind('/') + 1); }
    // The slave's settings (a master answers with those of its slave).
    termios Settings() const;
    // Writes bytes to the link; true when all were written.
    bool Send(const std::string& bytes) const;
    // What the link has written, read until nothing more comes for quietMs.
    std::string Receive(int quietMs = 200) const;
    // Waits for the next byte the link writes; false after timeoutMs.
    bool ReceiveOne(char& byte, int timeoutMs) const;
    // True once the slave has been opened and everyone has closed it again.
    bool Closed() const;

private:
    int m_master = -1;
    std::string m_slave;
};

}  // namespace test
}  // namespace veltranova
