// Answers the editor's message boxes, file dialogs and modal showings in tests.
#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

#include "editor/editor_dialogs.h"

namespace torvex {

// Records every message, error, file-dialog call and modal showing instead of displaying anything,
// so tests can check what the editor asked for.
class FakeDialogs : public TEditorDialogs {
 public:
  struct OpenCall {
    QString title;
    QStringList filters;
  };

  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
  // Records the call before onOpen runs, then hands out the queued answers in order; once they run
  // out it answers with an empty string.
  QString OpenFile(QWidget*, const QString& title, const QStringList& filters) override {
    openCalls.push_back({title, filters});
    if (onOpen) onOpen();
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
  }
  // Does not block: the dialog's name is recorded and whileModal, if set, acts in the user's
  // place.
  void ShowModal(QDialog* dialog) override {
    modal << dialog->objectName();
    if (whileModal) whileModal(dialog);
  }

  QStringList messages, errors, modal;
  QStringList openAnswers;  // empty answer: cancelled
  std::vector<OpenCall> openCalls;
  std::function<void()> onOpen;
  std::function<void(QDialog*)> whileModal;
};

}  // namespace torvex
