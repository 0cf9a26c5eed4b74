// What assistive tools see of the main window's three tabs, the setup dialog and the recording options
// dialog: every control that takes text or a choice is named, and each is named by the label beside it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "session/settings.h"
#include "ui/level_meter.h"
#include "ui/setup_dialog.h"
#include "ui/soundcard_dialog.h"
#include "ui/support/window_fixture.h"

namespace hxtest {
namespace {

// What a screen reader can say about one control: its name and the texts of the labels it is labelled by.
struct Spoken {
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  QString value;
  QStringList labels;
  // A combo box takes its current entry as its name on Linux: that says what is chosen, not what for.
  bool NameSaysWhatFor() const {
    return !name.trimmed().isEmpty() && !(role == QAccessible::ComboBox && name == value);
  }
  bool Named() const { return !labels.isEmpty() || NameSaysWhatFor(); }
  bool SaysAs(const QString& caption) const { return labels.contains(caption) || (NameSaysWhatFor() && name == caption); }
};

bool TakesTextOrChoice(QAccessible::Role role) {
  switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
      return true;
    default:
      return false;
  }
}

// Every focusable control that shows and takes text or a choice under `root`, by its widget.
std::map<QObject*, Spoken> Walk(QWidget* root) {
  std::map<QObject*, Spoken> found;
  std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(root)};
  // Bounded: these windows hold a few dozen accessible objects.
  for (int visited = 0; !pending.empty() && visited < 5000; ++visited) {
    QAccessibleInterface* iface = pending.back();
    pending.pop_back();
    if (iface == nullptr || !iface->isValid()) continue;
    const QAccessible::State state = iface->state();
    if (state.invisible) continue;
    if (TakesTextOrChoice(iface->role()) && state.focusable) {
      Spoken spoken;
      spoken.role = iface->role();
      spoken.name = iface->text(QAccessible::Name);
      spoken.value = iface->text(QAccessible::Value);
      for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
        if (label != nullptr) spoken.labels << label->text(QAccessible::Name);
      }
      found[iface->object()] = spoken;
    }
    for (int i = 0; i < iface->childCount(); ++i) pending.push_back(iface->child(i));
  }
  EXPECT_TRUE(pending.empty()) << "the walk did not end";
  return found;
}

class AccessibleNamesTest : public WindowFixture {
 protected:
  void TearDown() override {
    hx::SetRecordingDeviceLister(nullptr);
    WindowFixture::TearDown();
  }

  // Walks `root` shown, adds what it found, and fails for each control that goes unnamed.
  void WalkShown(QWidget* root, const char* where) {
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root->window()));
    for (const auto& [object, spoken] : Walk(root)) {
      EXPECT_TRUE(spoken.Named()) << where << ": " << object->metaObject()->className() << " "
                                  << object->objectName().toStdString() << " (role 0x" << std::hex << spoken.role << std::dec
                                  << ") has no name and no label";
      seen[object] = spoken;
    }
  }

  // Fails unless `control` was walked and is named by `caption`.
  void ExpectNamedBy(QWidget* control, const QString& caption) {
    const auto it = seen.find(control);
    ASSERT_NE(it, seen.end()) << caption.toStdString() << ": its control was not among those walked";
    EXPECT_TRUE(it->second.SaysAs(caption))
        << caption.toStdString() << ": named \"" << it->second.name.toStdString() << "\", labelled by \""
        << it->second.labels.join("\", \"").toStdString() << "\"";
  }

  std::map<QObject*, Spoken> seen;
};

TEST_F(AccessibleNamesTest, EveryControlIsNamedByTheLabelBesideIt) {
  hx::ServerAddress = "10.0.0.1";
  hx::TfrmMainWin& w = MakeWindow();
  w.clZones->addItem(QStringLiteral("Lobby"));  // a list with an entry, as the operator meets it
  for (int tab = 0; tab < w.PageControl2->count(); ++tab) {
    w.PageControl2->setCurrentIndex(tab);
    WalkShown(&w, w.PageControl2->tabText(tab).toStdString().c_str());
  }
  ExpectNamedBy(w.teHalvorixIP, QStringLiteral("Halvorix IP Address/Computer Name:"));
  ExpectNamedBy(w.teHalvorixPort, QStringLiteral("Halvorix Paging Station Port:"));
  ExpectNamedBy(w.teHalvorixUDPPort, QStringLiteral("Halvorix Paging UDP Port:"));
  ExpectNamedBy(w.clZones, QStringLiteral("Select Zones To Send Page To:"));
  ExpectNamedBy(w.teZoneFile, QStringLiteral("File:"));

  hx::TfrmSetup setup;
  WalkShown(&setup, "setup dialog");
  ExpectNamedBy(setup.teHalvorixIP, QStringLiteral("Halvorix Server IP/Host Name: "));
  ExpectNamedBy(setup.teHalvorixPort, QStringLiteral("Halvorix Paging Server Port (default 17345):"));

  hx::SetRecordingDeviceLister([] { return std::vector<std::string>{"Default recording device", "USB Headset"}; });
  hx::TfrmSoundCard sound;
  WalkShown(&sound, "recording options dialog");
  ExpectNamedBy(sound.cbSoundCard, QStringLiteral("Select sound card to use for recording:"));
}

// The level meters under `root` as assistive tools find them: the shown progress bars.
std::vector<QAccessibleInterface*> Meters(QWidget* root) {
  std::vector<QAccessibleInterface*> meters;
  std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(root)};
  for (int visited = 0; !pending.empty() && visited < 5000; ++visited) {
    QAccessibleInterface* iface = pending.back();
    pending.pop_back();
    if (iface == nullptr || !iface->isValid() || iface->state().invisible) continue;
    if (iface->role() == QAccessible::ProgressBar) meters.push_back(iface);
    for (int i = 0; i < iface->childCount(); ++i) pending.push_back(iface->child(i));
  }
  return meters;
}

TEST_F(AccessibleNamesTest, TheInputLevelMetersSayTheirNameAndValue) {
  hx::TfrmMainWin& w = MakeWindow();
  w.PageControl2->setCurrentWidget(w.TabSheet5);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  hx::SetRecordingDeviceLister([] { return std::vector<std::string>{"Default recording device"}; });
  hx::TfrmSoundCard sound;
  sound.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sound));
  for (const auto& [root, meter] : {std::pair<QWidget*, hx::TLevelMeter*>{&w, w.LevelPanel->Meter},
                                    std::pair<QWidget*, hx::TLevelMeter*>{&sound, sound.LevelPanel->Meter}}) {
    SCOPED_TRACE(root->objectName().toStdString());
    const std::vector<QAccessibleInterface*> meters = Meters(root);
    ASSERT_EQ(1u, meters.size()) << "one meter is shown";
    QAccessibleInterface* iface = meters.front();
    EXPECT_EQ(meter, iface->object());
    EXPECT_EQ(QStringLiteral("Input level"), iface->text(QAccessible::Name));
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(nullptr, value) << "the value is read through the value interface";
    EXPECT_EQ(0, value->minimumValue().toInt());
    EXPECT_EQ(100, value->maximumValue().toInt());
    meter->Show(hx::TMeterShow{57, 80, false});
    EXPECT_EQ(57, value->currentValue().toInt());
  }
  sound.reject();
}

}  // namespace
}  // namespace hxtest
