#pragma once

// What happens when the connection to the X server breaks (the server died
// or was killed): Xlib cannot go on with a broken connection and ends the
// process from inside the failing call. Before it does, the program says so
// in one line of its own on standard error and removes the files that only
// described state held on that server, so the next start finds nothing of
// this run to clean up.

#include <filesystem>

namespace moxvale::platform::x11 {

// Installs the process-wide handler of a broken X connection (once).
void InstallLostServerHandler();

// `path` is removed if the server is lost while it is registered.
void RemoveWhenServerIsLost(const std::filesystem::path& path);
// The program removed or took over `path` itself.
void ForgetWhenServerIsLost(const std::filesystem::path& path);

// The line written when the connection breaks.
inline constexpr const char* kLostServerMessage = "moxvale2: the connection to the X server was lost\n";

}  // namespace moxvale::platform::x11
