// torvex: the form mailer a web server runs for each form submission.
#include "cgi/cgi_std_engine.h"
#include "cgi/engine_registration.h"
#include "engine/http_engine.h"
#include "mailer/hauptmenue.h"

int main(int argc, char** argv) {
  // Start-up in one visible order: the engine core, the CGI unit (which opens
  // the standard streams), then the main object. When its components have
  // loaded, the general engine picks the interface and the request is served;
  // a CGI process ends inside that step.
  torvex::StartEngineCore();
  torvex::CgiStdEngineStartUp(argc, argv);
  torvex::RegisterCgiEngines();

  auto* main = new torvex::THauptmenue();
  torvex::AddApplicationComponent(main);
  main->LoadedAll();

  // Reached only when no engine ended the process (no request was served).
  torvex::THttpEngine::EndProcess();
  return 0;
}
