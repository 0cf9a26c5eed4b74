// The wake-up descriptor: an eventfd in non-blocking mode.
#include "platform/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

namespace hx {

WakeEvent::WakeEvent() : fd_(MakeUniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void WakeEvent::Signal() noexcept {
  // Only fails when the counter would overflow, and then it is readable anyway.
  (void)eventfd_write(Fd(), 1);
}

void WakeEvent::Drain() noexcept {
  eventfd_t value = 0;
  (void)eventfd_read(Fd(), &value);  // EAGAIN when nothing was signalled
}

bool WakeEvent::Signaled() const noexcept {
  pollfd p{Fd(), POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace hx
