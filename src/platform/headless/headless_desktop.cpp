#include "platform/headless/headless_desktop.h"

#include <optional>

#include "platform/posix/process_services.h"

namespace moxvale::platform {

namespace {

// What a process has without a display: the lock, the marker, the fatal
// message on standard error and the browser started from the command line.
class HeadlessProcessServices final : public ProcessServices {
 public:
  bool AcquireSingleInstance(std::string_view name) override {
    instanceLock_ = posix::InstanceLock::Acquire(name);
    return instanceLock_.has_value();
  }
  bool CreateFirstRunMarker() override { return posix::CreateMarkerDirectory(posix::FirstRunMarkerPath()); }
  void ShowFatalMessage(std::string_view caption, std::string_view text) override {
    posix::WriteFatalMessage(caption, text);
  }
  // No loop watches the children here: each start collects those that
  // ended since the last one.
  void OpenAddress(std::string_view address) override {
    children_.Reap();
    children_.Spawn("xdg-open", {address});
  }

 private:
  std::optional<posix::InstanceLock> instanceLock_;
  posix::ChildReaper children_;
};

class HeadlessDesktop final : public Desktop {
 public:
  ProcessServices& process() override { return process_; }
  EventLoop* loop() override { return nullptr; }
  WindowSystem* windows() override { return nullptr; }
  Tray* notificationArea() override { return nullptr; }
  MediaControls* mediaControls() override { return nullptr; }
  KeyboardLightsSource* keyboardLights() override { return nullptr; }

 private:
  HeadlessProcessServices process_;
};

}  // namespace

std::unique_ptr<Desktop> CreateHeadlessDesktop() {
  return std::make_unique<HeadlessDesktop>();
}

}  // namespace moxvale::platform
