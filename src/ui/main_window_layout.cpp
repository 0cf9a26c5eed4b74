// The main window's controls: the notification bar, the three tabs with their captions
// and tab order, and the status bar.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <initializer_list>

#include "ui/dialog_support.h"
#include "ui/level_meter.h"
#include "ui/main_window.h"
#include "ui/notification_bar.h"

namespace hx {
namespace {

// A row of an edit with a note beside it ("(Default: 17345)").
QHBoxLayout* EditWithNote(QLineEdit* edit, const QString& note, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(new QLabel(note, parent));
  return row;
}

// The caption above or beside `control`, which names it for screen readers.
QLabel* LabelOf(QWidget* control, const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  NameByLabel(label, control);
  return label;
}

void SetTabChain(std::initializer_list<QWidget*> chain) {
  QWidget* previous = nullptr;
  for (QWidget* widget : chain) {
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

}  // namespace

void TfrmMainWin::BuildControls() {
  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // The bar's items are the server's notifications; it is shown only while they are enabled.
  InspectorBar1 = new TNotificationBar(central);
  InspectorBar1->setFixedWidth(kNotificationBarWidth);
  InspectorBar1->hide();
  row->addWidget(InspectorBar1);
  connect(InspectorBar1, &TNotificationBar::ItemClick, this, &TfrmMainWin::InspectorBar1ItemClick);

  PageControl2 = new QTabWidget(central);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  TabSheet3 = BuildConfigurationTab();
  TabSheet4 = BuildZonesTab();
  TabSheet5 = BuildAudioTab();
  PageControl2->addTab(TabSheet3, QStringLiteral("Configuration"));
  PageControl2->addTab(TabSheet4, QStringLiteral("Selected Zones"));
  PageControl2->addTab(TabSheet5, QStringLiteral("Audio"));
  row->addWidget(PageControl2, 1);
  setCentralWidget(central);

  // Tab order within each tab, set once every control sits in this window.
  SetTabChain({teHalvorixIP, teHalvorixPort, teHalvorixUDPPort, btnApplyZoneSettings});
  SetTabChain({Button2, clZones});
  SetTabChain({Button4, Button5, rbZoneRealTime, rbZoneFile, teZoneFile, Button3});

  // One panel: the connection status, which the session's changes fill in.
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  ConnectionStatus = new QLabel(StatusBar1);
  ConnectionStatus->setObjectName(QStringLiteral("ConnectionStatus"));
  // A long status (host name, reason) is cut rather than asking for a wider window; its tip and
  // assistive tools give it whole.
  ConnectionStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ConnectionStatus->setMinimumWidth(50);
  ConnectionStatus->setAccessibleDescription(QStringLiteral("Connection to the paging server"));
  StatusBar1->addWidget(ConnectionStatus, 1);
  setStatusBar(StatusBar1);
}

QWidget* TfrmMainWin::BuildConfigurationTab() {
  auto* tab = new QWidget;
  auto* column = new QVBoxLayout(tab);
  teHalvorixIP = new QLineEdit(tab);
  teHalvorixPort = new QLineEdit(tab);
  teHalvorixUDPPort = new QLineEdit(tab);
  btnApplyZoneSettings = new QPushButton(QStringLiteral("Apply Settings"), tab);

  column->addWidget(LabelOf(teHalvorixIP, QStringLiteral("Halvorix IP Address/Computer Name:"), tab));
  column->addWidget(teHalvorixIP);
  column->addWidget(LabelOf(teHalvorixPort, QStringLiteral("Halvorix Paging Station Port:"), tab));
  column->addLayout(EditWithNote(teHalvorixPort, QStringLiteral("(Default: 17345)"), tab));
  column->addWidget(LabelOf(teHalvorixUDPPort, QStringLiteral("Halvorix Paging UDP Port:"), tab));
  column->addLayout(EditWithNote(teHalvorixUDPPort, QStringLiteral("(Default: 17346)"), tab));
  column->addWidget(btnApplyZoneSettings, 0, Qt::AlignLeft);
  column->addStretch(1);

  connect(btnApplyZoneSettings, &QPushButton::clicked, this, &TfrmMainWin::btnApplyZoneSettingsClick);
  return tab;
}

QWidget* TfrmMainWin::BuildZonesTab() {
  auto* tab = new QWidget;
  auto* column = new QVBoxLayout(tab);
  Button2 = new QPushButton(QStringLiteral("Refresh List"), tab);
  clZones = new QListWidget(tab);
  clZones->setObjectName(QStringLiteral("clZones"));

  auto* top = new QHBoxLayout;
  top->addWidget(LabelOf(clZones, QStringLiteral("Select Zones To Send Page To:"), tab), 1);
  top->addWidget(Button2);
  column->addLayout(top);
  column->addWidget(clZones, 1);

  connect(Button2, &QPushButton::clicked, this, &TfrmMainWin::Button2Click);
  // Ticks the program sets are made with the list's signals blocked, so this sees only the operator.
  connect(clZones, &QListWidget::itemChanged, this, [this] { clZonesClickCheck(); });
  return tab;
}

QWidget* TfrmMainWin::BuildAudioTab() {
  auto* tab = new QWidget;
  auto* column = new QVBoxLayout(tab);
  Button4 = new QPushButton(QStringLiteral("Broadcast Audio"), tab);
  Button5 = new QPushButton(QStringLiteral("Stop Audio"), tab);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button4);
  buttons->addWidget(Button5);
  buttons->addStretch(1);
  column->addLayout(buttons);
  LevelPanel = new TLevelPanel(tab);
  column->addWidget(LevelPanel);

  auto* method = new QGroupBox(QStringLiteral("Audio Method"), tab);
  auto* inner = new QVBoxLayout(method);
  rbZoneRealTime = new QRadioButton(QStringLiteral("Real-Time Broadcast"), method);
  rbZoneFile = new QRadioButton(QStringLiteral("Send Audio File"), method);
  rbZoneRealTime->setChecked(true);
  teZoneFile = new QLineEdit(method);
  teZoneFile->setEnabled(false);
  Button3 = new QPushButton(QStringLiteral("Browse..."), method);
  Button3->setEnabled(false);
  inner->addWidget(rbZoneRealTime);
  inner->addWidget(rbZoneFile);
  auto* file = new QHBoxLayout;
  // Named by its label for screen readers, which would otherwise announce the group's title.
  file->addWidget(LabelOf(teZoneFile, QStringLiteral("File:"), method));
  file->addWidget(teZoneFile, 1);
  file->addWidget(Button3);
  inner->addLayout(file);
  column->addWidget(method);
  column->addStretch(1);

  connect(Button4, &QPushButton::clicked, this, &TfrmMainWin::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TfrmMainWin::Button5Click);
  connect(Button3, &QPushButton::clicked, this, &TfrmMainWin::Button3Click);
  // On the checked state, not on clicks: accessibility tools toggle a radio button without clicking it,
  // and code that checks one must set the file controls too.
  connect(rbZoneFile, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) rbZoneFileClick();
  });
  connect(rbZoneRealTime, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) rbZoneRealTimeClick();
  });
  return tab;
}

void TfrmMainWin::rbZoneFileClick() {
  teZoneFile->setEnabled(true);
  Button3->setEnabled(true);
}

void TfrmMainWin::rbZoneRealTimeClick() {
  teZoneFile->setEnabled(false);
  Button3->setEnabled(false);
}

}  // namespace hx
