#include "platform/x11/keyboard_lights.h"

#include <X11/XKBlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "platform/x11/lost_server.h"
#include "system/unique_fd.h"

namespace moxvale::platform::x11 {

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 3> kNames{"Num Lock", "Caps Lock", "Scroll Lock"};
using IndicatorNames = std::array<Atom, 3>;
using IndicatorMaps = std::array<XkbIndicatorMapRec, 3>;

IndicatorNames InternNames(Display* display) {
  IndicatorNames names{};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    names[i] = XInternAtom(display, kNames[i], False);
  }
  return names;
}

// All three lights off, then the maps put back, so the lights follow the
// locks again; done when the server has it.
void GiveBack(Display* display, const IndicatorNames& names, IndicatorMaps maps) {
  for (const Atom name : names) {
    XkbSetNamedIndicator(display, name, True, False, False, nullptr);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    XkbSetNamedIndicator(display, names[i], False, False, False, &maps[i]);
  }
  XSync(display, False);
}

// The process that holds the lights: its id and its start time (in clock
// ticks since boot), so that a process id used again later does not pass
// for the holder.
struct Holder {
  long pid = 0;
  unsigned long long started = 0;
};

// At most `limit` bytes of the file open as `fd`.
std::optional<std::string> ReadUpTo(const system::UniqueFd& fd, std::size_t limit) {
  std::string text(limit, '\0');
  std::size_t size = 0;
  for (;;) {
    const ssize_t count = read(fd.get(), text.data() + size, limit - size);
    if (count > 0 && (size += static_cast<std::size_t>(count)) < limit) {
      continue;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return std::nullopt;
    }
    text.resize(size);
    return text;
  }
}

std::optional<unsigned long long> ProcessStartTime(long pid) {
  const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
  const system::UniqueFd fd(open(statPath.c_str(), O_RDONLY | O_CLOEXEC));
  const std::optional<std::string> line = fd ? ReadUpTo(fd, 1024) : std::nullopt;
  if (!line) {
    return std::nullopt;
  }
  const std::string& text = *line;
  // The command name, in parentheses, may hold anything. After it come the
  // state, the parent and so on; the start time is the twentieth field.
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string skipped;
  for (int i = 0; i < 19 && fields >> skipped; ++i) {
  }
  unsigned long long started = 0;
  if (!(fields >> started)) {
    return std::nullopt;
  }
  return started;
}

bool StillRuns(const Holder& holder) {
  if (holder.started == 0) {
    // Its start time could not be read: any process of that id counts.
    return kill(static_cast<pid_t>(holder.pid), 0) == 0 || errno == EPERM;
  }
  return ProcessStartTime(holder.pid) == holder.started;
}

// The kept maps: a header line, the holder, then one line of numbers per
// indicator.
constexpr std::string_view kRecordHeader = "moxvale2 keyboard lights 1";
constexpr std::size_t kMaxRecordBytes = 4096;

struct Record {
  Holder holder;
  IndicatorMaps maps{};
};

std::string FormatRecord(const Record& record) {
  std::ostringstream out;
  out << kRecordHeader << '\n' << record.holder.pid << ' ' << record.holder.started << '\n';
  for (const XkbIndicatorMapRec& map : record.maps) {
    out << unsigned{map.flags} << ' ' << unsigned{map.which_groups} << ' ' << unsigned{map.groups} << ' '
        << unsigned{map.which_mods} << ' ' << unsigned{map.mods.mask} << ' ' << unsigned{map.mods.real_mods}
        << ' ' << unsigned{map.mods.vmods} << ' ' << map.ctrls << '\n';
  }
  return out.str();
}

std::optional<Record> ParseRecord(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  Record record;
  if (!std::getline(in, header) || header != kRecordHeader ||
      !(in >> record.holder.pid >> record.holder.started) || record.holder.pid <= 0) {
    return std::nullopt;
  }
  for (XkbIndicatorMapRec& map : record.maps) {
    std::array<unsigned, 7> small{};  // the byte fields, then the virtual modifiers
    unsigned ctrls = 0;
    for (unsigned& value : small) {
      in >> value;
    }
    if (!(in >> ctrls) ||
        std::ranges::any_of(small.begin(), small.end() - 1, [](unsigned v) { return v > 0xFF; }) ||
        small.back() > 0xFFFF) {
      return std::nullopt;
    }
    map.flags = static_cast<unsigned char>(small[0]);
    map.which_groups = static_cast<unsigned char>(small[1]);
    map.groups = static_cast<unsigned char>(small[2]);
    map.which_mods = static_cast<unsigned char>(small[3]);
    map.mods.mask = static_cast<unsigned char>(small[4]);
    map.mods.real_mods = static_cast<unsigned char>(small[5]);
    map.mods.vmods = static_cast<unsigned short>(small[6]);
    map.ctrls = ctrls;
  }
  return record;
}

// The text of `path` when it is a small regular file of this user's, not a
// link; nothing otherwise.
std::optional<std::string> ReadOwnFile(const fs::path& path) {
  const system::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return std::nullopt;
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      status.st_size > static_cast<off_t>(kMaxRecordBytes)) {
    return std::nullopt;
  }
  return ReadUpTo(fd, kMaxRecordBytes);
}

// Puts a file of `text` at `path` in one step: written beside it with mode
// 0600, then renamed over it, so a reader never sees half of it and a link
// planted at `path` is replaced, never followed.
bool ReplaceOwnFile(const fs::path& path, std::string_view text) {
  const std::string temporary = path.string() + "." + std::to_string(getpid()) + ".new";
  unlink(temporary.c_str());
  system::UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    return false;
  }
  bool written = true;
  while (written && !text.empty()) {
    const ssize_t count = write(fd.get(), text.data(), text.size());
    if (count > 0) {
      text.remove_prefix(static_cast<std::size_t>(count));
    } else {
      written = count < 0 && errno == EINTR;
    }
  }
  written = fd.Close() && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Gives back the maps kept by a holder that has ended; false when the
