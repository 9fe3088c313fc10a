#pragma once

// What the program asks of the desktop for the process as a whole, with or
// without a display: the single-instance lock, the first-run marker, the
// fatal message and opening a web address.

#include <string_view>

namespace moxvale::platform {

class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // Takes the per-user lock of this name for the desktop's lifetime. False
  // when another process holds it.
  virtual bool AcquireSingleInstance(std::string_view name) = 0;
  // Creates the program's per-user settings marker; true when this call
  // created it, false when it existed or could not be created.
  virtual bool CreateFirstRunMarker() = 0;
  // Shows a message box with an error icon (where a display exists) and
  // writes the text to standard error; returns when it was dismissed.
  virtual void ShowFatalMessage(std::string_view caption, std::string_view text) = 0;
  // Opens a web address in the user's browser without waiting for it.
  virtual void OpenAddress(std::string_view address) = 0;
};

}  // namespace moxvale::platform
