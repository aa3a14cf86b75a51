// CopyChildTimes: a folder's times carried over to its namesake, on real folders and in
// memory, never through a link.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "paths/file_system.h"
#include "paths/memory_file_system.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace delver {
namespace {

namespace stdfs = std::filesystem;
#define P(s) PathText(DV_PATH(s))

struct Parents {
  std::unique_ptr<FolderHandle> src, dst;
};

Parents Open(FileSystem& fs, const stdfs::path& src, const stdfs::path& dst) {
  Parents p;
  EXPECT_TRUE(fs.OpenFolder(src.native(), p.src).ok());
  EXPECT_TRUE(fs.OpenFolder(dst.native(), p.dst).ok());
  return p;
}

TEST(FolderTimes, TheSourceFoldersModificationTimeIsCopiedExactly) {
  testing::TempFolder tmp;
  tmp.Folders({"src/a", "dst/a", "dst/b"});
  // An old time with a fraction of a second, which a copy to whole seconds would lose.
  const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 1000) +
                   std::chrono::microseconds(123457);
  stdfs::last_write_time(tmp.path() / "src/a", old);
  FileSystem& fs = NativeFileSystem();
  Parents p = Open(fs, tmp.path() / "src", tmp.path() / "dst");
  ASSERT_EQ(fs.CopyChildTimes(*p.src, *p.dst, P("a")), Status::Ok());
  EXPECT_EQ(stdfs::last_write_time(tmp.path() / "dst/a"),
            stdfs::last_write_time(tmp.path() / "src/a"));
  // A name the source does not have is a failure, and nothing changes.
  const auto before = stdfs::last_write_time(tmp.path() / "dst/b");
  EXPECT_TRUE(fs.CopyChildTimes(*p.src, *p.dst, P("b")).failed());
  EXPECT_EQ(stdfs::last_write_time(tmp.path() / "dst/b"), before);
}

#ifndef _WIN32
TEST(FolderTimes, ALinkInTheDestinationGetsTheTimesItselfNotWhereItLeads) {
  testing::TempFolder tmp;
  tmp.Folders({"src/l", "dst/target"});
  stdfs::create_directory_symlink("target", tmp.path() / "dst/l");
  struct timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp.str() + "/src/l").c_str(), old, 0), 0);
  struct stat target_before;
  ASSERT_EQ(stat((tmp.str() + "/dst/target").c_str(), &target_before), 0);
  FileSystem& fs = NativeFileSystem();
  Parents p = Open(fs, tmp.path() / "src", tmp.path() / "dst");
  ASSERT_EQ(fs.CopyChildTimes(*p.src, *p.dst, "l"), Status::Ok());
  struct stat link, target;
  ASSERT_EQ(lstat((tmp.str() + "/dst/l").c_str(), &link), 0);
  ASSERT_EQ(stat((tmp.str() + "/dst/target").c_str(), &target), 0);
  EXPECT_EQ(link.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(link.st_mtim.tv_nsec, 5);
  EXPECT_EQ(target.st_mtim.tv_sec, target_before.st_mtim.tv_sec);
  EXPECT_EQ(target.st_mtim.tv_nsec, target_before.st_mtim.tv_nsec);
}
#endif

TEST(FolderTimes, InMemoryBothTimesAreCopiedAndAFailureCanBeInjected) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\src\\a"));
  fs.AddFolder(P("C:\\src\\b"));
  fs.SetTimes(P("C:\\src\\a"), 3, 7);
  fs.AddFolder(P("C:\\dst\\a"));
  fs.AddFolder(P("C:\\dst\\b"));
  std::unique_ptr<FolderHandle> src, dst;
  ASSERT_TRUE(fs.OpenFolder(P("C:\\src"), src).ok());
  ASSERT_TRUE(fs.OpenFolder(P("C:\\dst"), dst).ok());
  ASSERT_EQ(fs.CopyChildTimes(*src, *dst, P("A")), Status::Ok());
  std::int64_t created = 0, modified = 0;
  ASSERT_TRUE(fs.Times(P("C:\\dst\\a"), created, modified));
  EXPECT_EQ(created, 3);
  EXPECT_EQ(modified, 7);
  fs.FailTimes(P("C:\\dst\\b"));
  EXPECT_EQ(fs.CopyChildTimes(*src, *dst, P("b")), Status::Win32(5));
}

}  // namespace
}  // namespace delver
