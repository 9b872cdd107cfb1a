/*
 * Checks that user_data_dir and user_cache_dir read HOME and the XDG variables anew on each call.
 */
#include "webview/user_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::webview {
namespace {

TEST(UserDirs, FollowTheEnvironmentAtEveryCall) {
  setenv("HOME", "/home/one", 1);
  setenv("XDG_DATA_HOME", "/data/first", 1);
  EXPECT_EQ(user_data_dir().value(), "/data/first");
  setenv("XDG_DATA_HOME", "/data/second", 1);
  EXPECT_EQ(user_data_dir().value(), "/data/second");
  // A relative XDG value is ignored like an unset one, falling back under HOME; with neither set,
  // no directory is returned.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(user_data_dir().value(), "/home/one/.local/share");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(user_cache_dir().value(), "/home/one/.cache");
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(user_data_dir().has_value());
}

}  // namespace
}  // namespace orvane::webview
