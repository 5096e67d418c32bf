/*
 * Builds the editor's main window and moves data between it and the four configuration files in
 * the directory that is current at first show. oeffnen reads the three line lists into text boxes,
 * and the TORVEX.INI record into the eight edit fields and the options dialog's check boxes.
 * speichern builds a ConfigRecord from the same widgets, writes it through RecordBuffer_, then
 * saves the lists. Both report failures through dialogs_ with an error box and return false.
 * SetFormOptions must be called before the window is shown, because loading sets the dialog's
 * check boxes.
 */
#include "editor/hauptmenue.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "config/config_file.h"
#include "config/line_list.h"
#include "editor/editor_dialogs.h"
#include "editor/editor_texts.h"
#include "editor/form_options.h"

// The banner picture lives in the editor library's resources; a static
// library's resources must be registered by hand.
static void InitEditorResources() { Q_INIT_RESOURCE(editor); }

namespace torvex {

namespace {

// The files hold single-byte Latin-1 text; the window shows Unicode.
QString FromBytes(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
// Inverse of FromBytes for Latin-1 text, so a loaded value that is saved unchanged gives back the
// same bytes.
std::string ToBytes(const QString& s) { return s.toLatin1().toStdString(); }

// Joins with LF for the text box; saving splits the box's text again, and JoinLines writes CR LF
// endings.
QString LinesToText(const std::vector<std::string>& lines) {
  QStringList list;
  for (const auto& l : lines) list << FromBytes(l);
  return list.join('\n');
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

// A bold label with a green "optional" beside it.
QWidget* OptionalLabel(QLabel* label, const QString& name, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  auto* optional = new QLabel("optional", box);
  optional->setObjectName(name);
  QPalette pal = optional->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
  optional->setPalette(pal);
  row->addWidget(optional);
  row->addStretch();
  return box;
}

// Shows VALUE whole even when it is longer than what the field lets one type
// (a 255-character path in a field that takes 254), so a save keeps it.
void SetField(QLineEdit* edit, int typingLimit, const std::string& value) {
  // Example: a 255-character AnswerFile with typingLimit 254 sets maxLength to 255, so setText
  // keeps all of it. A 10-character value leaves the limit at 254.
  edit->setMaxLength(std::max<int>(typingLimit, int(value.size())));
  edit->setText(FromBytes(value));
}

// 254 for the two paths (one below the record's 255 capacity), 80 for the text fields and 20 for
// the port; SetField raises them for longer loaded values.
constexpr int kPathLimit = 254;
constexpr int kTextLimit = 80;
constexpr int kPortLimit = 20;

}  // namespace

// Emits clicked only when the left button is released inside the label, so pressing and then
// dragging off the picture cancels the click.
void TImage::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

// dialogs_ starts at the real dialogs; SetDialogs can swap them before any action runs.
THauptmenue::THauptmenue(QWidget* parent)
    : QWidget(parent), dialogs_(&TEditorDialogs::Standard()) {
  // Must run before the pixmap below loads ":/editor/banner.png".
  InitEditorResources();
  setObjectName("Hauptmenue");
  setWindowTitle(kMainCaption);

  // Banner: white, lowered border, our picture at the left, Image2 at the right end.
  auto* banner = new QFrame(this);
  banner->setObjectName("Panel1");
  banner->setFrameShape(QFrame::Panel);
  banner->setFrameShadow(QFrame::Sunken);
  banner->setAutoFillBackground(true);
  QPalette white = banner->palette();
  white.setColor(QPalette::Window, Qt::white);
  banner->setPalette(white);
  Image1 = new QLabel(banner);
  Image1->setObjectName("Image1");
  Image1->setPixmap(QPixmap(":/editor/banner.png"));
  // Image2 gets no pixmap here; it is a fixed 24x24 click area at the bottom right of the banner.
  Image2 = new TImage(banner);
  Image2->setObjectName("Image2");
  Image2->setFixedSize(24, 24);
  Image2->setCursor(Qt::PointingHandCursor);
  connect(Image2, &TImage::clicked, this, &THauptmenue::Image2Click);
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(4, 4, 4, 4);
  bannerRow->addWidget(Image1);
  bannerRow->addStretch();
  bannerRow->addWidget(Image2, 0, Qt::AlignBottom);

  // These are only the initial typing limits; SetField in oeffnen raises them when a loaded value
  // is longer.
  auto makeEdit = [this](const char* name, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
  };
  // E1 to E8 hold AnswerFile, FromAddress, ToAddress, CcAddress, AttachmentFile, Subject, MailHost
  // and MailPort in that order, as oeffnen and speichern map them.
  E1 = makeEdit("E1", kPathLimit);
  E2 = makeEdit("E2", kTextLimit);
  E3 = makeEdit("E3", kTextLimit);
  E4 = makeEdit("E4", kTextLimit);
  E5 = makeEdit("E5", kPathLimit);
  E6 = makeEdit("E6", kTextLimit);
  E7 = makeEdit("E7", kTextLimit);
  E8 = makeEdit("E8", kPortLimit);

  ButtonHTMLFile = new QPushButton("Browse", this);
  ButtonHTMLFile->setObjectName("ButtonHTMLFile");
  Button1 = new QPushButton("Browse", this);
  Button1->setObjectName("Button1");
  connect(ButtonHTMLFile, &QPushButton::clicked, this, &THauptmenue::ButtonHTMLFileClick);
  connect(Button1, &QPushButton::clicked, this, &THauptmenue::Button1Click);

  auto label = [this](const char* name, const char* text) {
    QLabel* l = BoldLabel(text, this);
    l->setObjectName(name);
    return l;
  };
  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(2);
  fields->addWidget(label("LabelE1", "HTML-file TORVEX should return to the client"), 0, 0, 1, 2);
  auto* e1Row = new QHBoxLayout;
  e1Row->addWidget(E1);
  e1Row->addWidget(ButtonHTMLFile);
  fields->addLayout(e1Row, 1, 0, 1, 2);
  fields->addWidget(label("LabelE2", "MAIL FROM (EMail-Adress)"), 2, 0);
  fields->addWidget(label("LabelE3", "MAIL TO (destination EMail-Adress)"), 2, 1);
  fields->addWidget(E2, 3, 0);
  fields->addWidget(E3, 3, 1);
  fields->addWidget(OptionalLabel(label("LabelE4", "MAIL CC (send copies to)"), "OptionalE4", this), 4, 0);
  fields->addWidget(OptionalLabel(label("LabelE5", "MAIL ATTACHMENT "), "OptionalE5", this), 4, 1);
  fields->addWidget(E4, 5, 0);
  auto* e5Row = new QHBoxLayout;
  e5Row->addWidget(E5);
  e5Row->addWidget(Button1);
  fields->addLayout(e5Row, 5, 1);
  fields->addWidget(label("LabelE6", "MAIL Subject"), 6, 0, 1, 2);
  fields->addWidget(E6, 7, 0, 1, 2);
  fields->addWidget(label("LabelE7", "Remote Host (Mail-Server)"), 8, 0);
  fields->addWidget(label("LabelE8", "Remote Port (25)"), 8, 1);
  fields->addWidget(E7, 9, 0);
  fields->addWidget(E8, 9, 1);
  // Equal stretch keeps both columns the same width as the window grows.
  fields->setColumnStretch(0, 1);
  fields->setColumnStretch(1, 1);

  auto makeBox = [this](const char* name) {
    auto* box = new QPlainTextEdit(this);
    box->setObjectName(name);
    // Tab moves focus instead of inserting a tab character, so the tab chain below passes through
    // the boxes; no wrapping keeps one entry per visible line.
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
  };
  Allowed = makeBox("Allowed");
  top = makeBox("top");
  bottom = makeBox("bottom");
  auto* lists = new QGridLayout;
  lists->setHorizontalSpacing(6);
  lists->setVerticalSpacing(2);
  lists->addWidget(
      label("LabelAllowed", "Allowed MAIL TO adresses (if you control Torvex via hidden input-fields)"),
      0, 0, 1, 2);
  lists->addWidget(Allowed, 1, 0, 1, 2);
  lists->addWidget(label("LabelTop", "Top"), 2, 0);
  lists->addWidget(label("LabelBottom", "Bottom"), 2, 1);
  lists->addWidget(top, 3, 0);
  lists->addWidget(bottom, 3, 1);

  Button_Options = new QPushButton("&Options", this);
  Button_Options->setObjectName("Button_Options");
  ButtonReopen = new QPushButton("Re&open", this);
  ButtonReopen->setObjectName("ButtonReopen");
  ButtonSave = new QPushButton("&Save", this);
  ButtonSave->setObjectName("ButtonSave");
  Button_Exit = new QPushButton("&Exit", this);
  Button_Exit->setObjectName("Button_Exit");
  connect(Button_Options, &QPushButton::clicked, this, &THauptmenue::Button_OptionsClick);
  connect(ButtonReopen, &QPushButton::clicked, this, &THauptmenue::ButtonReopenClick);
  connect(ButtonSave, &QPushButton::clicked, this, &THauptmenue::ButtonSaveClick);
  connect(Button_Exit, &QPushButton::clicked, this, &THauptmenue::Button_ExitClick);
  auto* buttonBar = new QHBoxLayout;
  for (QPushButton* b : {Button_Options, ButtonReopen, ButtonSave, Button_Exit}) buttonBar->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(banner);
  layout->addSpacing(4);
  layout->addLayout(fields);
  layout->addSpacing(6);
  // Stretch factor 1 gives any extra window height to the list boxes only.
  layout->addLayout(lists, 1);
  layout->addSpacing(4);
  layout->addLayout(buttonBar);

  // Runs through the fields from top to bottom, then the lists and the buttons; Button_Options
  // comes last even though it is first in the bar.
  QWidget* order[] = {E1, ButtonHTMLFile, E2, E3, E4, E5, E6, E7, E8, Button1, Allowed, top, bottom,
                      ButtonReopen, ButtonSave, Button_Exit, Button_Options};
  // Links each widget to the next one: 17 widgets give 16 setTabOrder calls.
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // The HTML dialog lists *.htm first, so that filter is selected when it opens.
  HtmlAus = {"HtmlAus", kHtmlAusTitle, {"Html-file (*.htm)", "all files (*.*)"}};
  AtAus = {"AtAus", kAtAusTitle, {"all files (*.*)"}};

  resize(476, 570);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Loads only on the first show, so hiding and showing the window again keeps unsaved edits instead
// of rereading the files.
void THauptmenue::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void THauptmenue::FormShow() {
  // Captured once, so a later change of the current directory does not move loads or saves.
  EditorDir_ = QDir::currentPath().toStdString();
  // Both "C:/data" and "C:/data/" become "C:/data/"; an empty path becomes "/".
  if (EditorDir_.empty() || EditorDir_.back() != '/') EditorDir_ += '/';
  oeffnen();
}

void THauptmenue::ButtonReopenClick() { oeffnen(); }
void THauptmenue::ButtonSaveClick() { speichern(); }
void THauptmenue::Button_ExitClick() { close(); }
// Needs FormOptions_ set. The dialog keeps its check box states between showings, and only Save
// writes them to the file.
void THauptmenue::Button_OptionsClick() { dialogs_->ShowModal(FormOptions_); }

void THauptmenue::ButtonHTMLFileClick() {
  QString file = dialogs_->OpenFile(this, HtmlAus.Title, HtmlAus.Filter);
  // An empty result means the dialog was cancelled and leaves E1 as it was.
  if (!file.isEmpty()) E1->setText(file);
}

void THauptmenue::Button1Click() {
  QString file = dialogs_->OpenFile(this, AtAus.Title, AtAus.Filter);
  if (!file.isEmpty()) E5->setText(file);
}

// Shows the counter as of the last load or reopen.
void THauptmenue::Image2Click() { dialogs_->ShowMessage(this, QString::number(LoadedCounter_)); }

// Clears the boxes first so that a missing list file shows as empty instead of keeping old text.
bool THauptmenue::oeffnen() {
  try {
    Allowed->clear();
    top->clear();
    bottom->clear();
    std::vector<std::string> lines;
    // lines is reused across the three loads. A false return leaves the previous file's lines in
    // it, but setPlainText is then skipped, so they never reach the wrong box.
    if (LoadLineList(EditorDir_ + kAllowedFileName, lines)) Allowed->setPlainText(LinesToText(lines));
    if (LoadLineList(EditorDir_ + kTopFileName, lines)) top->setPlainText(LinesToText(lines));
    if (LoadLineList(EditorDir_ + kBottomFileName, lines)) bottom->setPlainText(LinesToText(lines));

    const std::string ini = EditorDir_ + kIniFileName;
    // A missing TORVEX.INI is first created with defaults, so the read below finds a file.
    if (!platform::FileExists(ini)) CreateDefaultConfigFile(ini);
    // RecordBuffer_ is the same buffer speichern later passes to the save.
    ReadConfigFile(ini, RecordBuffer_, [this](const ConfigRecord& r) {
      LoadedCounter_ = r.Counter;
      SetField(E1, kPathLimit, r.AnswerFile);
      SetField(E2, kTextLimit, r.FromAddress);
      SetField(E3, kTextLimit, r.ToAddress);
      SetField(E4, kTextLimit, r.CcAddress);
      SetField(E5, kPathLimit, r.AttachmentFile);
      SetField(E6, kTextLimit, r.Subject);
      SetField(E7, kTextLimit, r.MailHost);
      SetField(E8, kPortLimit, r.MailPort);
      // The check boxes are set here, so they show the file's values even if the options dialog is
      // never opened.
      FormOptions_->datetime->setChecked(DateLineOption(r.Options));
      FormOptions_->number->setChecked(NumberMailOption(r.Options));
    });
    return true;
  } catch (const std::exception& e) {
    // Any exception ends the load with an error box; fields filled before the failure keep their
    // new values.
    dialogs_->ShowError(this, QString::fromLocal8Bit(e.what()));
    return false;
  }
}

// Builds every value from the widgets; the option boxes hold the loaded values unless the user
// changed them.
bool THauptmenue::speichern() {
  try {
    ConfigRecord values;
    values.Counter = LoadedCounter_;
    values.AnswerFile = ToBytes(E1->text());
    values.FromAddress = ToBytes(E2->text());
    values.ToAddress = ToBytes(E3->text());
    values.CcAddress = ToBytes(E4->text());
    values.AttachmentFile = ToBytes(E5->text());
    values.Subject = ToBytes(E6->text());
    values.MailHost = ToBytes(E7->text());
    values.MailPort = ToBytes(E8->text());
    values.Options = MakeOptions(FormOptions_->datetime->isChecked(), FormOptions_->number->isChecked());
    // Every save writes Reserved empty and FormatMark as "v1", whatever the file held before.
    values.Reserved.clear();
    values.FormatMark = "v1";
    // Under the lock the mailer takes; the counter the file holds is kept.
    SaveConfigKeepingCounter(EditorDir_ + kIniFileName, RecordBuffer_, values);

    // The lists are written after the INI and in order; if one write throws, the files before it
    // are already replaced and the ones after are not written.
    SaveLineList(EditorDir_ + kAllowedFileName, SplitLines(ToBytes(Allowed->toPlainText())));
    SaveLineList(EditorDir_ + kTopFileName, SplitLines(ToBytes(top->toPlainText())));
    SaveLineList(EditorDir_ + kBottomFileName, SplitLines(ToBytes(bottom->toPlainText())));
  } catch (const std::exception& e) {
    dialogs_->ShowError(this, QString::fromLocal8Bit(e.what()));
    return false;
  }
  // Reached only when all four writes succeeded.
  dialogs_->ShowMessage(this, kSavedMessage);
  return true;
}

}  // namespace torvex
