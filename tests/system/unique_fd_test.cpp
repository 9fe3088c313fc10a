/*
 * Checks UniqueFd's ownership of file descriptors: a move hands the descriptor over without
 * closing it, assignment and destruction close what was held, and Release gives it back unclosed.
 * Each descriptor comes from /dev/null and is probed with fcntl.
 */
#include "system/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace moxvale::system {
namespace {

// Only EBADF proves the descriptor closed; any other fcntl failure still counts as open.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int OpenNull() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Each descriptor is closed exactly once, by whoever owns it last.
TEST(UniqueFd, ClosesWhatItOwnsWhenOwnershipEnds) {
  int first = -1;
  int second = -1;
  {
    UniqueFd a(OpenNull());
    first = a.get();
    ASSERT_TRUE(a);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first);
    EXPECT_TRUE(IsOpen(first)) << "a move does not close";

    UniqueFd c(OpenNull());
    second = c.get();
    // The move leaves b empty, so b's later destruction closes nothing.
    c = std::move(b);
    EXPECT_FALSE(IsOpen(second)) << "assignment closes the former descriptor";
    EXPECT_EQ(c.get(), first);
  }
  EXPECT_FALSE(IsOpen(first)) << "destruction closes";
}

TEST(UniqueFd, ReleaseGivesUpAndCloseReports) {
  UniqueFd owner(OpenNull());
  const int fd = owner.Release();
  EXPECT_FALSE(owner);
  EXPECT_TRUE(IsOpen(fd)) << "released, not closed";
  owner.Reset(fd);
  EXPECT_TRUE(owner.Close());
  EXPECT_FALSE(owner);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_TRUE(owner.Close()) << "nothing held counts as closed";
}

}  // namespace
}  // namespace moxvale::system
