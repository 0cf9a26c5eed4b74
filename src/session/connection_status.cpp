// The published connection status, its sentence, and the watch that keeps it and logs its changes.
#include "session/connection_status.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "session/session_log.h"

namespace hx {
namespace {

struct StatusStore {
  std::mutex mutex;  // the status
  std::optional<TConnectionStatus> status;
  // Its own lock, held while the listeners run: removing one waits for its call to end, and a reader
  // of the status never waits for a listener.
  std::mutex listeners_mutex;
  std::vector<std::pair<int, TConnectionStatusListener>> listeners;
  int next_id = 1;
};

StatusStore& Store() {
  static StatusStore store;
  return store;
}

const char* const kRefusedReason = "Station refused by server";

}  // namespace

std::string ServerEndpointText(const std::string& host, int32_t port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ConnectionStatusText(const TConnectionStatus& status) {
  const std::string endpoint = ServerEndpointText(status.host, status.port);
  switch (status.state) {
    case TConnectionState::Connecting:
      return "Connecting to " + endpoint + "...";
    case TConnectionState::Connected:
      return "Connected to " + endpoint;
    case TConnectionState::NotConnected:
      break;
  }
  return "Not connected to " + endpoint + ": " + status.reason + (status.retrying ? ". Retrying." : ".");
}

std::optional<TConnectionStatus> CurrentConnectionStatus() {
  StatusStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.status;
}

void PublishConnectionStatus(const TConnectionStatus& status) {
  StatusStore& store = Store();
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (store.status == status) return;
    store.status = status;
  }
  std::lock_guard<std::mutex> lock(store.listeners_mutex);
  for (const auto& [id, listener] : store.listeners) listener(status);
}

int AddConnectionStatusListener(TConnectionStatusListener listener) {
  StatusStore& store = Store();
  std::lock_guard<std::mutex> lock(store.listeners_mutex);
  const int id = store.next_id++;
  store.listeners.emplace_back(id, std::move(listener));
  return id;
}

void RemoveConnectionStatusListener(int id) {
  StatusStore& store = Store();
  std::lock_guard<std::mutex> lock(store.listeners_mutex);
  std::erase_if(store.listeners, [id](const auto& entry) { return entry.first == id; });
}

void TConnectionWatch::Target(const std::string& host, int32_t port) noexcept {
  try {
    targeted_ = true;
    open_ = accepted_ = refused_ = false;
    said_.clear();
    status_ = TConnectionStatus{TConnectionState::Connecting, host, port, {}, true};
    Publish();
  } catch (...) {
    // Out of memory: the status bar says what it said; the session goes on.
  }
}

void TConnectionWatch::Opened() noexcept {
  open_ = true;
  accepted_ = refused_ = false;
}

void TConnectionWatch::AttemptFailed(const std::string& reason, TLine line) noexcept { Unable(reason, true, line); }

void TConnectionWatch::Accepted() noexcept {
  // A greeting repeated on the same connection is no new acceptance.
  if (!targeted_ || accepted_) return;
  accepted_ = true;
  refused_ = false;
  said_.clear();
  status_.state = TConnectionState::Connected;
  status_.reason.clear();
  Publish();
  try {
    SessionLog("Connected to server " + ServerEndpointText(status_.host, status_.port));
  } catch (...) {
  }
}

void TConnectionWatch::Refused() noexcept {
  if (!targeted_ || refused_) return;
  // The session keeps a refused connection and tries no other until the server closes it or the
  // operator asks: no "Retrying" while it lasts.
  refused_ = true;
  accepted_ = false;
  Unable(kRefusedReason, false, TLine::Write);
}

void TConnectionWatch::Ended(const std::string& reason) noexcept {
  if (!targeted_ || !open_) return;
  open_ = false;
  if (std::exchange(accepted_, false)) {
    // A new run of failures begins: its first reason is logged even when it was logged before.
    said_.clear();
    try {
      status_.state = TConnectionState::NotConnected;
      status_.reason = reason;
      status_.retrying = true;
      Publish();
      SessionLog("Connection to server " + ServerEndpointText(status_.host, status_.port) + " lost: " + reason);
    } catch (...) {
    }
    return;
  }
  // The close of a refused connection is the refusal's consequence, already told; the session now
  // retries. Any other connection that ends before a greeting is a failed attempt of this run.
  if (std::exchange(refused_, false)) {
    Unable(kRefusedReason, true, TLine::Write);
  } else {
    Unable(reason, true, TLine::Write);
  }
}

void TConnectionWatch::Unable(const std::string& reason, bool retrying, TLine line) noexcept {
  if (!targeted_) return;
  try {
    status_.state = TConnectionState::NotConnected;
    status_.reason = reason;
    status_.retrying = retrying;
    Publish();
    if (std::find(said_.begin(), said_.end(), reason) != said_.end() || said_.size() >= kMaxReasonsPerRun) return;
    said_.push_back(reason);
    if (line == TLine::Write) {
      SessionLog("Unable to connect to server " + ServerEndpointText(status_.host, status_.port) + ": " + reason);
    }
  } catch (...) {
  }
}

void TConnectionWatch::Publish() noexcept {
  try {
    PublishConnectionStatus(status_);
  } catch (...) {
    // A listener that could not post its news: the next change tries again.
  }
}

}  // namespace hx
