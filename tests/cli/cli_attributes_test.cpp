// What folders made take from their source folders, on real folders, with stat,
// getfacl and getfattr as the judges: modes with setgid and sticky whatever the umask,
// access and default ACLs exactly the source's whatever the destination passes on,
// user attributes byte for byte, owners as root and the refusal as an ordinary user,
// the chain's own folders, folders there already left alone, and a few thousand
// folders of random attributes made alike by any number of walkers.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "support/command_output.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::Cli;
using testing::CliResult;
using testing::TempFolder;

// A folder as the system's own tools tell it: mode, owner, group and modification
// time (stat), the ACLs (getfacl) and the user attributes (getfattr), without its name.
std::string Told(const stdfs::path& folder) {
  const std::string q = "'" + folder.string() + "'";
  return testing::CommandOutput("stat -c '%a %U %G %y' " + q + " && getfacl -cp " + q +
                                " 2>&1 && getfattr -d -m '^user\\.' -e hex --absolute-names " + q +
                                " 2>&1 | grep -v '^# file'");
}

// Every folder below `root` (itself as ""), relative.
std::vector<std::string> FoldersBelow(const stdfs::path& root) {
  std::vector<std::string> out{""};
  const std::size_t prefix = root.string().size() + 1;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (e.is_directory() && !e.is_symlink()) out.push_back(e.path().string().substr(prefix));
  }
  return out;
}

// Each folder of `src`'s tree and its namesake below `dst` are told alike.
void ExpectAlike(const stdfs::path& src, const stdfs::path& dst) {
  for (const std::string& rel : FoldersBelow(src)) {
    EXPECT_EQ(Told(dst / rel), Told(src / rel)) << "folder: " << rel;
  }
}

void SetTime(const stdfs::path& p, long seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The umask of the test process (and the program it starts) for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

class CarriedAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give folders to another user";
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr || access("/usr/bin/setfacl", X_OK) != 0 ||
        access("/usr/bin/getfattr", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs the user nobody, setpriv, and the acl and attr tools";
    }
    setenv("LC_ALL", "C", 1);
    // A project template: group-only folders, a read-only one with subfolders, a
    // shared one with setgid and sticky, attributes with bytes that are no text.
    tmp.Folders(
        {"src/Proj/Management/Budget", "src/Proj/HR/Files", "src/Proj/Shared", "src/Proj/Leaf"});
    Sh("cd '" + tmp.str() +
       "/src' && chmod 0751 . && chmod 0750 Proj"
       " && setfacl -m g:nogroup:rx Proj && setfattr -n user.note -v 0x00ff0a01 Proj"
       " && chown nobody:nogroup Proj/Management && chmod 2770 Proj/Management"
       " && setfacl -m u:nobody:rwx -d -m g:nogroup:rwx Proj/Management"
       " && chmod 0700 Proj/Management/Budget && chmod 1777 Proj/HR/Files"
       " && chmod 0555 Proj/HR && chmod 3775 Proj/Shared && chown :nogroup Proj/Shared"
       " && chmod 0511 Proj/Leaf && setfattr -n user.bin -v 0x000102ff Proj/Leaf");
    long t = 1000000000;
    for (const char* f : {"src", "src/Proj", "src/Proj/Management", "src/Proj/Management/Budget",
                          "src/Proj/HR/Files", "src/Proj/HR", "src/Proj/Shared", "src/Proj/Leaf"}) {
      SetTime(tmp.path() / f, t += 86400);
    }
  }
  void Sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  // A destination whose default ACL would give every new folder an entry of nobody's.
  std::string Destination(const std::string& name) {
    tmp.Folders({name.c_str()});
    Sh("setfacl -d -m u:nobody:rx '" + At(name) + "'");
    return At(name);
  }
  std::string At(const std::string& relative) const { return tmp.str() + "/" + relative; }
  TempFolder tmp;
};

TEST_F(CarriedAttributes, AnArchiveGivesEveryFolderMadeItsSourcesModeAclsOwnerAttributesAndTime) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const std::string dst = Destination(std::string("dst") + jobs);
    Umask restrictive(077);
    // The chain's own folders (src and Proj) from the source's folders of that place.
    const CliResult r = Cli(
        tmp, {"--tree", "--archive", "--jobs", jobs, "--select", "src/Proj", At("src/Proj"), dst});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectAlike(At("src/Proj"), dst + "/src/Proj");
    EXPECT_EQ(Told(dst + "/src"), Told(At("src")));
  }
}

TEST_F(CarriedAttributes, FoldersThereAlreadyKeepTheirsAndADryRunChangesNothing) {
  const std::string dst = Destination("dst");
  tmp.Folders({"dst/Proj/HR"});
  chmod(At("dst/Proj").c_str(), 0705);
  chmod(At("dst/Proj/HR").c_str(), 0711);
  const std::string proj = Told(At("dst/Proj"));
  const std::string hr = Told(At("dst/Proj/HR"));
  const CliResult dry =
      Cli(tmp, {"--tree", "-a", "--dry-run", "--select", "Proj", At("src/Proj"), dst});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Told(At("dst/Proj")), proj);
  EXPECT_FALSE(stdfs::exists(At("dst/Proj/Shared")));

  const CliResult r =
      Cli(tmp, {"--tree", "--perms", "--owner", "--select", "Proj", At("src/Proj"), dst});
  ASSERT_EQ(r.status, 0) << r.err;
  // Modes and ACLs of what was there stay (its time changes: folders were made in it):
  // all that is told but the time.
  auto permissions = [](const std::string& told) {
    const std::size_t time = told.find(' ', told.find(' ', told.find(' ') + 1) + 1);
    return told.substr(0, time) + told.substr(told.find('\n'));
  };
  EXPECT_EQ(permissions(Told(At("dst/Proj"))), permissions(proj));
  EXPECT_EQ(permissions(Told(At("dst/Proj/HR"))), permissions(hr));
  EXPECT_EQ(permissions(Told(At("dst/Proj/HR/Files"))), permissions(Told(At("src/Proj/HR/Files"))));
  EXPECT_EQ(permissions(Told(At("dst/Proj/Management"))),
            permissions(Told(At("src/Proj/Management"))));
}

