// A folder's times carried over to its namesake, on real folders and in
// memory, never through a link.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "paths/file_system.h"
#include "paths/memory_file_system.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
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

// A folder's modification and (Windows) creation times, in the system's own units.
struct Times {
  std::int64_t modified = 0;
  std::int64_t created = 0;
  bool operator==(const Times&) const = default;
};

#ifdef _WIN32
std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}
FILETIME FileTime(std::int64_t ticks) {
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
}
HANDLE OpenForTimes(const stdfs::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
Times Read(const stdfs::path& path) {
  HANDLE h = OpenForTimes(path, FILE_READ_ATTRIBUTES);
  FILETIME created{}, modified{};
  EXPECT_TRUE(GetFileTime(h, &created, nullptr, &modified));
  CloseHandle(h);
  return {Ticks(modified), Ticks(created)};
}
void Write(const stdfs::path& path, const Times& t) {
  HANDLE h = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
  const FILETIME created = FileTime(t.created), modified = FileTime(t.modified);
  EXPECT_TRUE(SetFileTime(h, &created, nullptr, &modified));
  CloseHandle(h);
}
#else
Times Read(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, 0};
}
void Write(const stdfs::path& path, const Times& t) {
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(t.modified / 1000000000), static_cast<long>(t.modified % 1000000000)}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
#endif

TEST(FolderTimes, TheSourceFoldersTimesAreCopiedExactly) {
  testing::TempFolder tmp;
  tmp.Folders({"src/a", "dst/a", "dst/b"});
  // Old times with a fraction of a second, which a copy to whole seconds would lose.
  const Times old = kNativeStyle == PathStyle::Windows
                        ? Times{126000000001234567, 125000000007654321}  // 100 ns since 1601
                        : Times{1000000000123456789, 0};                 // ns since 1970
  Write(tmp.path() / "src/a", old);
  FileSystem& fs = NativeFileSystem();
  Parents p = Open(fs, tmp.path() / "src", tmp.path() / "dst");
  ASSERT_EQ(fs.CarryChild(*p.src, *p.dst, P("a"), kCarryTimes, nullptr), Status::Ok());
  // (Wine keeps no creation time of its own: it reads back as the modification time.)
  const Times source = Read(tmp.path() / "src/a");
  EXPECT_EQ(source.modified, old.modified);
  EXPECT_EQ(Read(tmp.path() / "dst/a"), source);
  // A name the source does not have is a failure, and nothing changes.
  const Times before = Read(tmp.path() / "dst/b");
  EXPECT_TRUE(fs.CarryChild(*p.src, *p.dst, P("b"), kCarryTimes, nullptr).failed());
  EXPECT_EQ(Read(tmp.path() / "dst/b"), before);
}

#ifndef _WIN32
// A link put where the new folder was is no folder of this run's: it is refused, and
// what it leads to keeps its times.
TEST(FolderTimes, ALinkInTheDestinationIsRefusedAndWhereItLeadsKeepsItsTimes) {
  testing::TempFolder tmp;
  tmp.Folders({"src/l", "dst/target"});
  stdfs::create_directory_symlink("target", tmp.path() / "dst/l");
  struct timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp.str() + "/src/l").c_str(), old, 0), 0);
  struct stat target_before;
  ASSERT_EQ(stat((tmp.str() + "/dst/target").c_str(), &target_before), 0);
  FileSystem& fs = NativeFileSystem();
  Parents p = Open(fs, tmp.path() / "src", tmp.path() / "dst");
  EXPECT_TRUE(fs.CarryChild(*p.src, *p.dst, "l", kCarryTimes, nullptr).failed());
  struct stat target;
  ASSERT_EQ(stat((tmp.str() + "/dst/target").c_str(), &target), 0);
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
  ASSERT_EQ(fs.CarryChild(*src, *dst, P("A"), kCarryTimes, nullptr), Status::Ok());
  std::int64_t created = 0, modified = 0;
  ASSERT_TRUE(fs.Times(P("C:\\dst\\a"), created, modified));
  EXPECT_EQ(created, 3);
  EXPECT_EQ(modified, 7);
  fs.FailCarry(P("C:\\dst\\b"));
  EXPECT_EQ(fs.CarryChild(*src, *dst, P("b"), kCarryTimes, nullptr), Status::Win32(5));
}

}  // namespace
}  // namespace delver
