// Loopback sockets for fault tests: a port that nothing listens on, and a listener whose full accept
// queue leaves every further handshake hanging.
#pragma once

#include <cstdint>

namespace hxtest {

// A port of 127.0.0.1 that was free a moment ago (bound, noted and closed again).
uint16_t UnusedLoopbackPort();

// Listens with a backlog of 0 and fills it with one connection of its own, so a connect to port()
// neither completes nor fails until this object goes away.
class HangingListener {
 public:
  HangingListener();
  ~HangingListener();
  HangingListener(const HangingListener&) = delete;
  HangingListener& operator=(const HangingListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  uint16_t port_ = 0;
};

}  // namespace hxtest
