#pragma once

// A media control that plays nothing and ignores every request: for tests
// whose bus objects only read the player.

#include "platform/media_control.h"

namespace moxvale::platform::testing {

class IdleMediaControl final : public MediaControl {
 public:
  IdleMediaControl(PlaybackState state, bool canRaise) : state_(state), canRaise_(canRaise) {}

  PlaybackState State() override { return state_; }
  std::optional<MediaTrack> Track() override { return std::nullopt; }
  Microseconds Position() override { return Microseconds(0); }
  double Volume() override { return 1.0; }
  bool CanRaise() override { return canRaise_; }
  void Raise() override {}
  void Quit() override {}
  void PlayPause() override {}
  void Play() override {}
  void Pause() override {}
  void Next() override {}
  void Previous() override {}
  void SeekBy(Microseconds) override {}
  void SetPosition(std::uint32_t, Microseconds) override {}
  void SetVolume(double) override {}

 private:
  PlaybackState state_;
  bool canRaise_;
};

}  // namespace moxvale::platform::testing
