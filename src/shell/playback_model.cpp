/*
 * Keeps the views' copy of the playback state in step with the engine and tells each subscribed
 * listener when it changes. Intents move the engine and then call the matching change method. Each
 * change method reads the engine again and, where it keeps a copy, announces only on a difference.
 * Listeners live in a shared map keyed by id, so a Subscription holding a weak reference can erase
 * its own entry, and it does nothing once the model and its map are gone.
 */
#include "shell/playback_model.h"

#include <vector>

namespace moxvale::shell {

PlaybackModel::Subscription& PlaybackModel::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The listener this subscription already held is ended before the other's is taken over; the
    // moved-from weak pointer is left empty, so the other's destructor erases nothing.
    Reset();
    listeners_ = std::move(other.listeners_);
    id_ = other.id_;
  }
  return *this;
}

void PlaybackModel::Subscription::Reset() {
  if (const std::shared_ptr<Listeners> listeners = listeners_.lock()) {
    listeners->erase(id_);
  }
  listeners_.reset();
}

double PlaybackModel::PositionMs() const {
  return engine_ ? engine_->GetPositionMs() : 0.0;
}

double PlaybackModel::LengthMs() const {
  return engine_ ? engine_->GetLengthMs() : 0.0;
}

PlaybackModel::Subscription PlaybackModel::Subscribe(Listener listener) {
  // Ids start at 1 and each is handed out once, so an old Subscription cannot erase a later
  // listener.
  const std::uint64_t id = nextId_++;
  listeners_->emplace(id, std::move(listener));
  return Subscription(listeners_, id);
}

template <typename Call>
void PlaybackModel::Announce(Call call) {
  // A listener may end subscriptions (its window destroyed) while the
  // others are told: each is looked up again before it is called.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_->size());
  for (const auto& entry : *listeners_) {
    ids.push_back(entry.first);
  }
  for (const std::uint64_t id : ids) {
    const auto it = listeners_->find(id);
    if (it != listeners_->end()) {
      call(it->second);
    }
  }
}

void PlaybackModel::ReadEntry() {
  entry_ = engine_ ? engine_->Current() : nullptr;
  kind_ = entry_ != nullptr ? entry_->kind : playback::TrackKind::Unsupported;
  NoteKind(kind_);
}

void PlaybackModel::NoteKind(playback::TrackKind kind) {
  if (kind == playback::TrackKind::Stream) {
    remakeMode_ = true;
  } else if (kind == playback::TrackKind::Module) {
    remakeMode_ = false;
  }
}

void PlaybackModel::Adopt() {
  ReadEntry();
  playing_ = engine_ && engine_->IsPlaying();
  // Without an engine the last known volume stays.
  volume_ = engine_ ? engine_->Volume() : volume_;
}

void PlaybackModel::Play() {
  if (engine_ && !engine_->IsPlaying()) {
    engine_->OpenAndPlay();
  }
  PlayingMayHaveChanged();
}

void PlaybackModel::Pause() {
  if (engine_ && engine_->IsPlaying()) {
    engine_->Pause();
  }
  PlayingMayHaveChanged();
}

void PlaybackModel::Next() {
  if (engine_) {
    engine_->Next();
    TrackChanged();
  }
}

void PlaybackModel::Previous() {
  if (engine_) {
    engine_->Previous();
    TrackChanged();
  }
}

void PlaybackModel::SeekToMs(double ms) {
  if (engine_) {
    engine_->SeekMs(ms);
    PositionJumped();
  }
}

void PlaybackModel::SetVolume(float volume) {
  if (engine_) {
    engine_->SetVolume(volume);
    VolumeChanged();
  }
}

void PlaybackModel::TrackChanged() {
  ReadEntry();
  // playing_ is set before the announcement, so a listener reading playing() during it sees the
  // new state.
  playing_ = engine_ && engine_->IsPlaying();
  Announce([](Listener& l) {
    if (l.trackChanged) {
      l.trackChanged();
    }
  });
}

void PlaybackModel::PlayingMayHaveChanged() {
  const bool playing = engine_ && engine_->IsPlaying();
  // A play or pause request that leaves the state as the views show it announces nothing.
  if (playing == playing_) {
    return;
  }
  playing_ = playing;
  Announce([playing](Listener& l) {
    if (l.playingChanged) {
      l.playingChanged(playing);
    }
  });
}

void PlaybackModel::PositionJumped() {
  Announce([](Listener& l) {
    if (l.positionJumped) {
      l.positionJumped();
    }
  });
}

bool PlaybackModel::Spectrum(playback::SpectrumFrame frame) {
  bool moving = false;
  Announce([frame, &moving](Listener& l) {
    // Every listener is asked even after one has answered true, so each view gets the frame.
    if (l.spectrum && l.spectrum(frame)) {
      moving = true;
    }
  });
  return moving;
}

void PlaybackModel::VolumeChanged() {
  // Without an engine the stored volume is compared with itself, so nothing is announced.
  const float volume = engine_ ? engine_->Volume() : volume_;
  if (volume == volume_) {
    return;
  }
  volume_ = volume;
  Announce([volume](Listener& l) {
    if (l.volumeChanged) {
      l.volumeChanged(volume);
    }
  });
}

}  // namespace moxvale::shell
