#pragma once

// A desktop in memory, for tests. Its clock stands still
// until the test advances it; advancing fires the due timers in order of
// their due time and delivers posted messages in between, so every timeline
// of the program can be replayed tick by tick without sleeping. The pointer,
// the tray icon and its menu are scripted; windows keep what was presented
// on them; lights, opened addresses and fatal messages are recorded.
//
// Post is the only call other threads may make; everything else, the
// scripting included, belongs to the thread that drives the desktop.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/pointer_router.h"
#include "platform/post_queue.h"
#include "platform/timer_queue.h"
#include "platform/turn_end.h"
#include "platform/window_table.h"

namespace moxvale::platform {

// What the in-memory desktop knows of one window.
struct VirtualWindow {
  std::string title;
  Rect bounds;
  bool messageOnly = false;
  bool shown = false;
  gfx::Bitmap frame;       // the last picture presented
  std::uint8_t alpha = 0;  // its constant alpha
  int presentCount = 0;
  std::vector<std::uint8_t> presentedAlphas;      // the constant alpha of every present, in order
  std::vector<Rect> presentedDamage;              // the damage of every present (its boxes' union), in order
  std::vector<std::vector<Rect>> presentedBoxes;  // the boxes of every present, in order
  Cursor cursor = Cursor::Arrow;
};

struct VirtualTray {
  bool shown = false;
  WindowHandle owner;
  MessageId callback{};
  std::string tooltip;
  int tooltipChanges = 0;
  std::optional<Milliseconds> removedAt;
};

struct VirtualMenu {
  WindowHandle owner;
  Point anchor;
  std::vector<MenuItem> items;
};

// The media controls as the desktop's clients would see them.
struct VirtualMediaControls {
  MediaControl* control = nullptr;  // the published player; null when none
  gfx::Bitmap cover;
  int published = 0;
  int changes = 0;                  // MediaControlChanged calls
  std::vector<Microseconds> seeks;  // MediaControlSeeked positions, in order
};

struct VirtualLights {
  bool available = true;  // whether OpenKeyboardLights succeeds
  int opened = 0;
  bool closed = false;
  LightSet current;
  int setCount = 0;  // Set calls since opening
  // Set from any thread by the rescue procedure.
  std::atomic<bool> rescued{false};
};

struct FatalMessage {
  std::string caption;
  std::string text;
};

class VirtualDesktop final : public Desktop,
                             public ProcessServices,
                             public KeyboardLightsSource,
                             public EventLoop,
                             public WindowSystem,
                             public Tray,
                             public MediaControls {
 public:
  // How far the pointer must move from a press, in either direction, for a
  // drag: more than this many pixels.
  static constexpr int kDragThreshold = PointerRouter::kDefaultDragThreshold;
  // How long, for real, Run waits for another thread's post while no timer
  // runs.
  static constexpr Milliseconds kRestWait{10'000};

  VirtualDesktop();
  ~VirtualDesktop() override;

  // ---- the concerns it has: all of them, or without a display only the
  // process services ----
  ProcessServices& process() override { return *this; }
  EventLoop* loop() override { return hasDisplay_ ? this : nullptr; }
  WindowSystem* windows() override { return hasDisplay_ ? this : nullptr; }
  Tray* notificationArea() override { return hasDisplay_ ? this : nullptr; }
  MediaControls* mediaControls() override { return hasDisplay_ ? this : nullptr; }
  KeyboardLightsSource* keyboardLights() override { return hasDisplay_ ? this : nullptr; }

  // ---- process services and keyboard lights ----
  bool AcquireSingleInstance(std::string_view name) override;
  void ShowFatalMessage(std::string_view caption, std::string_view text) override;
  bool CreateFirstRunMarker() override;
  void OpenAddress(std::string_view address) override;
  std::unique_ptr<KeyboardLights> OpenKeyboardLights() override;

  Milliseconds Now() const override { return now_; }
  int Run() override;
  void Quit(int exitCode) override;
  void SleepUiThread(Milliseconds duration) override;
  void AtEndOfTurn(std::function<void()> procedure) override { turnEnd_.Add(std::move(procedure)); }
  void Post(WindowHandle window, const Message& message) override;
  MessageResult Send(WindowHandle window, const Message& message) override;
  void StartTimer(WindowHandle window, TimerId id, Milliseconds period) override;
  void StopTimer(WindowHandle window, TimerId id) override;
  ThreadTimerId StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure) override;
  void StopThreadTimer(ThreadTimerId id) override;

  WindowHandle CreateMessageWindow(WindowProcedure procedure) override;
  WindowHandle OpenWindow(const WindowOptions& options, WindowProcedure procedure) override;
  void Destroy(WindowHandle window) override;
  bool Exists(WindowHandle window) const override;
  bool IsShown(WindowHandle window) const override;
  void Show(WindowHandle window) override;
  void Hide(WindowHandle window) override;
  void BringToFront(WindowHandle window) override;
  void Move(WindowHandle window, Point topLeft) override;
  Rect Bounds(WindowHandle window) const override;
  // An ordinary bitmap, recorded in pictures().
  std::shared_ptr<gfx::Bitmap> NewPicture(int width, int height, int scale) override;
  void Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha,
               std::span<const Rect> damage) override;
  using WindowSystem::Present;

  Point PointerPosition() const override { return pointer_; }
  Cursor ChangeCursor(WindowHandle window, Cursor cursor) override;
  void CapturePointer(WindowHandle window) override;
  void ReleasePointer() override;
  void DetectDrag(WindowHandle window, Point pressPoint, DragProcedure answer) override;

