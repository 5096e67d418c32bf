// The configuration editor over real files in a temporary directory, run
// offscreen; dialogs are answered through FakeDialogs.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "config/config_file.h"
#include "editor/editor_texts.h"
#include "editor/form_options.h"
#include "editor/hauptmenue.h"
#include "fake_dialogs.h"
#include "platform/files.h"

using namespace torvex;

namespace {

// The result of ReadWholeFile is ignored, so a file that cannot be read compares as whatever data
// holds, which starts out empty.
std::string ReadBytes(const QString& path) {
  std::string data;
  platform::ReadWholeFile(path.toStdString(), data);
  return data;
}

void WriteBytes(const QString& path, const std::string& data) {
  // QVERIFY returns from this helper only, so a failed write is recorded but the calling test
  // keeps running.
  QVERIFY(platform::WriteFileAtomic(path.toStdString(), data));
}

}  // namespace

// Each slot runs the editor with a fresh temporary directory as the current directory, so
// TORVEX.INI and the list files are read and written there.
class EditorTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString oldCwd_;
  std::unique_ptr<THauptmenue> main_;
  // Created with main_ as its parent in Start.
  TFormOptions* options_ = nullptr;
  FakeDialogs dialogs_;

  QString File(const char* name) const { return dir_->filePath(name); }

  // Creates both windows as the program does and shows the main one, which loads.
  void Start() {
    // dialogs_ lives as long as the test object, so it is reset here to stop answers and records
    // carrying over from the previous slot.
    dialogs_ = FakeDialogs();
    main_ = std::make_unique<THauptmenue>();
    options_ = new TFormOptions(main_.get());
    // Both the options window and the fake dialogs are set before show(), because the load that
    // show() starts needs both.
    main_->SetFormOptions(options_);
    main_->SetDialogs(&dialogs_);
    main_->show();
  }

  template <typename T>
  T* Find(const char* name) {
    T* w = main_->findChild<T*>(name);
    if (!w) w = options_->findChild<T*>(name);
    return w;
  }

  // Reads TORVEX.INI afresh from disk, independent of anything the editor holds in memory.
  ConfigRecord StoredRecord() {
    ConfigRecordBuffer buffer;
    ReadConfigFile(File("TORVEX.INI").toStdString(), buffer);
    return buffer.Get();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(dir_->path());
  }

  void cleanup() {
    // The editor is destroyed before the working directory is restored and the folder is removed.
    main_.reset();
    QDir::setCurrent(oldCwd_);
    dir_.reset();
  }

  void startInEmptyDirectoryCreatesTheDefaults() {
    Start();
    // Starting in an empty directory writes the default record byte for byte.
    QCOMPARE(ReadBytes(File("TORVEX.INI")), SerializeConfigRecord(NewFileDefaults()));
    for (const char* name : {"E1", "E2", "E3", "E4", "E5", "E6", "E7"})
      QVERIFY2(Find<QLineEdit>(name)->text().isEmpty(), name);
    QCOMPARE(main_->E8->text(), QString("25"));
    QVERIFY(options_->datetime->isChecked());
    QVERIFY(options_->number->isChecked());
    // Clicking Image2 shows the loaded counter, here 1 from the defaults.
    QTest::mouseClick(main_->Image2, Qt::LeftButton);
    QCOMPARE(dialogs_.messages, QStringList{"1"});
    QVERIFY(dialogs_.errors.isEmpty());
    QCOMPARE(main_->EditorDir(), dir_->path().toStdString() + "/");
  }

  // "FormOptions/Button1" names the options dialog's Button1, which shares its object name with
  // the main window's Browse button.
  void captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Hauptmenue") << "Hauptmenue" << "KELDRAN - TORVEX Configuration Software 2.0";
    QTest::newRow("FormOptions") << "FormOptions" << "Options";
    QTest::newRow("E1") << "LabelE1" << "HTML-file TORVEX should return to the client";
    QTest::newRow("E2") << "LabelE2" << "MAIL FROM (EMail-Adress)";
    QTest::newRow("E3") << "LabelE3" << "MAIL TO (destination EMail-Adress)";
    QTest::newRow("E4") << "LabelE4" << "MAIL CC (send copies to)";
    QTest::newRow("E5") << "LabelE5" << "MAIL ATTACHMENT ";
    QTest::newRow("E6") << "LabelE6" << "MAIL Subject";
    QTest::newRow("E7") << "LabelE7" << "Remote Host (Mail-Server)";
    QTest::newRow("E8") << "LabelE8" << "Remote Port (25)";
    QTest::newRow("Allowed") << "LabelAllowed"
                             << "Allowed MAIL TO adresses (if you control Torvex via hidden input-fields)";
    QTest::newRow("top") << "LabelTop" << "Top";
    QTest::newRow("bottom") << "LabelBottom" << "Bottom";
    QTest::newRow("optional E4") << "OptionalE4" << "optional";
    QTest::newRow("optional E5") << "OptionalE5" << "optional";
    QTest::newRow("ButtonHTMLFile") << "ButtonHTMLFile" << "Browse";
    QTest::newRow("Button1") << "Button1" << "Browse";
    QTest::newRow("Button_Options") << "Button_Options" << "&Options";
    QTest::newRow("ButtonReopen") << "ButtonReopen" << "Re&open";
    QTest::newRow("ButtonSave") << "ButtonSave" << "&Save";
    QTest::newRow("Button_Exit") << "Button_Exit" << "&Exit";
    QTest::newRow("datetime") << "datetime" << "show date and time in email";
    QTest::newRow("number") << "number" << "give each email a number";
    QTest::newRow("OK") << "FormOptions/Button1" << "&OK";
  }

  void captions() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    Start();
    QWidget* w = nullptr;
    if (name == "Hauptmenue") w = main_.get();
    else if (name == "FormOptions") w = options_;
    else if (name == "FormOptions/Button1") w = options_->Button1;
    else w = main_->findChild<QWidget*>(name);
    // Names not found in the main window are looked up in the options dialog.
    if (!w) w = options_->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // section('/', -1) keeps the part after the last slash, so "FormOptions/Button1" must match an
    // object named "Button1".
    QCOMPARE(w->objectName(), name.section('/', -1));
    if (w->isWindow()) {
      QCOMPARE(w->windowTitle(), text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      QCOMPARE(label->text(), text);
      // Field labels must be bold, and the "optional" hints must be green (0, 128, 0).
      if (name.startsWith("Label")) QVERIFY(label->font().bold());
      if (name.startsWith("Optional")) QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      QCOMPARE(button->text(), text);
    } else {
      QFAIL("unexpected widget");
    }
  }

  void maxLengths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxLength");
    // In order E1 to E8: 254 for the two file paths, 80 for the text fields and 20 for the port.
    const int lengths[] = {254, 80, 80, 80, 254, 80, 80, 20};
    for (int i = 0; i < 8; ++i) {
      QString name = QString("E%1").arg(i + 1);
      QTest::newRow(qPrintable(name)) << name << lengths[i];
    }
  }

  void maxLengths() {
    QFETCH(QString, name);
    QFETCH(int, maxLength);
    Start();
    QLineEdit* e = Find<QLineEdit>(qPrintable(name));
    QCOMPARE(e->maxLength(), maxLength);
    e->clear();
    // Typing 300 characters shows that the limit holds for keyboard input as well as for the
    // property.
    QTest::keyClicks(e, QString(300, 'a'));
    QCOMPARE(e->text().size(), maxLength);
  }

  void longPathsAreStoredWhole() {
    // 254 typed characters are stored whole; a 255-character path in the file
    // survives a load and a save.
    ConfigRecord r = NewFileDefaults();
    // 255 characters, one more than the box accepts from typing.
    r.AttachmentFile = std::string(255, 'q');
    WriteBytes(File("TORVEX.INI"), SerializeConfigRecord(r));
    Start();
    QCOMPARE(main_->E5->text().size(), 255);
    QTest::keyClicks(main_->E1, QString(300, 'p'));
    QTest::mouseClick(main_->ButtonSave, Qt::LeftButton);
    // 300 typed characters are stored as 254, while the untouched 255-character attachment path
    // survives the save whole.
    QCOMPARE(StoredRecord().AnswerFile, std::string(254, 'p'));
    QCOMPARE(StoredRecord().AttachmentFile, std::string(255, 'q'));
  }

  void tabOrder() {
    Start();
    const QStringList expected = {"E1", "ButtonHTMLFile", "E2", "E3", "E4", "E5", "E6",
                                  "E7", "E8", "Button1", "Allowed", "top", "bottom",
                                  "ButtonReopen", "ButtonSave", "Button_Exit", "Button_Options", "E1"};
    QStringList actual;
    QWidget* w = main_->E1;
    actual << w->objectName();
    // Walks the focus chain for at most 200 steps and keeps only tab-focusable widgets visible in
    // the main window, until the walk has wrapped back to E1.
    for (int i = 0; i < 200 && actual.size() < expected.size(); ++i) {
      w = w->nextInFocusChain();
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(main_.get())) actual << w->objectName();
    }
    QCOMPARE(actual, expected);
  }

  void editSaveWritesWhatTheLibraryReads() {
    Start();
    main_->E1->setText("/var/www/thanks.htm");
    main_->E2->setText("shop@example.org");
    main_->E3->setText("orders@example.org");
    main_->E4->setText("copy@example.org");
    main_->E5->setText("/var/www/prices.txt");
    // Non-ASCII characters, to check how the subject is encoded in the file.
    main_->E6->setText(QString::fromUtf8("Bestellung Gr\u00fc\u00dfe"));
    main_->E7->setText("mail.example.org");
    main_->E8->setText("587");
    main_->Allowed->setPlainText("a@example.org\nb@example.org");
    main_->top->setPlainText("--- top ---");
    main_->bottom->setPlainText("--- bottom ---\n\nend");
    // The options dialog: date line off, numbering stays on.
    dialogs_.whileModal = [&](QDialog*) {
      QTest::mouseClick(options_->datetime, Qt::LeftButton);
      QTest::mouseClick(options_->Button1, Qt::LeftButton);
    };
    QTest::mouseClick(main_->Button_Options, Qt::LeftButton);
    QCOMPARE(dialogs_.modal, QStringList{"FormOptions"});
    QTest::mouseClick(main_->ButtonSave, Qt::LeftButton);

    QCOMPARE(dialogs_.messages, QStringList{"Parameters saved !"});
    QVERIFY(dialogs_.errors.isEmpty());
    // Built from scratch because a file made from defaults has zero tails; Options "nj" means date
    // line off and numbering on.
    ConfigRecord expected;
    expected.Counter = 1;
    expected.AnswerFile = "/var/www/thanks.htm";
    expected.FromAddress = "shop@example.org";
    expected.ToAddress = "orders@example.org";
    expected.CcAddress = "copy@example.org";
    expected.AttachmentFile = "/var/www/prices.txt";
    // ü is 0xFC and ß is 0xDF in Latin-1; the split stops 'e', a hex digit, from joining "\xdf".
    expected.Subject = "Bestellung Gr\xfc\xdf" "e";  // single-byte Latin-1 in the file
    expected.MailHost = "mail.example.org";
    expected.MailPort = "587";
    expected.Options = "nj";
    expected.FormatMark = "v1";
    QCOMPARE(ReadBytes(File("TORVEX.INI")), SerializeConfigRecord(expected));
    // Each box is saved one line per row with CR LF, and the empty line in the bottom text is
    // kept.
    QCOMPARE(ReadBytes(File("TORVEX.ALL")), std::string("a@example.org\r\nb@example.org\r\n"));
    QCOMPARE(ReadBytes(File("TORVEX.TOP")), std::string("--- top ---\r\n"));
    QCOMPARE(ReadBytes(File("TORVEX.BOT")), std::string("--- bottom ---\r\n\r\nend\r\n"));

    // Reopen shows what was saved, the subject's umlauts included.
    main_->E6->clear();
    main_->Allowed->clear();
    QTest::mouseClick(main_->ButtonReopen, Qt::LeftButton);
    QCOMPARE(main_->E6->text(), QString::fromUtf8("Bestellung Gr\u00fc\u00dfe"));
    QCOMPARE(main_->Allowed->toPlainText(), QString("a@example.org\nb@example.org"));
    QVERIFY(!options_->datetime->isChecked());
    QVERIFY(options_->number->isChecked());
  }

  void saveWithEmptyBoxesWritesEmptyFiles() {
    // Existing list files must be emptied by a save with empty boxes, not deleted.
    WriteBytes(File("TORVEX.ALL"), "x@example.org\r\n");
    WriteBytes(File("TORVEX.TOP"), "top\r\n");
    WriteBytes(File("TORVEX.BOT"), "bottom\r\n");
    Start();
    QCOMPARE(main_->top->toPlainText(), QString("top"));
    main_->Allowed->clear();
    main_->top->clear();
    main_->bottom->clear();
    QTest::mouseClick(main_->ButtonSave, Qt::LeftButton);
    for (const char* name : {"TORVEX.ALL", "TORVEX.TOP", "TORVEX.BOT"}) {
      QVERIFY2(QFileInfo::exists(File(name)), name);
      QCOMPARE(ReadBytes(File(name)), std::string());
    }
  }

  // LF-only and lone-CR files must both load line by line into the boxes.
  void listsWithLfEndingsAreShownLineByLine() {
    WriteBytes(File("TORVEX.ALL"), "a@example.org\nb@example.org\n");
    WriteBytes(File("TORVEX.BOT"), "one\rtwo");
    Start();
    QCOMPARE(main_->Allowed->toPlainText(), QString("a@example.org\nb@example.org"));
    QCOMPARE(main_->bottom->toPlainText(), QString("one\ntwo"));
    QVERIFY(main_->top->toPlainText().isEmpty());
  }

  // The editor loads counter 41, and the mailer then hands out 42 and 43 while the editor is open.
  void saveKeepsTheCounterAndReopenShowsTheMailersCount() {
    ConfigRecord r = NewFileDefaults();
    r.Counter = 41;
    WriteBytes(File("TORVEX.INI"), SerializeConfigRecord(r));
    Start();
    QCOMPARE(main_->LoadedCounter(), 41);

    // The mailer numbers two messages while the editor is open.
    ConfigRecordBuffer mailer;
    int32_t number = 0;
    AdvanceMessageCounter(File("TORVEX.INI").toStdString(), mailer, number);
    AdvanceMessageCounter(File("TORVEX.INI").toStdString(), mailer, number);
    QCOMPARE(number, 43);

    main_->E6->setText("Changed");
    QTest::mouseClick(main_->ButtonSave, Qt::LeftButton);
    // A save writes the edited fields but keeps the counter on disk, 43, instead of the 41 the
    // editor loaded.
    QCOMPARE(StoredRecord().Counter, 43);  // the save does not take numbers back
    QCOMPARE(StoredRecord().Subject, std::string("Changed"));

    QTest::mouseClick(main_->Image2, Qt::LeftButton);
    QTest::mouseClick(main_->ButtonReopen, Qt::LeftButton);
    QTest::mouseClick(main_->Image2, Qt::LeftButton);
    // Image2 shows the counter from the last load: 41 before the reopen and 43 after it.
    QCOMPARE(dialogs_.messages, (QStringList{"Parameters saved !", "41", "43"}));
  }

  void browseButtonsFillTheirFields() {
    Start();
    // A subfolder that the fake file dialog makes the current directory, as a real dialog may do.
    const QString elsewhere = dir_->filePath("sub");
    QDir().mkpath(elsewhere);
    // A file dialog that moves the current directory must not move the files.
    dialogs_.onOpen = [&] { QDir::setCurrent(elsewhere); };
    // The empty middle answer stands for a cancelled dialog and must leave E1 as it was.
    dialogs_.openAnswers = {"/srv/www/answer.htm", "", "/srv/files/list.pdf"};
    QTest::mouseClick(main_->ButtonHTMLFile, Qt::LeftButton);
    QTest::mouseClick(main_->ButtonHTMLFile, Qt::LeftButton);  // cancelled
    QTest::mouseClick(main_->Button1, Qt::LeftButton);
    QCOMPARE(main_->E1->text(), QString("/srv/www/answer.htm"));
    QCOMPARE(main_->E5->text(), QString("/srv/files/list.pdf"));
    // The cancelled call is recorded too, making three calls in all.
    QCOMPARE(dialogs_.openCalls.size(), size_t(3));
    QCOMPARE(dialogs_.openCalls[0].title, QString("Locate HTML-file on your server"));
    QCOMPARE(dialogs_.openCalls[0].filters, (QStringList{"Html-file (*.htm)", "all files (*.*)"}));
    QCOMPARE(dialogs_.openCalls[2].title, QString("Locate your attachment-file"));
    QCOMPARE(dialogs_.openCalls[2].filters, QStringList{"all files (*.*)"});

    QTest::mouseClick(main_->ButtonSave, Qt::LeftButton);
    QCOMPARE(StoredRecord().AnswerFile, std::string("/srv/www/answer.htm"));
    // The save goes to the directory the editor started in, not to the one the dialog moved to.
    QVERIFY(!QFileInfo::exists(elsewhere + "/TORVEX.INI"));
  }

  void optionsDialogIsFixedAndKeepsItsState() {
    Start();
    // Equal minimum and maximum sizes mean the options dialog cannot be resized.
    QCOMPARE(options_->minimumSize(), options_->maximumSize());
    options_->show();
    QVERIFY(options_->isVisible());
    options_->number->setChecked(false);
    // OK hides the dialog without resetting its check boxes, so showing it again shows the same
    // state.
    QTest::mouseClick(options_->Button1, Qt::LeftButton);
    QVERIFY(!options_->isVisible());
    options_->show();
    QVERIFY(!options_->number->isChecked());
    QVERIFY(options_->datetime->isChecked());
  }

  void unwritableFileStopsTheSaveWithTheSystemMessage() {
    Start();
    // TORVEX.TOP cannot be replaced while a folder has its name.
    QDir().mkpath(File("TORVEX.TOP"));
    main_->E6->setText("Saved first");
    main_->Allowed->setPlainText("a@example.org");
    QTest::mouseClick(main_->ButtonSave, Qt::LeftButton);
    // The save stops at the first failing file with one error that names the file and carries the
    // system's text, and no success message.
    QCOMPARE(dialogs_.errors.size(), 1);
    QVERIFY2(dialogs_.errors[0].contains("TORVEX.TOP"), qPrintable(dialogs_.errors[0]));
    QVERIFY2(dialogs_.errors[0].contains("directory"), qPrintable(dialogs_.errors[0]));
    QVERIFY(dialogs_.messages.isEmpty());
    // TORVEX.INI and TORVEX.ALL are written before TORVEX.TOP and stay written; TORVEX.BOT comes
    // after it and is never created.
    QCOMPARE(StoredRecord().Subject, std::string("Saved first"));  // written before stays written
    QCOMPARE(ReadBytes(File("TORVEX.ALL")), std::string("a@example.org\r\n"));
    QVERIFY(!QFileInfo::exists(File("TORVEX.BOT")));
  }

  void unreadableRecordIsReportedOnLoad() {
    // A folder named TORVEX.INI cannot be read as the record, and the load must report exactly one
    // error naming it.
    QDir().mkpath(File("TORVEX.INI"));
    Start();
    QCOMPARE(dialogs_.errors.size(), 1);
    QVERIFY2(dialogs_.errors[0].contains("TORVEX.INI"), qPrintable(dialogs_.errors[0]));
  }

  void applicationTitle() {
    InitEditorApplication();
    QCOMPARE(QCoreApplication::applicationName(), QString("KELDRAN - TORVEX Configuration"));
  }

  void realProgramStartsInAnEmptyDirectory() {
    // The program itself, in an empty directory: it shows both windows (saved
    // as pictures by --screenshot) and leaves TORVEX.INI with the defaults.
    QProcess program;
    program.setWorkingDirectory(dir_->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    // TORVEX_BIN_DIR must expand to a string literal, since it is joined to "/torvexcfg" by
    // literal concatenation.
    program.start(TORVEX_BIN_DIR "/torvexcfg", {"--screenshot", dir_->path()});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(ReadBytes(File("TORVEX.INI")), SerializeConfigRecord(NewFileDefaults()));
    // The width checks show that both pictures were written and are not empty.
    QVERIFY(QImage(File("torvexcfg-main.png")).width() > 400);
    QVERIFY(QImage(File("torvexcfg-options.png")).width() > 100);
  }

  void exitClosesTheWindow() {
    Start();
    QVERIFY(main_->isVisible());
    // Exit hides the main window.
    QTest::mouseClick(main_->Button_Exit, Qt::LeftButton);
    QVERIFY(!main_->isVisible());
  }
};

// Creates the application and runs every private slot, with init and cleanup around each one; the
// moc include is needed because the Q_OBJECT class sits in this .cpp file.
QTEST_MAIN(EditorTest)
#include "editor_test.moc"
