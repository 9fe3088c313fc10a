/*
 * Makes a close-on-exec pipe and starts the watcher thread before it installs the SIGINT and
 * SIGTERM handlers, so a signal always finds a reader. Each handler call writes one byte; the
 * watcher runs onSignal_, then posts Close through the loop if PostTo has set one, or else sets
 * pending_ for PostTo to post. The destructor restores the old handlers, then sends the stop byte
 * and joins the watcher.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

namespace moxvale::app {

namespace {

constexpr std::array<int, 2> kSignals{SIGINT, SIGTERM};
// The watcher treats every byte other than kStopByte as a signal.
constexpr char kSignalByte = 'S';
constexpr char kStopByte = 'Q';

// The pipe's write end, for the signal handler: a lock-free atomic is all a
// handler may touch.
std::atomic<int> signalPipe{-1};
// Filled by the constructor at the same index as kSignals, put back by the destructor.
std::array<struct sigaction, kSignals.size()> formerActions{};

extern "C" void OnTerminationSignal(int /*signal*/) {
  // write may change errno, and the interrupted code may be reading it.
  const int savedErrno = errno;
  const char byte = kSignalByte;
  [[maybe_unused]] const ssize_t written = write(signalPipe.load(), &byte, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  readEnd_.Reset(ends[0]);
  writeEnd_.Reset(ends[1]);
  // A full pipe drops the byte rather than blocking the handler; one
  // pending byte is enough to start the shutdown.
  fcntl(writeEnd_.get(), F_SETFL, O_NONBLOCK);
  signalPipe.store(writeEnd_.get());
  watcher_ = std::thread([this] { Watch(); });

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &action, &formerActions[i]);
  }
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &formerActions[i], nullptr);
  }
  signalPipe.store(-1);
  const char byte = kStopByte;
  // The stop byte must arrive, or the join below waits forever; EAGAIN means the pipe is full, so
  // this retries until the watcher drains it.
  while (write(writeEnd_.get(), &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  watcher_.join();
}

void TerminationSignals::PostTo(platform::EventLoop& loop, platform::WindowHandle target) {
  const std::lock_guard lock(mutex_);
  loop_ = &loop;
  target_ = target;
  // Clearing pending_ means a signal that came early is posted once, here.
  if (std::exchange(pending_, false)) {
    PostClose();
  }
}

void TerminationSignals::StopPosting() {
  const std::lock_guard lock(mutex_);
  loop_ = nullptr;
}

void TerminationSignals::PostClose() {
  loop_->Post(target_, platform::Message(platform::MessageId::Close));
}

void TerminationSignals::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t got = read(readEnd_.get(), &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A return of 0 means end of file, and any read error other than EINTR also ends the watcher.
    if (got <= 0 || byte == kStopByte) {
      return;
    }
    if (onSignal_) {
      onSignal_();
    }
    const std::lock_guard lock(mutex_);
    if (loop_ != nullptr) {
      PostClose();
    } else {
      pending_ = true;
    }
  }
}

}  // namespace moxvale::app
