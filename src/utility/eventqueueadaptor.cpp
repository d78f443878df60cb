/*
 * Creates the queue here, so the header needs only the EventQueue interface, not EventQueueImp.
 */
#include "utility/eventqueueadaptor.h"

#include "utility/eventqueueimp.h"

namespace veltranova {
namespace utility {

EventQueueAdaptor::EventQueueAdaptor() : m_queue(std::make_unique<EventQueueImp>()) {}

EventQueueAdaptor::~EventQueueAdaptor() = default;

}  // namespace utility
}  // namespace veltranova