  Rect WorkArea() const override { return workArea_; }
  // Every picture NewPicture made, in order, as long as someone holds it.
  const std::vector<std::weak_ptr<gfx::Bitmap>>& pictures() const { return pictures_; }

  void AddTrayIcon(WindowHandle owner, MessageId callback, std::string_view tooltip) override;
  void SetTrayTooltip(std::string_view tooltip) override;
  void RemoveTrayIcon() override;
  void ShowPopupMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) override;

  // ---- the clock and the loop ----

  // Moves the clock on by `duration`, firing every timer that falls due on
  // the way (at its due time, earliest first) and delivering posted
  // messages before and after each instant. The timers due at one instant
  // and the messages posted meanwhile are one turn of the loop. Does
  // nothing more once Quit was called.
  void AdvanceBy(Milliseconds duration);
  // Delivers the posted messages, also those posted meanwhile, as one turn.
  void RunPending();
  // Told how far the clock moved each time it moves (timers, sleeps), so a
  // test can keep other virtual clocks in step.
  void SetClockListener(std::function<void(Milliseconds elapsed)> listener) {
    clockListener_ = std::move(listener);
  }
  // Waits, for real, until another thread has posted a message that is not
  // delivered yet; false after `timeout`.
  bool WaitForPost(Milliseconds timeout);
  // The exit code once Quit was called.
  std::optional<int> exitCode() const { return exitCode_; }
  // The time SleepUiThread has blocked in all.
  Milliseconds slept() const { return slept_; }
  bool TimerRunning(WindowHandle window, TimerId id) const;
  // When the next timer of any window or thread falls due; nothing while no
  // timer runs, so nothing would wake the loop but input or a post.
  std::optional<Milliseconds> NextTimerDue() const { return timers_.NextDeadline(); }
  std::size_t threadTimerCount() const { return timers_.threadTimerCount(); }

  // ---- windows ----

  // The window's record; null when it does not exist.
  const VirtualWindow* Window(WindowHandle window) const;
  WindowHandle foreground() const { return foreground_; }
  WindowHandle capture() const { return pointerRouter_.capture(); }

  // ---- the scripted pointer (screen coordinates) ----

  void MovePointer(Point screen);
  void PressLeft();
  void ReleaseLeft();
  // Another program takes the pointer: the capture holder hears
  // MessageId::CaptureLost.
  void TakeCaptureAway();
  // Press, move past the drag threshold to `to`, and release.
  void DragLeft(Point from, Point to);

  // ---- tray and menu ----

  const VirtualTray& tray() const { return tray_; }
  // Posts the tray event to the icon's owner, as a press on the icon would.
  void ClickTray(TrayEvent event);
  const std::optional<VirtualMenu>& menu() const { return menu_; }
  int menusShown() const { return menusShown_; }
  // Chooses the enabled item with this command of the open menu, which
  // closes; false when there is no such item.
  bool ChooseMenuItem(std::uint32_t command);

  // ---- media controls ----

  void PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover) override;
  void WithdrawMediaControl() override;
  void MediaControlChanged() override;
  void MediaControlSeeked(Microseconds position) override;
  // A client acts on the published player through this.
  const VirtualMediaControls& media() const { return media_; }

  // ---- process services ----

  VirtualLights& lights() { return *lights_; }
  const std::vector<std::string>& openedAddresses() const { return openedAddresses_; }
  const std::vector<FatalMessage>& fatalMessages() const { return fatalMessages_; }
  // Without a display it hands out only its process services, as the
  // headless desktop does.
  void SetHasDisplay(bool value) { hasDisplay_ = value; }
  // Another process holds the single-instance lock.
  void SetOtherInstanceRunning(bool value) { otherInstanceRunning_ = value; }
  const std::string& singleInstanceName() const { return singleInstanceName_; }
  // Whether the first-run marker exists, and whether it can be created.
  void SetFirstRunMarker(bool exists, bool creatable = true);
  bool firstRunMarkerExists() const { return firstRunMarker_; }
  void SetWorkArea(Rect area) { workArea_ = area; }

 private:
  // Fires the timers due at the earliest deadline, when it is at or before
  // `limit`; false when none is.
  bool FireNextTimersUntil(Milliseconds limit);
  // The shown window whose picture is under the point, topmost first.
  WindowHandle WindowAt(Point screen) const;
  void ChangeVisibility(WindowHandle window, bool shown);
  bool stopped() const { return exitCode_.has_value(); }
  void MoveClockTo(Milliseconds time);

  Milliseconds now_{0};
  Milliseconds slept_{0};
  std::vector<std::weak_ptr<gfx::Bitmap>> pictures_;
  std::optional<int> exitCode_;
  WindowTable<VirtualWindow> windows_;
  std::vector<WindowHandle> zOrder_;  // bottom to top
  TimerQueue timers_;
  TurnEnd turnEnd_;

  std::function<void(Milliseconds)> clockListener_;

  PostQueue posted_;

  Point pointer_;
  bool leftDown_ = false;
  WindowHandle foreground_;
  PointerRouter pointerRouter_{*this, *this};

  VirtualTray tray_;
  std::optional<VirtualMenu> menu_;
  int menusShown_ = 0;

  VirtualMediaControls media_;

  std::shared_ptr<VirtualLights> lights_;
  std::vector<std::string> openedAddresses_;
  std::vector<FatalMessage> fatalMessages_;
  bool hasDisplay_ = true;
  bool otherInstanceRunning_ = false;
  std::string singleInstanceName_;
  bool firstRunMarker_ = false;
  bool firstRunMarkerCreatable_ = true;
  Rect workArea_{0, 0, 1920, 1050};
};

}  // namespace moxvale::platform
