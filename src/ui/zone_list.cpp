// The "Selected Zones" tab: the server's zones as a check list, re-ticked from the saved selection,
// and every tick the operator makes saved at once.
#include <QListWidget>
#include <QSignalBlocker>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "log/program_log.h"
#include "platform/system_helpers.h"
#include "session/settings.h"
#include "session/zone_list_reply.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/server_reask.h"
#include "ui/zone_selection.h"

namespace hx {

namespace {

// A reply this long leaves a large parsed document behind; its pages are handed back to the system
// once the list is read, rather than held until the program ends.
constexpr std::size_t kTrimAfterReplyBytes = 1024 * 1024;

}  // namespace

void TfrmMainWin::GetZoneList(TNoReplyNotice notice) { ShowZoneList(FetchZoneListReply(), notice); }

void TfrmMainWin::ShowZoneList(std::string reply, TNoReplyNotice notice) {
  if (reply.empty()) {
    WriteLog("Unable to list zones: No response");
    WarnNoResponse(this, QStringLiteral("Warning: Unable to list zones: No Response"), notice);
    return;
  }
  std::size_t dropped = 0;
  zonelist = ReadZoneListReply(reply, std::move(zonelist), &dropped);
  if (dropped > 0) {
    WriteLog("Zone list too long: " + std::to_string(dropped) + " zones dropped after the first " +
             std::to_string(kMaxZones));
  }
  const bool trim = reply.size() >= kTrimAfterReplyBytes;
  std::string().swap(reply);
  if (trim) TrimWorkingSet();
  DisplayZoneList();
}

void TfrmMainWin::DisplayZoneList() {
  {
    const QSignalBlocker quiet(clZones);
    clZones->clear();
    for (const TZoneRecord& zone : zonelist) {
      auto item = std::make_unique<QListWidgetItem>(QString::fromStdString(zone.zonename));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      clZones->addItem(item.release());  // the list owns its items
    }
  }
  CheckZones();
}

void TfrmMainWin::CheckZones() {
  const std::string selection = SelectedZoneNames.Get();
  if (selection.empty()) return;
  std::vector<std::string> listed;
  listed.reserve(static_cast<std::size_t>(clZones->count()));
  for (int i = 0; i < clZones->count(); ++i) listed.push_back(clZones->item(i)->text().toStdString());
  const TSelectionFormat format = SelectedZoneNamesEscaped ? TSelectionFormat::Escaped : TSelectionFormat::Older;
  for (const std::string& name : SelectedZoneNamesIn(selection, format, listed)) CheckZoneList(name);
}

void TfrmMainWin::CheckZoneList(const std::string& zlstr) {
  const QString name = QString::fromStdString(zlstr);
  // Ticks set here restore the saved selection; they are not the operator's change.
  const QSignalBlocker quiet(clZones);
  for (int i = 0; i < clZones->count(); ++i) {
    QListWidgetItem* item = clZones->item(i);
    if (item->text() == name) item->setCheckState(Qt::Checked);
  }
}

void TfrmMainWin::clZonesClickCheck() {
  std::vector<std::string> ticked;
  for (int i = 0; i < clZones->count(); ++i) {
    const QListWidgetItem* item = clZones->item(i);
    if (item->checkState() == Qt::Checked) ticked.push_back(item->text().toStdString());
  }
  SelectedZoneNames = JoinSelectedZoneNames(ticked);
  SelectedZoneNamesEscaped = true;
  SaveSettingsReported();
}

void TfrmMainWin::Button2Click() { GetZoneList(); }

}  // namespace hx
