// The single-instance guard on real lock files in a temporary folder: one copy per session, the global
// lock that a copy of another account finds taken, the lock files' names and access, and what another
// account can plant before the first start (links, folders and files of its own).
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace {

using hxtest::ReadFileBytes;
using hxtest::WriteFileBytes;

// Two accounts' sessions, one shared global folder. Each TSingleInstance opens its own file
// descriptions, so two of them in one process contend exactly like two processes.
class SingleInstanceTest : public testing::Test {
 protected:
  hx::InstanceLockPaths Session(const std::string& account) const {
    return {(dir_.path() / account / "hx.lock").string(), (dir_.path() / "global.lock").string(), ""};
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

constexpr uid_t kOtherAccount = 65534;  // "nobody"

// Runs `body` in a child process that has become another account and returns its exit status (-1 when it
// did not end normally). The tests run as root, which is what lets them fake a second account.
int AsOtherAccount(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherAccount, kOtherAccount, kOtherAccount) != 0 ||
        ::setresuid(kOtherAccount, kOtherAccount, kOtherAccount) != 0) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SingleInstanceTest, ACopyOfAnotherAccountSeesTheGlobalLockWhateverTheUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  // The global folder is shared by every account, like the sticky /tmp.
  const std::filesystem::path shared = dir_.path() / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(shared.c_str(), 01777);
  const hx::InstanceLockPaths alice{(dir_.path() / "alice" / "hx.lock").string(), (shared / "g.lock").string(), ""};
  const hx::InstanceLockPaths bob{"/nonexistent/bob.lock", (shared / "g.lock").string(), ""};

  const mode_t old_mask = ::umask(077);
  hx::TSingleInstance first(alice);
  const bool took = first.AcquireGlobal();
  ::umask(old_mask);
  ASSERT_TRUE(took);
  // Bob opens Alice's file and finds it locked; once Alice has let go, he takes it. A file that Bob
  // could not open would stop him even then.
  EXPECT_EQ(AsOtherAccount([&] { return hx::TSingleInstance(bob).AcquireGlobal() ? 1 : 0; }), 0);
  first.ReleaseGlobal();
  EXPECT_EQ(AsOtherAccount([&] { return hx::TSingleInstance(bob).AcquireGlobal() ? 1 : 0; }), 1);
  struct stat st {};
  ASSERT_EQ(::stat((shared / "g.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u) << "nobody else may write it";
}

TEST_F(SingleInstanceTest, UnusableLockFiles) {
  // A session lock that cannot be made anywhere is an error of its own, not "already running".
  WriteFileBytes(dir_.path() / "a-file", "");
  hx::TSingleInstance nowhere({(dir_.path() / "a-file" / "s" / "s.lock").string(), (dir_.path() / "g.lock").string(),
                               (dir_.path() / "a-file" / "t" / "s.lock").string()});
  EXPECT_THROW(nowhere.CheckAppAlreadyRunning(), hx::InstanceGuardError);

  // A global lock that cannot be opened counts as held by another account.
  hx::TSingleInstance denied(
      {(dir_.path() / "s" / "s.lock").string(), (dir_.path() / "a-file" / "g.lock").string(), ""});
  EXPECT_FALSE(denied.AcquireGlobal());

  // Neither a link nor a pipe planted in place of the global lock file is followed or waited on.
  std::filesystem::create_symlink(dir_.path() / "elsewhere", dir_.path() / "planted.lock");
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.lock").c_str(), 0666), 0);
  for (const char* planted : {"planted.lock", "pipe.lock"}) {
    hx::TSingleInstance copy({(dir_.path() / "s2" / "s.lock").string(), (dir_.path() / planted).string(), ""});
    EXPECT_FALSE(copy.AcquireGlobal()) << planted;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));
}

// What another account can put in place of the session's lock folder in the shared /tmp before the
// first start: the station neither follows it nor lets it decide whether the station runs.
TEST_F(SingleInstanceTest, TheSessionLockFolderMustBeTheAccountsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to fake another account's folder";
  const std::filesystem::path target = dir_.path() / "their-folder";
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> plant;
    bool first_choice_used;  // otherwise the second choice (the account's cache folder)
  };
  const Case cases[] = {
      {"nothing planted", [](const std::filesystem::path&) {}, true},
      {"a link to a folder",
       [&](const std::filesystem::path& folder) {
         std::filesystem::create_directories(target);
         std::filesystem::create_directory_symlink(target, folder);
       },
       false},
      {"a folder of another account",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0777);
         ASSERT_EQ(::chown(folder.c_str(), kOtherAccount, kOtherAccount), 0);
       },
       false},
      // The account's own folder left open to others is closed again; what others put in it meanwhile
      // (a link to some file, a file of their own) is replaced, never used.
      {"own folder open to others, a link in it",
       [&](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0777);
         std::filesystem::create_directories(target);
         WriteFileBytes(target / "victim", "keep");
         std::filesystem::create_symlink(target / "victim", folder / "hx.lock");
       },
       true},
      {"own folder open to others, another account's file in it",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0775);
         WriteFileBytes(folder / "hx.lock", "");
         ASSERT_EQ(::chown((folder / "hx.lock").c_str(), kOtherAccount, kOtherAccount), 0);
       },
       true},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::filesystem::path base = dir_.path() / std::to_string(++round);
    std::filesystem::create_directory(base);
    const hx::InstanceLockPaths paths{(base / "tmp-folder" / "hx.lock").string(), (base / "g.lock").string(),
                                      (base / "cache" / "hx" / "hx.lock").string()};
    c.plant(base / "tmp-folder");

    hx::TSingleInstance first(paths);
    ASSERT_FALSE(first.CheckAppAlreadyRunning()) << c.what;
    // A second copy of the same session finds the same file and stops.
    hx::TSingleInstance second(paths);
    EXPECT_TRUE(second.CheckAppAlreadyRunning()) << c.what;

    const std::filesystem::path used = c.first_choice_used ? base / "tmp-folder" : base / "cache" / "hx";
    struct stat st {};
    ASSERT_EQ(::lstat(used.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
    EXPECT_EQ(st.st_mode & 0022, 0u) << c.what;
    ASSERT_EQ(::lstat((used / "hx.lock").c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
    if (c.first_choice_used) {
      EXPECT_FALSE(std::filesystem::exists(base / "cache")) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(base / "tmp-folder" / "hx.lock")))
          << c.what << ": wrote into a folder that is not the account's own";
    }
    EXPECT_FALSE(std::filesystem::exists(target / "hx.lock")) << c.what << ": followed the link";
    if (std::filesystem::exists(target / "victim")) {
      EXPECT_EQ(ReadFileBytes(target / "victim"), "keep") << c.what;
    }
    std::filesystem::remove_all(target);
  }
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
    const char* cache;
    const char* home;
    const char* global_dir;
    std::string session, fallback, global;
  };
  const std::string in_tmp = "/tmp/hx-" + std::to_string(::geteuid()) + "/hx.lock";
  const Case cases[] = {
      {"/run/user/1000", nullptr, "/home/a", nullptr, "/run/user/1000/hx.lock", in_tmp, "/tmp/hx-global.lock"},
      {nullptr, nullptr, "/home/a", nullptr, in_tmp, "/home/a/.cache/hx/hx.lock", "/tmp/hx-global.lock"},
      {"", "/var/cache/a", "/home/a", nullptr, in_tmp, "/var/cache/a/hx/hx.lock", "/tmp/hx-global.lock"},
      {"relative/dir", "relative", nullptr, "/var/tmp/x", in_tmp, "", "/var/tmp/x/hx-global.lock"},
  };
  for (const Case& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    ScopedEnv home("HOME", c.home);
    ScopedEnv global("HX_GLOBAL_LOCK_DIR", c.global_dir);
    const hx::InstanceLockPaths paths = hx::DefaultInstanceLockPaths("hx");
    const std::string what = c.runtime ? c.runtime : "(unset)";
    EXPECT_EQ(paths.session, c.session) << what;
    EXPECT_EQ(paths.session_fallback, c.fallback) << what;
    EXPECT_EQ(paths.global, c.global) << what;
  }
}

}  // namespace
