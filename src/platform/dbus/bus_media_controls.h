#pragma once

// The desktop's media controls on the session bus: the player published as
// an MPRIS object on the loop's connection. When the connection is lost the
// object goes with it, and later calls do nothing.

#include <systemd/sd-bus.h>

#include <memory>

#include "platform/dbus/mpris_player.h"
#include "platform/media_control.h"

namespace moxvale::platform::dbus {

class BusMediaControls final : public MediaControls {
 public:
  // `bus` must outlive this object or be reported lost first.
  explicit BusMediaControls(sd_bus* bus) : bus_(bus) {}

  void PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover) override;
  void WithdrawMediaControl() override { mpris_.reset(); }
  void MediaControlChanged() override;
  void MediaControlSeeked(Microseconds position) override;

  // The connection went away: the object is dropped, nothing is published
  // again.
  void BusLost();

 private:
  sd_bus* bus_;
  std::unique_ptr<MprisPlayer> mpris_;
};

}  // namespace moxvale::platform::dbus
