// Makes the CGI engines of this build available to the general engine.
#pragma once

namespace torvex {

// Fills the general engine's factory entries of the CGI interfaces built here.
void RegisterCgiEngines();

}  // namespace torvex
