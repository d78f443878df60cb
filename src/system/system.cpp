#include "system/system.h"

#include "system/posix/systemimp.h"

namespace veltranova {
namespace system {

namespace {

// Storage for the factory whose destructor never runs: threads that are
// still running while the process exits may go on using it.
union FactoryHolder {
    FactoryHolder() : factory() {}
    ~FactoryHolder() {}
    posix::SystemImp factory;
};

}  // namespace

System& System::Instance() {
    static FactoryHolder holder;
    return holder.factory;
}

}  // namespace system
}  // namespace veltranova