// holder still runs.
bool RestoreIfAbandoned(Display* display, const std::optional<fs::path>& path) {
  if (!path) {
    return true;
  }
  const std::optional<std::string> text = ReadOwnFile(*path);
  if (!text) {
    return true;  // none, or not a file of ours: left alone
  }
  const std::optional<Record> record = ParseRecord(*text);
  if (record && StillRuns(record->holder)) {
    return false;
  }
  if (record) {
    GiveBack(display, InternNames(display), record->maps);
  }
  unlink(path->c_str());
  return true;
}

// XKB ties the Num Lock and Caps Lock indicators to their lock modifiers
// and recomputes them on every state change. For the run each indicator's
// map gets the no-automatic flag, so only XkbSetNamedIndicator moves it;
// the lock modifiers themselves are never touched. Close switches all off
// and puts the saved maps back, so the lights follow the locks again, and
// then removes the kept copy of the maps.
class XkbLights final : public KeyboardLights {
 public:
  XkbLights(std::shared_ptr<Connection> connection, IndicatorNames names, IndicatorMaps originals,
            std::optional<fs::path> keptAt)
      : connection_(std::move(connection)), names_(names), originals_(originals), keptAt_(std::move(keptAt)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      XkbIndicatorMapRec map = originals_[i];
      map.flags = static_cast<unsigned char>((map.flags | XkbIM_NoAutomatic) & ~XkbIM_NoExplicit);
      XkbSetNamedIndicator(display(), names_[i], False, False, False, &map);
    }
    Set(LightSet{});
    // The maps are the server's: a run that loses the server leaves nothing
    // for the next start to give back.
    if (keptAt_) {
      RemoveWhenServerIsLost(*keptAt_);
    }
  }
  ~XkbLights() override { Close(); }

  // Only what changes goes to the server, light by light: the program sets
  // the lights on every tick of its pulse, and most ticks change nothing.
  // The requests are not flushed here: the loop flushes when its turn ends,
  // so a tick's lights go out in one write with the tick's present and wake
  // the server once.
  void Set(LightSet lights) override {
    if (closed_) {
      return;
    }
    const std::array<bool, 3> states{lights.numLock, lights.capsLock, lights.scrollLock};
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!shown_ || (*shown_)[i] != states[i]) {
        XkbSetNamedIndicator(display(), names_[i], True, states[i] ? True : False, False, nullptr);
      }
    }
    shown_ = states;
  }

  void Close() override {
    if (closed_) {
      return;
    }
    closed_ = true;
    GiveBack(display(), names_, originals_);
    if (keptAt_) {
      ForgetWhenServerIsLost(*keptAt_);
      unlink(keptAt_->c_str());
    }
  }

  // On a connection of its own: Xlib connections are not shared between
  // threads, and the program's own may be the one that is stuck. Atoms are
  // the server's, the same on every connection. When the server cannot be
  // reached the kept copy of the maps stays, for the next run to restore.
  std::function<void()> MakeRescue() const override {
    return [name = std::string(DisplayString(display())), names = names_, originals = originals_,
            keptAt = keptAt_] {
      Display* own = XOpenDisplay(name.c_str());
      if (own == nullptr) {
        return;
      }
      GiveBack(own, names, originals);
      XCloseDisplay(own);
      if (keptAt) {
        unlink(keptAt->c_str());
      }
    };
  }

 private:
  Display* display() const { return connection_->display(); }

  std::shared_ptr<Connection> connection_;
  IndicatorNames names_;
  IndicatorMaps originals_;
  std::optional<fs::path> keptAt_;
  std::optional<std::array<bool, 3>> shown_;  // what the server was last told, by light
  bool closed_ = false;
};

}  // namespace

std::optional<fs::path> KeptLightsPath(std::string_view displayName) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat status {};
  if (runtime == nullptr || runtime[0] != '/' || stat(runtime, &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  std::string name = "moxvale2-lights-";
  for (const char c : displayName) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    name += plain ? c : '_';
  }
  return fs::path(runtime) / name;
}

void RestoreAbandonedLights(const Connection& connection) {
  Display* display = connection.display();
  RestoreIfAbandoned(display, KeptLightsPath(DisplayString(display)));
}

std::unique_ptr<KeyboardLights> OpenXkbLights(std::shared_ptr<Connection> connection) {
  Display* display = connection->display();
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    return nullptr;
  }
  std::optional<fs::path> keptAt = KeptLightsPath(DisplayString(display));
  if (!RestoreIfAbandoned(display, keptAt)) {
    return nullptr;
  }
  const IndicatorNames names = InternNames(display);
  Record record{{getpid(), ProcessStartTime(getpid()).value_or(0)}, {}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    int index = 0;
    Bool state = False;
    Bool real = False;
    if (!XkbGetNamedIndicator(display, names[i], &index, &state, &record.maps[i], &real) || !real) {
      return nullptr;
    }
  }
  // The maps are kept before they are changed; without the file the lights
  // still work, only a crash would leave them taken over.
  if (keptAt && !ReplaceOwnFile(*keptAt, FormatRecord(record))) {
    keptAt.reset();
  }
  return std::make_unique<XkbLights>(std::move(connection), names, record.maps, std::move(keptAt));
}

}  // namespace moxvale::platform::x11
