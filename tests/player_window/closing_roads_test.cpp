// Every way of closing the last window ends the program with exit code 0:
// the player window and the credits closed in either order, each by its
// fade or by a second close that destroys it at once, and the tray menu's
// "Close" during the player's fade.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "about/about_window.h"
#include "player_window/player_fixture.h"
#include "shell/tray.h"

namespace moxvale::player_window {
namespace {

using namespace std::chrono_literals;
using platform::Message;
using platform::MessageId;
using testing::PlayerWindowTest;

class ClosingRoads : public PlayerWindowTest {
 public:
  using PlayerWindowTest::desktop;
  using PlayerWindowTest::shell;

  ClosingRoads() { shell.windows.showAboutWindow = app::ShowAboutWindow; }

  void ClosePlayer() { desktop.Send(shell.playerWindow, Message(MessageId::Close)); }
  void CloseCredits() { desktop.Send(shell.aboutWindow, Message(MessageId::Close)); }
  void CloseFromTheTrayMenu() {
    desktop.ClickTray(platform::TrayEvent::RightPress);
    desktop.RunPending();
    ASSERT_TRUE(desktop.ChooseMenuItem(shell::tray_command::kClose));
    desktop.RunPending();
  }
};

struct Road {
  const char* name;
  std::function<void(ClosingRoads&)> close;
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

class EveryRoad : public ClosingRoads, public ::testing::WithParamInterface<Road> {};

TEST_P(EveryRoad, EndsTheProgramWithExitCodeZeroOnceBothWindowsAreGone) {
  Start();
  GetParam().close(*this);
  desktop.AdvanceBy(1s);
  EXPECT_FALSE(desktop.Exists(shell.playerWindow));
  EXPECT_FALSE(desktop.Exists(shell.aboutWindow));
  EXPECT_EQ(desktop.exitCode(), 0);
  EXPECT_FALSE(desktop.tray().shown);
}

INSTANTIATE_TEST_SUITE_P(Roads, EveryRoad,
                         ::testing::Values(
                             // The usual road: the player closes (the credits open centred), then
                             // the credits fade out.
                             Road{"PlayerThenCreditsFade",
                                  [](ClosingRoads& r) {
                                    r.ClosePlayer();
                                    r.desktop.AdvanceBy(400ms);
                                    r.CloseCredits();
                                  }},
                             // The credits closed twice in quick succession after the player's
                             // fade: the second close destroys them at once.
                             Road{"PlayerThenCreditsClosedTwice",
                                  [](ClosingRoads& r) {
                                    r.ClosePlayer();
                                    r.desktop.AdvanceBy(400ms);
                                    ASSERT_FALSE(r.desktop.Exists(r.shell.playerWindow));
                                    r.CloseCredits();
                                    r.CloseCredits();
                                  }},
                             // The same during the player's fade.
                             Road{"CreditsClosedTwiceDuringThePlayersFade",
                                  [](ClosingRoads& r) {
                                    r.ClosePlayer();
                                    r.desktop.AdvanceBy(100ms);
                                    r.CloseCredits();
                                    r.CloseCredits();
                                  }},
                             // The credits fade out while the player fades; the player is closed
                             // again before its fade ends.
                             Road{"CreditsThenPlayerClosedTwice",
                                  [](ClosingRoads& r) {
                                    app::ShowAboutWindow(r.shell, false);
                                    r.CloseCredits();
                                    r.desktop.AdvanceBy(100ms);
                                    r.ClosePlayer();
                                    r.desktop.AdvanceBy(350ms);
                                    ASSERT_FALSE(r.desktop.Exists(r.shell.aboutWindow));
                                    ASSERT_TRUE(r.desktop.Exists(r.shell.playerWindow));
                                    r.ClosePlayer();
                                  }},
                             // The tray menu's "Close" during the player's fade.
                             Road{"CreditsThenPlayerThenTheTrayMenusClose",
                                  [](ClosingRoads& r) {
                                    app::ShowAboutWindow(r.shell, false);
                                    r.CloseCredits();
                                    r.desktop.AdvanceBy(100ms);
                                    r.ClosePlayer();
                                    r.desktop.AdvanceBy(350ms);
                                    r.CloseFromTheTrayMenu();
                                  }}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ClosingRoads, WhileEitherWindowIsLeftTheProgramGoesOn) {
  Start();
  app::ShowAboutWindow(shell, false);
  CloseCredits();
  CloseCredits();  // gone at once; the player stays
  desktop.AdvanceBy(1s);
  EXPECT_FALSE(desktop.exitCode().has_value());

  ClosePlayer();  // the credits open again
  ClosePlayer();  // the player is gone at once; the credits stay
  desktop.AdvanceBy(1s);
  EXPECT_TRUE(desktop.Exists(shell.aboutWindow));
  EXPECT_FALSE(desktop.exitCode().has_value());
  EXPECT_TRUE(shell.engine->IsPlaying());
}

}  // namespace
}  // namespace moxvale::player_window
