// Reading the desktop's DIR/env and DIR/unset, and the environment a child
// inside the desktop gets.

#include "support/desktop_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace hark::testing {
namespace {

class DesktopEnvFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array.
    char name[] = "/tmp/hark-desktop-env-test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const char* file, const std::string& text) { std::ofstream(dir_ / file) << text; }

  std::filesystem::path dir_;
};

TEST_F(DesktopEnvFiles, ChildEnvironmentOverridesAndRemovesTheCallersVariables) {
  // The value itself holds an equals sign: only the first one separates name from value.
  write("env", "DISPLAY=:7\nHARK_TEST_OVERRIDDEN=inside=desktop\n");
  write("unset", "HARK_TEST_FOREIGN\n");
  // One variable for each fate: replaced by env, removed by unset, and passed on untouched.
  setenv("HARK_TEST_OVERRIDDEN", "outside", 1);
  setenv("HARK_TEST_FOREIGN", "1", 1);
  setenv("HARK_TEST_KEPT", "kept", 1);

  DesktopEnv desktop = readDesktopEnv(dir_);
  std::vector<std::string> environment = childEnvironment(desktop);
  // The child's environment is already built; this only keeps the variables from reaching later
  // tests in the same process.
  unsetenv("HARK_TEST_OVERRIDDEN");
  unsetenv("HARK_TEST_FOREIGN");
  unsetenv("HARK_TEST_KEPT");

  EXPECT_EQ(desktop.display(), ":7");
  auto count = [&](const std::string& prefix) {
    return std::count_if(environment.begin(), environment.end(),
                         [&](const std::string& entry) { return entry.starts_with(prefix); });
  };
  // Counted by name first and then with the value: a single entry shows that "outside" was
  // replaced, not left beside the new one.
  EXPECT_EQ(count("HARK_TEST_OVERRIDDEN="), 1);
  EXPECT_EQ(count("HARK_TEST_OVERRIDDEN=inside=desktop"), 1);
  EXPECT_EQ(count("DISPLAY="), 1);
  EXPECT_EQ(count("DISPLAY=:7"), 1);
  EXPECT_EQ(count("HARK_TEST_FOREIGN="), 0);
  EXPECT_EQ(count("HARK_TEST_KEPT=kept"), 1);
}

TEST_F(DesktopEnvFiles, MissingOrMalformedFilesAreErrorsNotAnEmptyDesktop) {
  EXPECT_THROW(readDesktopEnv(dir_), std::runtime_error);
  // With unset in place, the two failures that follow can only come from what env holds.
  write("unset", "");
  write("env", "DISPLAY=:7\nnot an assignment\n");
  EXPECT_THROW(readDesktopEnv(dir_), std::runtime_error);
  write("env", "HOME=/tmp\n");
  EXPECT_THROW(readDesktopEnv(dir_), std::runtime_error) << "a desktop without DISPLAY";
}

}  // namespace
}  // namespace hark::testing
