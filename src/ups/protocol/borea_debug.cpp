#include "ups/protocol/borea_debug.h"

#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {
namespace debug {
namespace {

// How a row matches a command.
enum class Match { EXACT, PREFIX };
// What a matching row does: hand a sample to the responder, acknowledge
// without calling it, or echo the output voltage.
enum class Action { SAMPLE, ACKNOWLEDGE, ECHO };

struct Row {
    Match match;
    const char* text;
    Action action;
    const char* sample;
};

// Read in order; the first matching row decides.
const Row ROWS[] = {
    {Match::EXACT, "\r", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "Q4\r", Action::SAMPLE, "(120.1 130.2 110.3 90.4 120.5 091 100 60.6 111 112 048.7 60.8 ABCDEFGHMNI\r"},
    {Match::EXACT, "QF\r", Action::SAMPLE, "(04 208 41.0 160 50.0 102 100 160 190 041.0 69.0 01101100\r"},
    {Match::EXACT, "MD\r", Action::SAMPLE, "SIM,700,1/1,220,220,3,12.0,11.5,13.8\r"},
    {Match::PREFIX, "PS", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "PG", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "PL", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "PH", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "PE", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "PD", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "QP\r", Action::SAMPLE, "(46.0 54.0 80 264 EpkraDbco\r"},
    {Match::EXACT, "PF\r", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "T\r", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "TL\r", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "T", Action::ACKNOWLEDGE, nullptr},
    {Match::PREFIX, "S", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "C\r", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "CT\r", Action::ACKNOWLEDGE, nullptr},
    {Match::EXACT, "F\r", Action::SAMPLE, "#120.0 020 012.3 60.1\r"},
    {Match::PREFIX, "V", Action::ECHO, nullptr},
    {Match::EXACT, "DISFAN\r", Action::SAMPLE, "DISED\r"},
    {Match::EXACT, "ENAFAN\r", Action::SAMPLE, "ENAED\r"},
};

bool Matches(const Row& row, const std::string& command)
{
    return row.match == Match::EXACT ? command == row.text : command.compare(0, std::string(row.text).size(), row.text) == 0;
}

}  // namespace

bool Request::Process(const borea::Requester& requester, borea::Responser& responser)
{
    const std::string command = requester();
    for (const Row& row : ROWS) {
        if (!Matches(row, command)) {
            continue;
        }
        switch (row.action) {
        case Action::ACKNOWLEDGE:
            return true;
        case Action::SAMPLE:
            return responser(row.sample);
        case Action::ECHO:
            // The three characters after the "V", whatever they are.
            return responser(command.substr(1, 3) + "V\r");
        }
    }
    return false;
}

}  // namespace debug
}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
