// torvexcfg: the editor of the mailer's four configuration files, which it
// finds in the current directory.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "editor/editor_texts.h"
#include "editor/form_options.h"
#include "editor/hauptmenue.h"

namespace {

// --screenshot DIR: shows both windows, saves torvexcfg-main.png and
// torvexcfg-options.png into DIR, and ends. Used for the documentation.
int TakeScreenshots(torvex::THauptmenue& main, torvex::TFormOptions& options, const QString& dir) {
  main.show();
  options.show();
  QApplication::processEvents();
  bool ok = main.grab().save(QDir(dir).filePath("torvexcfg-main.png")) &&
            options.grab().save(QDir(dir).filePath("torvexcfg-options.png"));
  if (!ok) std::fprintf(stderr, "torvexcfg: cannot save the screenshots in %s\n", qPrintable(dir));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  torvex::InitEditorApplication();

  torvex::TFormOptions* FormOptions = nullptr;
  torvex::THauptmenue Hauptmenue(nullptr);
  FormOptions = new torvex::TFormOptions(&Hauptmenue);
  Hauptmenue.SetFormOptions(FormOptions);

  if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0)
    return TakeScreenshots(Hauptmenue, *FormOptions, QString::fromLocal8Bit(argv[2]));

  Hauptmenue.show();
  return app.exec();
}
