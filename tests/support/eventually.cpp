// A bounded wait for a condition that another thread (or the event loop) makes true.
#include "support/eventually.h"

#include <thread>

#ifdef HX_TEST_WITH_QT
#include <QCoreApplication>
#include <QEventLoop>
#endif

namespace hxtest {

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
#ifdef HX_TEST_WITH_QT
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace hxtest
