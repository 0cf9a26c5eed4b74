// The Audio tab's meter during a live page: it reads the page's level from the page's start until the
// sender has gone, and offers that level to the recording options dialog meanwhile.
#include "ui/level_meter.h"
#include "ui/main_window.h"

namespace hx {

void TfrmMainWin::FollowLiveLevel(const std::shared_ptr<TLiveIntercomThread>& sender,
                                  std::shared_ptr<TInputLevel> level) {
  // Held weakly: the meter must not keep an ended sender, and reads nothing once it has gone.
  auto source = [page = std::weak_ptr<TLiveIntercomThread>(sender), level = std::move(level)] {
    return page.expired() ? nullptr : level;
  };
  SetLivePageLevel(source);
  LevelPanel->Source = source;
  LevelPanel->Start(/*watch_silence=*/true);
}

}  // namespace hx
