#pragma once

// The keyboard's three indicator lights, as a desktop that can drive them
// opens them for the program.

#include <functional>
#include <memory>

namespace moxvale::platform {

// The three keyboard indicator lights.
struct LightSet {
  bool numLock = false;
  bool capsLock = false;
  bool scrollLock = false;
  friend bool operator==(const LightSet&, const LightSet&) = default;
};

// The keyboard's indicator lights, taken over for the run: they show what
// Set says and no longer the lock states, which are neither read nor
// changed.
class KeyboardLights {
 public:
  virtual ~KeyboardLights() = default;
  // Sets all three lights; each call sets them afresh. Called on the
  // loop's thread; what it sends may wait for the end of the loop's turn.
  virtual void Set(LightSet lights) = 0;
  // Switches all lights off and gives them back to the lock states. Later
  // calls do nothing. Implementations also close on destruction.
  virtual void Close() = 0;
  // A procedure that does what Close does from any thread, even while the
  // user-interface thread is stuck, and whether or not this object still
  // lives (a shutdown that hangs must still give the lights back).
  virtual std::function<void()> MakeRescue() const = 0;
};

class KeyboardLightsSource {
 public:
  virtual ~KeyboardLightsSource() = default;
  // The keyboard's indicator lights, or null when they cannot be driven.
  virtual std::unique_ptr<KeyboardLights> OpenKeyboardLights() = 0;
};

}  // namespace moxvale::platform
