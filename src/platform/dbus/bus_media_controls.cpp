/*
 * Carries MediaControls over to an MprisPlayer on a borrowed connection; after BusLost, every call
 * does nothing.
 */
#include "platform/dbus/bus_media_controls.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace moxvale::platform::dbus {

void BusMediaControls::PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover) {
  if (bus_ == nullptr) {
    return;
  }
  std::string artUrl;
  // The cover is written only under an absolute runtime directory; otherwise, or if writing fails,
  // the art URL stays empty.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    artUrl = WriteCover(cover, std::filesystem::path(runtime) / "moxvale2" / "cover.png").value_or("");
  }
  // The old object goes first, because the new one registers the same path and name.
  mpris_.reset();
  mpris_ = MprisPlayer::Publish(bus_, control, std::move(artUrl));
}

void BusMediaControls::MediaControlChanged() {
  if (mpris_ != nullptr) {
    mpris_->Changed();
  }
}

void BusMediaControls::MediaControlSeeked(Microseconds position) {
  if (mpris_ != nullptr) {
    mpris_->Seeked(position);
  }
}

void BusMediaControls::BusLost() {
  mpris_.reset();
  bus_ = nullptr;
}

}  // namespace moxvale::platform::dbus
