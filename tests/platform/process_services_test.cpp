// The services that need no display (the single-instance lock, the
// first-run marker, the fatal message's line, starting programs) and the
// headless desktop built on them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_desktop.h"
#include "platform/posix/process_services.h"

namespace moxvale::platform::posix {
namespace {

class ProcessServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/moxvale-posix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    if (const char* home = std::getenv("HOME")) {
      home_ = home;
    }
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    if (home_) {
      setenv("HOME", home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::optional<std::string> home_;
};

TEST_F(ProcessServicesTest, LockPlacesAreTheRuntimeDirectoryThenThePrivateStateDirectory) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  EXPECT_EQ(
      SingleInstanceLockPaths("Moxvale#2"),
      (std::vector{dir_ / "moxvale2" / "Moxvale#2.lock", dir_ / "state" / "moxvale2" / "Moxvale#2.lock"}));
  EXPECT_EQ(SingleInstanceLockPaths("a/b").front(), dir_ / "moxvale2" / "a_b.lock");
  // Relative values are not XDG directories: the runtime place is skipped,
  // the state place falls back to ~/.local/state.
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(SingleInstanceLockPaths("Moxvale#2"),
            std::vector{dir_ / "home" / ".local" / "state" / "moxvale2" / "Moxvale#2.lock"});
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_STATE_HOME");
}

TEST_F(ProcessServicesTest, SecondLockIsRefusedUntilTheFirstIsReleasedAndEverythingIsPrivate) {
  const auto path = dir_ / "private" / "app.lock";
  LockAttempt first = TryInstanceLock(path);
  ASSERT_EQ(first.result, LockAttempt::Result::Acquired);
  EXPECT_EQ(TryInstanceLock(path).result, LockAttempt::Result::Held);
  struct stat info {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  first.lock.reset();
  EXPECT_EQ(TryInstanceLock(path).result, LockAttempt::Result::Acquired);
}

TEST_F(ProcessServicesTest, LoosePermissionsOfOurOwnDirectoryAndFileAreTightened) {
  const auto path = dir_ / "loose" / "app.lock";
  std::filesystem::create_directory(path.parent_path());
  chmod(path.parent_path().c_str(), 0777);
  std::ofstream(path) << "";
  chmod(path.c_str(), 0666);
  EXPECT_EQ(TryInstanceLock(path).result, LockAttempt::Result::Acquired);
  struct stat info {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Whatever is planted at the lock's directory or file makes the place
// unusable: no lock is taken there, nothing it points to is touched, and
// nothing blocks.
TEST_F(ProcessServicesTest, PlantedLockPathsMakeThePlaceUnusable) {
  const uid_t other = 65534;
  const bool root = geteuid() == 0;  // only root can give a file to another user
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(const std::filesystem::path& file)> plant;
  };
  const auto elsewhere = dir_ / "elsewhere";
  const Case cases[] = {
      {"file is a symbolic link", false,
       [&](const auto& file) { std::filesystem::create_symlink(elsewhere, file); }},
      {"file is a directory", false, [](const auto& file) { std::filesystem::create_directory(file); }},
      {"file is a FIFO", false, [](const auto& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"file belongs to another user", true,
       [&](const auto& file) {
         std::ofstream(file) << "";
         ASSERT_EQ(chown(file.c_str(), other, other), 0);
       }},
      {"directory is a symbolic link", false,
       [&](const auto& file) {
         std::filesystem::remove(file.parent_path());
         std::filesystem::create_directory(elsewhere);
         std::filesystem::create_symlink(elsewhere, file.parent_path());
       }},
      {"directory is a file", false,
       [](const auto& file) {
         std::filesystem::remove(file.parent_path());
         std::ofstream(file.parent_path()) << "";
       }},
      {"directory belongs to another user", true,
       [&](const auto& file) { ASSERT_EQ(chown(file.parent_path().c_str(), other, other), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      continue;
    }
    const auto file = dir_ / "place" / "app.lock";
    std::filesystem::create_directory(file.parent_path(), dir_);
    chmod(file.parent_path().c_str(), 0700);
    c.plant(file);
    EXPECT_EQ(TryInstanceLock(file).result, LockAttempt::Result::Unusable);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "app.lock"));
    EXPECT_FALSE(std::filesystem::is_regular_file(elsewhere));
    std::filesystem::remove_all(dir_ / "place");
    std::filesystem::remove_all(elsewhere);
  }
}

// An unusable runtime directory moves the lock to the private state
// directory (made with its parents in a fresh home), where a second
// instance still finds it held.
TEST_F(ProcessServicesTest, AnUnusableRuntimeDirectoryFallsBackAndStillExcludesASecondInstance) {
  std::ofstream(dir_ / "not-a-directory") << "";
  setenv("XDG_RUNTIME_DIR", (dir_ / "not-a-directory").c_str(), 1);
  auto first = InstanceLock::Acquire("Moxvale#2");
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceLock::Acquire("Moxvale#2"));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir_ / "home" / ".local" / "state" / "moxvale2" / "Moxvale#2.lock"));
  unsetenv("XDG_RUNTIME_DIR");
}

// Without a runtime directory, what another user plants in the shared
// temporary directory (a directory, a link, a FIFO under the name a
// per-user place there would have) cannot switch the lock off.
TEST_F(ProcessServicesTest, NothingPlantedInTheTemporaryDirectoryDisablesTheLock) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir_.c_str(), 1);
  const std::filesystem::path shared = dir_ / ("moxvale2-" + std::to_string(geteuid()));
  ASSERT_EQ(mkfifo(shared.c_str(), 0666), 0);
  ::testing::internal::CaptureStderr();
  auto first = InstanceLock::Acquire("Moxvale#2");
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceLock::Acquire("Moxvale#2"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  unsetenv("TMPDIR");
}

// Someone else's directory (and lock, held) where our private state place
// would be does not stop the program: it runs without the lock and says so.
TEST_F(ProcessServicesTest, AnotherUsersLockInTheStatePlaceDoesNotStopUs) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can plant another user's files";
  }
  unsetenv("XDG_RUNTIME_DIR");
  const auto file = SingleInstanceLockPaths("Moxvale#2").back();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "";
  chmod(file.parent_path().c_str(), 0777);
  chmod(file.c_str(), 0666);
  ASSERT_EQ(chown(file.parent_path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  const int theirs = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(InstanceLock::Acquire("Moxvale#2"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "moxvale2: no private directory for the single-instance lock; running without it\n");
  close(theirs);
}

TEST_F(ProcessServicesTest, MarkerIsCreatedOnceWithItsParents) {
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  const auto marker = FirstRunMarkerPath();
  EXPECT_EQ(marker, dir_ / "config" / "Quonley" / "Moxvale 2");
  EXPECT_TRUE(CreateMarkerDirectory(marker));
  EXPECT_TRUE(std::filesystem::is_directory(marker));
  EXPECT_FALSE(CreateMarkerDirectory(marker));

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(FirstRunMarkerPath(), dir_ / ".config" / "Quonley" / "Moxvale 2");
}

TEST_F(ProcessServicesTest, MarkerThatCannotBeCreatedAnswersFalse) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(CreateMarkerDirectory(dir_ / "file" / "Quonley" / "Moxvale 2"));
}

// Without a display the desktop has only its process services: it still
// holds the single-instance lock and writes the fatal message as one line on
// standard error.
TEST_F(ProcessServicesTest, HeadlessDesktopHoldsTheLockAndWritesTheErrorLine) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  const auto first = CreateHeadlessDesktop();
  const auto second = CreateHeadlessDesktop();
  EXPECT_EQ(first->loop(), nullptr);
  EXPECT_EQ(first->windows(), nullptr);
  EXPECT_EQ(first->notificationArea(), nullptr);
  EXPECT_EQ(first->mediaControls(), nullptr);
  EXPECT_EQ(first->keyboardLights(), nullptr);
  EXPECT_TRUE(first->process().AcquireSingleInstance("Moxvale#2"));
  EXPECT_FALSE(second->process().AcquireSingleInstance("Moxvale#2"));
  ::testing::internal::CaptureStderr();
  second->process().ShowFatalMessage("Caption", "No display.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caption: No display.\n");
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ProcessServicesTest, SpawnedChildGetsOneArgumentAndIsReaped) {
  ChildReaper reaper;
  // The address travels as one argument, spaces and quotes included.
  const std::string address = (dir_ / "a b'c;d").string();
  ASSERT_TRUE(reaper.Spawn("touch", {address}));
  EXPECT_FALSE(reaper.Spawn("no-such-program-moxvale", {"x"}));
  ASSERT_EQ(reaper.running(), 1u);
  for (const int fd : reaper.PollFds()) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }
  reaper.Reap();
  EXPECT_EQ(reaper.running(), 0u);
  EXPECT_TRUE(std::filesystem::exists(address));
}

}  // namespace
}  // namespace moxvale::platform::posix
