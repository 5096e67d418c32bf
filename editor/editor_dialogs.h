// The editor's message boxes, file-open dialogs and modal showings go through
// this seam, so tests can answer them without real modal windows.
#pragma once
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace torvex {

class TEditorDialogs {
 public:
  virtual ~TEditorDialogs() = default;
  // An information box with the application title as caption.
  virtual void ShowMessage(QWidget* parent, const QString& text);
  // An error box: the action stopped with TEXT.
  virtual void ShowError(QWidget* parent, const QString& text);
  // A file-open dialog; the chosen file's full path, or empty when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& title, const QStringList& nameFilters);
  // Shows DIALOG modally until it is closed.
  virtual void ShowModal(QDialog* dialog);

  // The real dialogs, used unless a test installs its own.
  static TEditorDialogs& Standard();
};

}  // namespace torvex
