// The editor's main window: the TORVEX.INI record in eight edit fields, the
// three line lists in text boxes, and the button bar.
#pragma once
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string>

#include "config/config_record.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace torvex {

class TEditorDialogs;
class TFormOptions;

// A picture area that reports clicks.
class TImage : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A file-open dialog's settings; running it goes through TEditorDialogs.
struct TOpenDialog {
  QString Name;
  QString Title;
  QStringList Filter;  // Qt name filters, "description (pattern)"
};

class THauptmenue : public QWidget {
  Q_OBJECT
 public:
  explicit THauptmenue(QWidget* parent = nullptr);

  // The options dialog whose check boxes hold the option letters; set before
  // the window is shown.
  void SetFormOptions(TFormOptions* formOptions) { FormOptions_ = formOptions; }
  void SetDialogs(TEditorDialogs* dialogs) { dialogs_ = dialogs; }

  // Files are read and written here: the current directory when the window
  // was first shown, with a final "/".
  const std::string& EditorDir() const { return EditorDir_; }
  int32_t LoadedCounter() const { return LoadedCounter_; }

  QLabel* Image1;  // the banner picture
  TImage* Image2;  // click: shows the loaded counter
  QLineEdit *E1, *E2, *E3, *E4, *E5, *E6, *E7, *E8;
  QPushButton* ButtonHTMLFile;
  QPushButton* Button1;
  QPlainTextEdit* Allowed;
  QPlainTextEdit* top;
  QPlainTextEdit* bottom;
  QPushButton* Button_Options;
  QPushButton* ButtonReopen;
  QPushButton* ButtonSave;
  QPushButton* Button_Exit;
  TOpenDialog HtmlAus;
  TOpenDialog AtAus;

 public slots:
  void FormShow();
  void ButtonReopenClick();
  void ButtonSaveClick();
  void Button_ExitClick();
  void Button_OptionsClick();
  void ButtonHTMLFileClick();
  void Button1Click();
  void Image2Click();

  // Loads the four files into the window (creating TORVEX.INI when missing).
  bool oeffnen();
  // Writes the four files from the window. False when one could not be written.
  bool speichern();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TFormOptions* FormOptions_ = nullptr;
  TEditorDialogs* dialogs_;
  std::string EditorDir_;
  int32_t LoadedCounter_ = 0;
  ConfigRecordBuffer RecordBuffer_;  // shared by loading and saving
  bool shown_ = false;
};

}  // namespace torvex
