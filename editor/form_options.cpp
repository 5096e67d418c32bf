/*
 * Builds the options dialog: two check boxes in a white sunken panel above a centred OK button,
 * with a fixed size centred on the primary screen. The boxes are public, and the main window both
 * sets and reads them. OK only accepts the dialog, so nothing is stored here; the states simply
 * persist in the widgets.
 */
#include "editor/form_options.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "editor/editor_texts.h"

namespace torvex {

TFormOptions::TFormOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("FormOptions");
  setWindowTitle(kOptionsCaption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel->setPalette(pal);

  datetime = new QCheckBox("show date and time in email", panel);
  datetime->setObjectName("datetime");
  number = new QCheckBox("give each email a number", panel);
  number->setObjectName("number");
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(16, 14, 24, 14);
  panelLayout->setSpacing(10);
  panelLayout->addWidget(datetime);
  panelLayout->addWidget(number);

  Button1 = new QPushButton("&OK", this);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TFormOptions::Button1Click);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addLayout(buttons);

  // A fixed dialog border, centred on the screen.
  setFixedSize(sizeHint().expandedTo(QSize(280, 0)));
  // Centring must follow setFixedSize because it needs the final size; with no primary screen the
  // dialog stays where Qt places it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Only closes the dialog with Accepted; the check box states stay in the dialog for the main
// window to read when it saves.
void TFormOptions::Button1Click() { accept(); }

}  // namespace torvex
