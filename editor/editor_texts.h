// Captions and messages of the configuration editor.
#pragma once

namespace torvex {

inline constexpr char kApplicationTitle[] = "KELDRAN - TORVEX Configuration";
inline constexpr char kMainCaption[] = "KELDRAN - TORVEX Configuration Software 2.0";
inline constexpr char kOptionsCaption[] = "Options";
inline constexpr char kSavedMessage[] = "Parameters saved !";

inline constexpr char kHtmlAusTitle[] = "Locate HTML-file on your server";
inline constexpr char kAtAusTitle[] = "Locate your attachment-file";

// Gives the running application the editor's title.
void InitEditorApplication();

}  // namespace torvex
