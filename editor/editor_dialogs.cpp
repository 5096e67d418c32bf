/*
 * Gives the editor's dialog seam its real Qt behaviour: boxes captioned with the application
 * title, an open dialog limited to one existing file, a plain modal exec, and one process-wide
 * instance from Standard.
 */
#include "editor/editor_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "editor/editor_texts.h"

namespace torvex {

void TEditorDialogs::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, kApplicationTitle, text);
}

void TEditorDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, kApplicationTitle, text);
}

QString TEditorDialogs::OpenFile(QWidget* parent, const QString& title,
                                 const QStringList& nameFilters) {
  QFileDialog dialog(parent, title);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(nameFilters);
  // Cancelling, or accepting with no selection, yields an empty string, which callers treat as no
  // choice.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TEditorDialogs::ShowModal(QDialog* dialog) { dialog->exec(); }

void InitEditorApplication() { QCoreApplication::setApplicationName(kApplicationTitle); }

TEditorDialogs& TEditorDialogs::Standard() {
  static TEditorDialogs dialogs;
  return dialogs;
}

}  // namespace torvex
