// The single-instance guard on real lock files in a temporary folder: one copy per session, the global
// lock that a copy of another account finds taken, and the lock files' names and access.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace {

// Two accounts' sessions, one shared global folder. Each TSingleInstance opens its own file
// descriptions, so two of them in one process contend exactly like two processes.
class SingleInstanceTest : public testing::Test {
 protected:
  hx::InstanceLockPaths Session(const std::string& account) const {
    return {(dir_.path() / (account + ".lock")).string(), (dir_.path() / "global.lock").string()};
  }
  hxtest::TempDir dir_;
};

TEST_F(SingleInstanceTest, FirstCopyRunsAndSecondInTheSameSessionStops) {
  hx::TSingleInstance first(Session("alice"));
  ASSERT_FALSE(first.CheckAppAlreadyRunning());
  ASSERT_TRUE(first.AcquireGlobal());

  hx::TSingleInstance second(Session("alice"));
  EXPECT_TRUE(second.CheckAppAlreadyRunning());
  // The first copy keeps both locks: a third try still stops.
  hx::TSingleInstance third(Session("alice"));
  EXPECT_TRUE(third.CheckAppAlreadyRunning());
}

TEST_F(SingleInstanceTest, CopyOfAnotherAccountPassesTheSessionCheckButNotTheGlobalLock) {
  hx::TSingleInstance alice(Session("alice"));
  ASSERT_FALSE(alice.CheckAppAlreadyRunning());
  ASSERT_TRUE(alice.AcquireGlobal());

  hx::TSingleInstance bob(Session("bob"));
  EXPECT_FALSE(bob.CheckAppAlreadyRunning());
  EXPECT_FALSE(bob.AcquireGlobal());
  EXPECT_FALSE(bob.HoldsGlobal());

  // Once the first copy has released the global lock (end of its message loop), the other may run.
  alice.ReleaseGlobal();
  EXPECT_TRUE(bob.AcquireGlobal());
}

TEST_F(SingleInstanceTest, LocksAreFreeAgainOnceTheHolderIsGone) {
  {
    hx::TSingleInstance first(Session("alice"));
    ASSERT_FALSE(first.CheckAppAlreadyRunning());
    ASSERT_TRUE(first.AcquireGlobal());
  }
  hx::TSingleInstance next(Session("alice"));
  EXPECT_FALSE(next.CheckAppAlreadyRunning());
  EXPECT_TRUE(next.AcquireGlobal());
}

TEST_F(SingleInstanceTest, GlobalLockFileIsOpenToEveryAccountWhateverTheUmask) {
  const mode_t old_mask = ::umask(077);
  hx::TSingleInstance first(Session("alice"));
  const bool took = first.AcquireGlobal();
  ::umask(old_mask);
  ASSERT_TRUE(took);
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() / "global.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(SingleInstanceTest, UnusableLockFiles) {
  // A session lock that cannot be made is an error of its own, not "already running".
  hx::TSingleInstance nowhere({(dir_.path() / "missing" / "s.lock").string(), (dir_.path() / "g.lock").string()});
  EXPECT_THROW(nowhere.CheckAppAlreadyRunning(), hx::InstanceGuardError);

  // A global lock that cannot be opened counts as held by another account.
  hx::TSingleInstance denied({(dir_.path() / "s.lock").string(), (dir_.path() / "missing" / "g.lock").string()});
  EXPECT_FALSE(denied.AcquireGlobal());

  // A symlink planted in place of the global lock file is not followed.
  std::filesystem::create_symlink(dir_.path() / "elsewhere", dir_.path() / "planted.lock");
  hx::TSingleInstance planted({(dir_.path() / "s2.lock").string(), (dir_.path() / "planted.lock").string()});
  EXPECT_FALSE(planted.AcquireGlobal());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SingleInstancePaths, FollowTheEnvironment) {
  struct Case {
    const char* runtime;
    const char* global_dir;
    std::string session, global;
  };
  const std::string uid = std::to_string(::getuid());
  const Case cases[] = {
      {"/run/user/1000", nullptr, "/run/user/1000/hx.lock", "/tmp/hx-global.lock"},
      {nullptr, nullptr, "/tmp/hx-" + uid + ".lock", "/tmp/hx-global.lock"},
      {"", nullptr, "/tmp/hx-" + uid + ".lock", "/tmp/hx-global.lock"},
      {"relative/dir", "/var/tmp/x", "/tmp/hx-" + uid + ".lock", "/var/tmp/x/hx-global.lock"},
  };
  for (const Case& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv global("HX_GLOBAL_LOCK_DIR", c.global_dir);
    const hx::InstanceLockPaths paths = hx::DefaultInstanceLockPaths("hx");
    EXPECT_EQ(paths.session, c.session) << (c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(paths.global, c.global);
  }
}

}  // namespace
