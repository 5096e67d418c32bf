// The options dialog: the two option letters of TORVEX.INI as check boxes.
#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;

namespace torvex {

class TFormOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormOptions(QWidget* parent = nullptr);

  QCheckBox* datetime;   // first letter: a date line at the end of each mail
  QCheckBox* number;     // second letter: a number in each subject
  QPushButton* Button1;  // "&OK"

 public slots:
  void Button1Click();
};

}  // namespace torvex
