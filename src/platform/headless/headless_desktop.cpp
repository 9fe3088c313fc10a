/*
 * Implements the desktop for runs with no display. The single-instance lock, the first-run marker
 * and the fatal message go to the POSIX process services, and the clock reads the steady clock.
 * Every window, pointer, timer and tray call either does nothing or answers an empty value. Quit
 * only stores its code, which Run hands back at once since no message can ever arrive.
 * CreateHeadlessDesktop is the only way out of this file, and the caller owns the object it
 * returns.
 */
#include "platform/headless/headless_desktop.h"

#include <optional>
#include <thread>

#include "platform/posix/process_services.h"

namespace moxvale::platform {

namespace {

// Every window operation names no window: creating one answers the null
// handle, and calls on a handle do nothing. The loop has nothing to wait
// for, so Run answers the last Quit code at once.
class HeadlessDesktop final : public Desktop {
 public:
  // Answers false only when another instance holds the lock. When no private directory can be
  // found, Acquire still answers a lock without a file, so the run goes on unguarded and this
  // answers true.
  bool AcquireSingleInstance(std::string_view name) override {
    instanceLock_ = posix::InstanceLock::Acquire(name);
    return instanceLock_.has_value();
  }
  bool HasDisplay() const override { return false; }
  void ShowFatalMessage(std::string_view caption, std::string_view text) override {
    posix::WriteFatalMessage(caption, text);
  }
  // True only when this call created the directory. That happens on a first run; false covers both
  // an existing marker and a failure to create one.
  bool CreateFirstRunMarker() override { return posix::CreateMarkerDirectory(posix::FirstRunMarkerPath()); }
  void OpenAddress(std::string_view) override {}
  std::unique_ptr<KeyboardLights> OpenKeyboardLights() override { return nullptr; }

  // The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
  Milliseconds Now() const override {
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  // Nothing can be queued, so Run returns without waiting. It answers 0 when Quit was never
  // called.
  int Run() override { return quitCode_; }
  void Quit(int exitCode) override { quitCode_ = exitCode; }
  void SleepUiThread(Milliseconds duration) override { std::this_thread::sleep_for(duration); }
  void Post(WindowHandle, const Message&) override {}
  MessageResult Send(WindowHandle, const Message&) override { return 0; }

  void StartTimer(WindowHandle, TimerId, Milliseconds) override {}
  void StopTimer(WindowHandle, TimerId) override {}
  // Thread timers are numbered from 1, so 0 names no timer.
  ThreadTimerId StartThreadTimer(Milliseconds, ThreadTimerProcedure) override { return 0; }
  void StopThreadTimer(ThreadTimerId) override {}

  WindowHandle CreateMessageWindow(WindowProcedure) override { return {}; }
  WindowHandle OpenWindow(const WindowOptions&, WindowProcedure) override { return {}; }
  void Destroy(WindowHandle) override {}
  bool Exists(WindowHandle) const override { return false; }
  bool IsShown(WindowHandle) const override { return false; }
  void Show(WindowHandle) override {}
  void Hide(WindowHandle) override {}
  void BringToFront(WindowHandle) override {}
  void Move(WindowHandle, Point) override {}
  Rect Bounds(WindowHandle) const override { return {}; }
  void Present(WindowHandle, const gfx::Bitmap&, std::uint8_t, std::span<const Rect>) override {}

  Point PointerPosition() const override { return {}; }
  // Answers Arrow as the cursor that was replaced.
  Cursor ChangeCursor(WindowHandle, Cursor) override { return Cursor::Arrow; }
  void CapturePointer(WindowHandle) override {}
  void ReleasePointer() override {}
  void DetectDrag(WindowHandle, Point, DragProcedure) override {}

  Rect WorkArea() const override { return {}; }

  void AddTrayIcon(WindowHandle, MessageId, std::string_view) override {}
  void SetTrayTooltip(std::string_view) override {}
  void RemoveTrayIcon() override {}
  void ShowPopupMenu(WindowHandle, Point, std::span<const MenuItem>) override {}

 private:
  // Held here so that the lock lasts as long as the desktop. Stays empty when Acquire found the
  // lock held elsewhere.
  std::optional<posix::InstanceLock> instanceLock_;
  int quitCode_ = 0;
};

}  // namespace

std::unique_ptr<Desktop> CreateHeadlessDesktop() {
  return std::make_unique<HeadlessDesktop>();
}

}  // namespace moxvale::platform
