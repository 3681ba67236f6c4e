// CallLog: appends one UTF-8 line per call to the file named by the environment variable
// LUMAVIEW_PLAYER_LOG, so that a test can read what the host asked the control to do. Without
// the variable nothing is written.
#pragma once

#include <string>

class CallLog {
 public:
  // Appends `line` and a line feed; the file is closed again at once, so readers see every
  // line as soon as the call that wrote it returns.
  static void Write(const std::wstring& line);
};
