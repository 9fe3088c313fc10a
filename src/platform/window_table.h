#pragma once

// A desktop's windows: each handle with the window's procedure and what the
// desktop keeps of it (`State`). Handles are numbered from 1 and never
// given twice. Both desktops send, find and destroy through this table, so
// a procedure outlives its own window's destruction and a destruction
// started from inside a Destroy message does not run twice.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/event_loop.h"

namespace moxvale::platform {

template <typename State>
class WindowTable {
 public:
  WindowHandle Add(State state, WindowProcedure procedure) {
    const WindowHandle handle{nextHandle_++};
    entries_.emplace(handle.value,
                     Entry{std::move(state), std::make_shared<WindowProcedure>(std::move(procedure)), false});
    return handle;
  }

  // The window's state; null when it does not exist.
  State* Find(WindowHandle window) {
    const auto it = entries_.find(window.value);
    return it == entries_.end() ? nullptr : &it->second.state;
  }
  const State* Find(WindowHandle window) const {
    const auto it = entries_.find(window.value);
    return it == entries_.end() ? nullptr : &it->second.state;
  }
  bool Contains(WindowHandle window) const { return entries_.contains(window.value); }

  // Hands the message to the window's procedure; 0 when the window does not
  // exist. The procedure stays alive through the call even when it destroys
  // its own window.
  MessageResult Send(WindowHandle window, const Message& message) const {
    const auto it = entries_.find(window.value);
    if (it == entries_.end()) {
      return 0;
    }
    const std::shared_ptr<WindowProcedure> procedure = it->second.procedure;
    return (*procedure)(window, message);
  }

  // Sends MessageId::Destroy, then runs `release` on the window's state for
  // the desktop to end what it holds, then forgets the window. Does nothing
  // when the window does not exist or is already being destroyed.
  template <typename Release>
  void Destroy(WindowHandle window, Release&& release) {
    const auto it = entries_.find(window.value);
    if (it == entries_.end() || it->second.destroying) {
      return;
    }
    it->second.destroying = true;
    Send(window, Message(MessageId::Destroy));
    // Still here: the destroying flag keeps a nested Destroy from erasing it.
    release(entries_.at(window.value).state);
    entries_.erase(window.value);
  }

  bool empty() const { return entries_.empty(); }
  // The oldest window; the null handle when there is none.
  WindowHandle First() const {
    return entries_.empty() ? WindowHandle{} : WindowHandle{entries_.begin()->first};
  }
  // Calls `visit(handle, state)` for every window, oldest first.
  template <typename Visit>
  void ForEach(Visit&& visit) {
    for (auto& [value, entry] : entries_) {
      visit(WindowHandle{value}, entry.state);
    }
  }

 private:
  struct Entry {
    State state;
    std::shared_ptr<WindowProcedure> procedure;
    bool destroying = false;
  };

  std::uint64_t nextHandle_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace moxvale::platform
