/*
 * Registers a factory for the standard CGI engine with the general engine; it passes its four
 * arguments straight to TCGIStdEngine::CreateWithSettings.
 */
#include "cgi/engine_registration.h"

#include "cgi/cgi_std_engine.h"
#include "engine/general_engine.h"

namespace torvex {

void RegisterCgiEngines() {
  EngineFactories.StdCgi = [](platform::TComponent* owner, const THttpEngineSettings& settings, bool autoTerminate,
                              bool forceServerMode) -> THttpEngine* {
    return TCGIStdEngine::CreateWithSettings(owner, settings, autoTerminate, forceServerMode);
  };
}

}  // namespace torvex