TEST_F(CarriedAttributes, AnOrdinaryUserReplicatesReadOnlyFoldersAndIsRefusedTheOwner) {
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                              "--regid=nogroup", "--clear-groups"};
  // nobody's own source: read-only folders that hold subfolders.
  tmp.Folders({"mine/Ro/Inner/Deep", "mine/Ro/Other", "out"});
  Sh("chown -R nobody:nogroup '" + At("mine") + "' '" + At("out") + "'");
  Sh("cd '" + At("mine") +
     "' && chmod 0555 Ro/Inner Ro && chmod 2750 Ro/Other"
     " && setfattr -n user.k -v 0xfe00 Ro/Inner");
  Umask restrictive(077);
  const CliResult refused =
      Cli(tmp, {"--tree", "--owner", At("mine/Ro"), At("out")}, nullptr, as_nobody);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("right to give folders away"), std::string::npos) << refused.err;
  EXPECT_TRUE(stdfs::is_empty(At("out")));

  // --archive takes the owner only where the run may give folders away.
  const CliResult r =
      Cli(tmp, {"--tree", "-a", "--select", "Ro", At("mine/Ro"), At("out")}, nullptr, as_nobody);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectAlike(At("mine/Ro"), At("out/Ro"));
}

// A folder's ACL as the system stores it: version 2, then entries of tag, permission
// and id, sorted by tag and id.
std::string Acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string out(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(out.data(), &version, 4);
  for (const auto& [tag, perm, id] : entries) {
    char e[8];
    const std::uint16_t t = static_cast<std::uint16_t>(tag);
    const std::uint16_t p = static_cast<std::uint16_t>(perm);
    std::memcpy(e, &t, 2);
    std::memcpy(e + 2, &p, 2);
    std::memcpy(e + 4, &id, 4);
    out.append(e, 8);
  }
  return out;
}

// Everything carried of every folder below `root`, read with the system's calls.
std::map<std::string, std::string> Snapshot(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const std::string& rel : FoldersBelow(root)) {
    const std::string p = (root / rel).string();
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                    std::to_string(st.st_gid) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec);
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default", "user.a"}) {
      char value[256];
      const ssize_t n = getxattr(p.c_str(), name, value, sizeof value);
      s += "|" + (n < 0 ? std::string("-") : std::string(value, static_cast<std::size_t>(n)));
    }
    out[rel.empty() ? "." : rel] = s;
  }
  return out;
}

TEST_F(CarriedAttributes, AnyNumberOfWalkersGivesAFewThousandFoldersTheirAttributesAlike) {
  const uid_t nobody = getpwnam("nobody")->pw_uid;
  std::mt19937 random(27);
  const mode_t modes[] = {0755, 0700, 0555, 02770, 01777, 03775, 0511, 0750};
  // 12 x 12 x 14 folders and their parents.
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      for (int c = 0; c < 14; ++c) {
        stdfs::create_directories(tmp.path() / "many" / std::to_string(a) / std::to_string(b) /
                                  std::to_string(c));
      }
    }
  }
  std::vector<std::string> all = FoldersBelow(tmp.path() / "many");
  // Deepest first, so that a read-only folder is made read-only after what is in it.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->empty()) continue;
    const std::string p = (tmp.path() / "many" / *it).string();
    const std::uint32_t r = random();
    if (r % 3 == 0) {
      const std::string value = {'\0', static_cast<char>(r >> 8), '\xff'};
      ASSERT_EQ(setxattr(p.c_str(), "user.a", value.data(), value.size(), 0), 0);
    }
    if (r % 5 == 0) {
      const std::string acl =
          Acl({{1, 7, ~0u}, {2, 5, nobody}, {4, 5, ~0u}, {16, 7, ~0u}, {32, 0, ~0u}});
      ASSERT_EQ(setxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    }
    if (r % 7 == 0) {
      const std::string acl = Acl({{1, 7, ~0u}, {4, 5, ~0u}, {32, 5, ~0u}});
      ASSERT_EQ(setxattr(p.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    }
    if (r % 2 == 0) {
      ASSERT_EQ(chown(p.c_str(), nobody, static_cast<gid_t>(r % 100)), 0);
    }
    if (r % 5 != 0) {
      ASSERT_EQ(chmod(p.c_str(), modes[(r >> 4) % 8]), 0);
    }
    SetTime(p, 900000000 + static_cast<long>(r % 100000000));
  }
  const auto expected = Snapshot(tmp.path() / "many");
  ASSERT_GT(expected.size(), 2100u);
  Umask restrictive(027);
  for (const char* jobs : {"1", "4", "16"}) {
    SCOPED_TRACE(jobs);
    const std::string dst = Destination(std::string("copy") + jobs);
    const CliResult r =
        Cli(tmp, {"--tree", "--archive", "--jobs", jobs, "--select", "", At("many"), dst});
    ASSERT_EQ(r.status, 0) << r.err;
    auto made = Snapshot(dst);
    made.erase(".");  // the destination itself was there already
    auto want = expected;
    want.erase(".");
    EXPECT_TRUE(made == want) << "folders differing: " << [&] {
      std::string d;
      for (const auto& [k, v] : want) {
        if (made[k] != v) d += k + " ";
        if (d.size() > 200) break;
      }
      return d;
    }();
  }
}

}  // namespace
}  // namespace delver
