// The station's icon (window and tray), drawn in code at the sizes desktops ask for.
#pragma once

#include <QIcon>

namespace hx {

QIcon StationIcon();

}  // namespace hx
