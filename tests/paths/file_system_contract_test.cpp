// The rules every FileSystem keeps, written once and run against each implementation:
// the platform's own on real folders (POSIX, or Win32 under Wine in the cross build)
// and the in-memory one with Windows semantics that the walk's and the windows' tests
// inject faults with, so that none of them can drift from the others. Where the
// platforms differ by design (how a folder link shows in a listing, letter case, the
// system's error numbers), a bench states what its platform answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/file_system.h"
#include "paths/memory_file_system.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "support/win32_links.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace delver {
namespace {

// A status as a failure message names it.
std::string Name(Status::Code code) {
  static const char* const kNames[] = {"kOk",           "kExists", "kFileInTheWay", "kLinkInTheWay",
                                       "kForeignLink",  "kMoved",  "kIntoSource",   "kLoop",
                                       "kReservedName", "kSystem"};
  return code < std::size(kNames) ? kNames[code] : "an unknown kind";
}

std::string Name(const Status& st) {
  if (st.code != Status::kSystem) return Name(st.code);
  return (st.domain == Status::kWin32 ? "Windows error " : "errno ") + std::to_string(st.error);
}

// Compares two statuses (or their kinds) and names them when they differ.
template <typename T>
::testing::AssertionResult SameAnswer(const char* got_text, const char* want_text, const T& got,
                                      const T& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got_text << " answered " << Name(got) << "; expected "
                                       << Name(want) << " (" << want_text << ")";
}
#define EXPECT_ANSWER(got, want) EXPECT_PRED_FORMAT2(SameAnswer, got, want)

// What an implementation answers where the platforms differ by design.
struct Expected {
  // How a link to a folder shows in a listing; nothing when it is not listed.
  std::optional<Subfolder::Kind> listed_link;
  bool case_blind;  // names that differ in letter case only are the same entry
  Status::Domain domain;
  std::uint32_t no_parent;     // a path whose parent folder is missing
  std::uint32_t no_entry;      // a name without an entry in an existing folder
  std::uint32_t not_a_folder;  // a file opened as a folder by its path
  Status file_as_child;        // a file opened as a subfolder of an open folder
  Status too_long;             // a name of 300 characters, created or probed
};

// A scratch folder in one implementation, and how to put entries in it. Entries are
// named relative to that folder with "/" between names, whatever the platform spells.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual FileSystem& fs() = 0;
  virtual const Expected& expected() const = 0;
  // The full text of an entry; the scratch folder itself for "".
  virtual PathText Path(std::string_view relative) = 0;
  virtual void Folder(std::string_view relative) = 0;
  virtual void File(std::string_view relative) = 0;
  // Whether an entry is there (a link counts, wherever it leads), asked past the file
  // system under test where there is a way.
  virtual bool Has(std::string_view relative) = 0;
  // Marks a folder hidden where the platform has such a mark (elsewhere a leading dot
  // in its name is all there is).
  virtual void Hide(std::string_view relative) { (void)relative; }
  // A link at `at` to `target` (which need not exist), of another user's when
  // `foreign`. False, with `why`, where this platform or this run cannot make it or
  // cannot see it.
  virtual bool Link(std::string_view at, std::string_view target, bool foreign,
                    std::string& why) = 0;

 protected:
  static PathText Spell(PathView root, std::string_view relative, PathStyle style) {
    if (relative.empty()) return PathText(root);
    PathText rel = FromUtf8(relative);
    std::replace(rel.begin(), rel.end(), PathChar('/'), Separator(style));
    return Join(root, rel, style);
  }
};

// The in-memory file system (Windows semantics), its scratch folder on drive C:.
class MemoryBench final : public Bench {
 public:
  static constexpr const char* kName = "Memory";
  MemoryBench() { fs_.AddFolder(Path("")); }
  FileSystem& fs() override { return fs_; }
  const Expected& expected() const override {
    // Without a limit on the length of a name.
    static const Expected e{.listed_link = Subfolder::kLink,
                            .case_blind = true,
                            .domain = Status::kWin32,
                            .no_parent = 3,       // the system's: path not found
                            .no_entry = 2,        // file not found
                            .not_a_folder = 267,  // not a directory
                            .file_as_child = Status::Win32(267),
                            .too_long = Status::Ok()};
    return e;
  }
  PathText Path(std::string_view relative) override {
    return Spell(DV_PATH("C:\\Scratch"), relative, PathStyle::Windows);
  }
  void Folder(std::string_view relative) override { fs_.AddFolder(Path(relative)); }
  void File(std::string_view relative) override { fs_.AddFile(Path(relative)); }
  bool Has(std::string_view relative) override { return fs_.Exists(Path(relative)); }
  bool Link(std::string_view at, std::string_view target, bool foreign, std::string&) override {
    fs_.AddLink(Path(at), Path(target), foreign);
    return true;
  }

 private:
  MemoryFileSystem fs_;
};

// The platform's own file system on a real temporary folder.
class NativeBench final : public Bench {
 public:
#ifdef _WIN32
  static constexpr const char* kName = "Win32";
#else
  static constexpr const char* kName = "Posix";
#endif
  FileSystem& fs() override { return NativeFileSystem(); }
  PathText Path(std::string_view relative) override {
    return Spell(tmp_.text(), relative, kNativeStyle);
  }
  void Folder(std::string_view relative) override {
    std::filesystem::create_directories(tmp_.path() / relative);
  }
  void File(std::string_view relative) override { std::ofstream(tmp_.path() / relative) << "x"; }
  bool Has(std::string_view relative) override {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(tmp_.path() / relative, ec));
  }
#ifdef _WIN32
  const Expected& expected() const override {
    static const Expected e{.listed_link = Subfolder::kLink,
                            .case_blind = true,
                            .domain = Status::kWin32,
                            .no_parent = ERROR_PATH_NOT_FOUND,
                            .no_entry = ERROR_FILE_NOT_FOUND,
                            .not_a_folder = ERROR_DIRECTORY,
                            .file_as_child = Status::Win32(ERROR_DIRECTORY),
                            .too_long = Status::Win32(ERROR_FILENAME_EXCED_RANGE)};
    return e;
  }
  void Hide(std::string_view relative) override {
    SetFileAttributesW(Path(relative).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  bool Link(std::string_view at, std::string_view target, bool foreign, std::string& why) override {
    // Wine, whose links are Unix ones, shows a link to nothing neither in a listing nor
    // to an attribute query.
    std::error_code ec;
    const std::filesystem::file_status there = std::filesystem::status(tmp_.path() / target, ec);
    if (testing::UnderWine() && !std::filesystem::exists(there)) {
      why = "Wine does not show a link that leads nowhere";
      return false;
    }
    if (std::filesystem::exists(there) && !std::filesystem::is_directory(there)) {
      why = "a junction leads to a folder";
      return false;
    }
    return links_.Make(Path(at), Path(target), why) &&
           (!foreign || testing::MakeForeign(Path(at), Path(target), why));
  }

 private:
  testing::TempFolder tmp_;
  testing::Links links_;  // removed before the folder
#else
  const Expected& expected() const override {
    static const Expected e{.listed_link = std::nullopt,  // a symbolic link is no folder
                            .case_blind = false,
                            .domain = Status::kErrno,
                            .no_parent = ENOENT,
                            .no_entry = ENOENT,
                            .not_a_folder = ENOTDIR,
                            .file_as_child = Status::Of(Status::kFileInTheWay),
                            .too_long = Status::Errno(ENAMETOOLONG)};
    return e;
  }
  bool Link(std::string_view at, std::string_view target, bool foreign, std::string& why) override {
    const PathText link = Path(at);
    if (symlink(Path(target).c_str(), link.c_str()) != 0) {
      why = "symlink failed";
      return false;
    }
    if (!foreign) return true;
    const struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
      why = "giving a link to another user needs root and a user 'nobody'";
      return false;
    }
    if (lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      why = "lchown failed";
      return false;
    }
    return true;
  }

 private:
  testing::TempFolder tmp_;
#endif
};

template <typename B>
class FileSystemContract : public ::testing::Test {
 protected:
  FileSystemContract() : fs(bench.fs()), expect(bench.expected()) {}

  std::unique_ptr<FolderHandle> Open(std::string_view relative) {
    std::unique_ptr<FolderHandle> h;
    const Status st = fs.OpenFolder(bench.Path(relative), h);
    EXPECT_TRUE(st.ok()) << relative << ": " << Name(st);
    return h;
  }
  FolderId Id(FolderHandle& h) {
    FolderId id;
    EXPECT_TRUE(fs.Identify(h, id));
    return id;
  }
  // The system's own refusal with this number of the platform's.
  Status Refusal(std::uint32_t error) const { return {Status::kSystem, expect.domain, error}; }

  // What every way of making, probing and opening the link `name` in the scratch folder
  // answers, with how a creation by its full path takes it.
  struct LinkRow {
    Status::Code create;    // CreateChild and ProbeChild
    Status::Code by_path;   // CreateFolder
    Status::Code own_only;  // OpenChild under LinkRule::kOwnOnly
  };
  void CheckLink(const char* name, const LinkRow& row) {
    std::unique_ptr<FolderHandle> root = Open("");
    ASSERT_TRUE(root);
    EXPECT_ANSWER(fs.ProbeChild(*root, FromUtf8(name)).code, row.create);
    EXPECT_ANSWER(fs.CreateChild(*root, FromUtf8(name)).code, row.create);
    EXPECT_ANSWER(fs.CreateFolder(bench.Path(name)).code, row.by_path);
    std::unique_ptr<FolderHandle> child;
    bool through = false;
    // On the source side a link is never entered, whoever it belongs to.
    EXPECT_ANSWER(fs.OpenChild(*root, FromUtf8(name), LinkRule::kNever, child, &through).code,
                  Status::kLinkInTheWay);
    EXPECT_FALSE(child);
    EXPECT_ANSWER(fs.OpenChild(*root, FromUtf8(name), LinkRule::kOwnOnly, child, &through).code,
                  row.own_only);
    EXPECT_EQ(child != nullptr, row.own_only == Status::kOk);
    EXPECT_EQ(through, row.own_only == Status::kOk);
  }

  B bench;
  FileSystem& fs;
  const Expected& expect;
};

struct BenchNames {
  template <typename B>
  static std::string GetName(int) {
    return B::kName;
  }
};

using Benches = ::testing::Types<NativeBench, MemoryBench>;
TYPED_TEST_SUITE(FileSystemContract, Benches, BenchNames);

// A creation and its dry run answer alike: made, there already, or in the way; the dry
// run makes nothing. Doubled and trailing separators in a full path count as one.
TYPED_TEST(FileSystemContract, CreateAndProbeTellWhatIsThere) {
  auto& b = this->bench;
  FileSystem& fs = this->fs;
  b.Folder("folder");
  b.File("file");
  std::unique_ptr<FolderHandle> root = this->Open("");
  ASSERT_TRUE(root);
  struct Row {
    const char* name;
    Status::Code want;
  };
  const Row rows[] = {
      {"new", Status::kOk},
      {"NEW", this->expect.case_blind ? Status::kExists : Status::kOk},  // made by the row above
      {"folder", Status::kExists},
      {"file", Status::kFileInTheWay},
      {"FILE", this->expect.case_blind ? Status::kFileInTheWay : Status::kOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PathText name = FromUtf8(row.name);
    const bool there = b.Has(row.name);
    EXPECT_ANSWER(fs.ProbeChild(*root, name).code, row.want);
    EXPECT_EQ(b.Has(row.name), there);
    EXPECT_ANSWER(fs.CreateChild(*root, name).code, row.want);
    EXPECT_TRUE(b.Has(row.name));
    EXPECT_EQ(fs.TestFolder(b.Path(row.name)),
              row.want == Status::kFileInTheWay ? EntryType::kOther : EntryType::kFolder);
  }

  const PathText sep(1, Separator(fs.style()));
  EXPECT_ANSWER(fs.CreateFolder(b.Path("") + sep + sep + DV_PATH("by-path")).code, Status::kOk);
  EXPECT_TRUE(b.Has("by-path"));
  EXPECT_EQ(fs.TestFolder(b.Path("by-path")), EntryType::kFolder);
  EXPECT_ANSWER(fs.CreateFolder(b.Path("by-path")).code, Status::kExists);
  EXPECT_ANSWER(fs.CreateFolder(b.Path("BY-PATH")).code,
                this->expect.case_blind ? Status::kExists : Status::kOk);
  EXPECT_ANSWER(fs.CreateFolder(b.Path("by-path") + sep).code, Status::kExists);
  EXPECT_ANSWER(fs.CreateFolder(b.Path("folder")).code, Status::kExists);
  EXPECT_ANSWER(fs.CreateFolder(b.Path("file")).code, Status::kFileInTheWay);
}

// A name too long for the volume is refused by the dry run as by the creation (whose
// refusal may give another number: the system's own reason is only known by trying),
// also below a level that is not there yet, where the nearest existing folder answers.
TYPED_TEST(FileSystemContract, ProbeRefusesANameTooLongAsCreateDoes) {
  std::unique_ptr<FolderHandle> root = this->Open("");
  ASSERT_TRUE(root);
  const PathText name(300, PathChar('x'));
  EXPECT_ANSWER(this->fs.ProbeChild(*root, name), this->expect.too_long);
  EXPECT_ANSWER(this->fs.ProbeNewChild(*root, name), this->expect.too_long);
  EXPECT_ANSWER(this->fs.ProbeNewChild(*root, PathText(200, PathChar('x'))).code, Status::kOk);
  EXPECT_ANSWER(this->fs.CreateChild(*root, name).code, this->expect.too_long.code);
}

// Opening a subfolder by name opens folders only, under either link rule.
TYPED_TEST(FileSystemContract, OpenChildOpensFoldersOnly) {
  auto& b = this->bench;
  FileSystem& fs = this->fs;
  b.Folder("folder/inner");
  b.File("file");
  std::unique_ptr<FolderHandle> root = this->Open("");
  ASSERT_TRUE(root);
  for (LinkRule rule : {LinkRule::kNever, LinkRule::kOwnOnly}) {
    SCOPED_TRACE(rule == LinkRule::kNever ? "never" : "own only");
    std::unique_ptr<FolderHandle> child;
    bool through = false;
    ASSERT_TRUE(fs.OpenChild(*root, DV_PATH("folder"), rule, child, &through).ok());
    EXPECT_FALSE(through);
    // The handle serves for creating in it whatever the rule it was opened with.
    EXPECT_ANSWER(
        fs.CreateChild(*child, rule == LinkRule::kNever ? DV_PATH("a") : DV_PATH("b")).code,
        Status::kOk);
    child.reset();
    EXPECT_ANSWER(fs.OpenChild(*root, DV_PATH("file"), rule, child), this->expect.file_as_child);
    EXPECT_FALSE(child);
    EXPECT_ANSWER(fs.OpenChild(*root, DV_PATH("gone"), rule, child),
                  this->Refusal(this->expect.no_entry));
    EXPECT_FALSE(child);
  }
  EXPECT_TRUE(b.Has("folder/a"));
  EXPECT_TRUE(b.Has("folder/b"));
}

// A listing gives every subfolder once, hidden ones too, and no file; a link to a folder
// shows as the platform marks it. A handle lists its folder from the start each time.
TYPED_TEST(FileSystemContract, ListingGivesEachSubfolderOnceWithItsKind) {
  auto& b = this->bench;
  FileSystem& fs = this->fs;
  b.Folder("src/a/deep");
  b.Folder("src/.hidden");
  b.Hide("src/.hidden");
  b.Folder("src/b");
  b.Folder("elsewhere");
  b.Folder("empty");
  b.File("src/file.txt");
  std::string why;
  const bool linked = b.Link("src/link", "elsewhere", false, why);
  std::string no_file_link;
  b.Link("src/filelink", "src/file.txt", false, no_file_link);  // never listed, where it can be
  std::map<PathText, Subfolder::Kind> kinds = {
      {DV_PATH("a"), Subfolder::kFolder},
      {DV_PATH(".hidden"), Subfolder::kFolder},
      {DV_PATH("b"), Subfolder::kFolder},
  };
  if (linked && this->expect.listed_link) kinds[DV_PATH("link")] = *this->expect.listed_link;

  std::unique_ptr<FolderHandle> src = this->Open("src");
  ASSERT_TRUE(src);
  SubfolderList list;
  ASSERT_TRUE(fs.ReadSubfolders(*src, false, list).ok());
  ASSERT_TRUE(fs.ReadSubfolders(*src, false, list).ok());
  std::map<PathText, Subfolder::Kind> got;
  for (std::size_t i = 0; i < list.size() / 2; ++i) {
    EXPECT_TRUE(got.emplace(PathText(list.name(i)), list.kind(i)).second) << ToUtf8(list.name(i));
    EXPECT_EQ(PathText(list.name(i + list.size() / 2)), PathText(list.name(i)));
  }
  EXPECT_EQ(list.size(), 2 * kinds.size());
  EXPECT_EQ(got, kinds);

  // A leaf hint is only ever given to a folder without subfolders.
  list.clear();
  ASSERT_TRUE(fs.ReadSubfolders(*src, true, list).ok());
  EXPECT_EQ(list.size(), kinds.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (PathText(list.name(i)) == DV_PATH("a")) {
      EXPECT_EQ(list.kind(i), Subfolder::kFolder);
    }
  }

  std::vector<Subfolder> named;
  const PathText sep(1, Separator(fs.style()));
  const PathText spelled = b.Path(this->expect.case_blind ? "SRC" : "src") + sep + sep;
  EXPECT_TRUE(ListSubfolders(fs, spelled, named).ok());
  EXPECT_EQ(named.size(), kinds.size());
  named.clear();
  EXPECT_TRUE(ListSubfolders(fs, b.Path("empty"), named).ok());
  EXPECT_TRUE(named.empty());
  EXPECT_ANSWER(ListSubfolders(fs, b.Path("src/file.txt"), named),
                this->Refusal(this->expect.not_a_folder));
  EXPECT_ANSWER(ListSubfolders(fs, b.Path("nope"), named), this->Refusal(this->expect.no_entry));
  if (!linked) GTEST_SKIP() << "listed without a link: " << why;
}

// A folder has one identity however it was reached; other folders have others. Whether
// one folder lies inside another goes by the folders, not by the texts.
TYPED_TEST(FileSystemContract, IdentityIsTheFolderNotTheWayToIt) {
  auto& b = this->bench;
  FileSystem& fs = this->fs;
  b.Folder("a/deep");
  b.Folder("b");
  std::unique_ptr<FolderHandle> root = this->Open(""), a = this->Open("a"), b_ = this->Open("b");
  ASSERT_TRUE(root && a && b_);
  const PathText sep(1, Separator(fs.style()));
  std::unique_ptr<FolderHandle> by_child, by_text, deep;
  ASSERT_TRUE(fs.OpenChild(*root, DV_PATH("a"), LinkRule::kNever, by_child).ok());
  ASSERT_TRUE(fs.OpenChild(*by_child, DV_PATH("deep"), LinkRule::kOwnOnly, deep).ok());
  const PathText other_spelling =
      b.Path("") + sep + (this->expect.case_blind ? DV_PATH("A") : DV_PATH("a")) + sep;
  ASSERT_TRUE(fs.OpenFolder(other_spelling, by_text).ok());

  const FolderId id = this->Id(*a);
  EXPECT_EQ(this->Id(*by_child), id);
  EXPECT_EQ(this->Id(*by_text), id);
  EXPECT_NE(this->Id(*b_), id);
  EXPECT_NE(this->Id(*root), id);
  EXPECT_NE(this->Id(*deep), id);

  EXPECT_TRUE(fs.IsSameOrInsideFolder(*deep, *a));
  EXPECT_TRUE(fs.IsSameOrInsideFolder(*deep, *root));
  EXPECT_TRUE(fs.IsSameOrInsideFolder(*by_text, *a));
  EXPECT_FALSE(fs.IsSameOrInsideFolder(*a, *deep));
  EXPECT_FALSE(fs.IsSameOrInsideFolder(*b_, *a));
  EXPECT_FALSE(fs.IsSameOrInsideFolder(*root, *a));
}

// A folder let go during a walk is taken up again through its open subfolder, as the
// same folder, and serves as before: folders are made and listed in it.
TYPED_TEST(FileSystemContract, SuspendedFolderIsTakenUpAgain) {
  FileSystem& fs = this->fs;
  this->bench.Folder("top/mid/low");
  std::unique_ptr<FolderHandle> top = this->Open("top"), mid, low;
  ASSERT_TRUE(top);
  ASSERT_TRUE(fs.OpenChild(*top, DV_PATH("mid"), LinkRule::kOwnOnly, mid).ok());
  ASSERT_TRUE(fs.OpenChild(*mid, DV_PATH("low"), LinkRule::kOwnOnly, low).ok());
  const FolderId id = this->Id(*mid);
  fs.Suspend(*mid);
  ASSERT_TRUE(fs.Resume(*mid, *low).ok());
  EXPECT_EQ(this->Id(*mid), id);
  EXPECT_ANSWER(fs.CreateChild(*mid, DV_PATH("after")).code, Status::kOk);
  EXPECT_TRUE(this->bench.Has("top/mid/after"));
  SubfolderList listed;
  ASSERT_TRUE(fs.ReadSubfolders(*mid, false, listed).ok());
  EXPECT_EQ(listed.size(), 2u);
}

// A missing parent is the system's own refusal, in the platform's numbering, and
// nothing is made on the way.
TYPED_TEST(FileSystemContract, MissingParentIsTheSystemsRefusal) {
  auto& b = this->bench;
  FileSystem& fs = this->fs;
  const Status refusal = this->Refusal(this->expect.no_parent);
  EXPECT_ANSWER(fs.CreateFolder(b.Path("missing/x")), refusal);
  std::unique_ptr<FolderHandle> h;
  EXPECT_ANSWER(fs.OpenFolder(b.Path("missing/x"), h), refusal);
  EXPECT_FALSE(h);
  EXPECT_FALSE(b.Has("missing"));
}

// The user's own link to a folder is a level there already: a creation goes through
// it, and so does opening it in the destination (never on the source side).
TYPED_TEST(FileSystemContract, OwnLinkIsGoneThroughOnlyInTheDestination) {
  auto& b = this->bench;
  FileSystem& fs = this->fs;
  b.Folder("target/inner");
  std::string why;
  if (!b.Link("link", "target", false, why)) GTEST_SKIP() << why;
  this->CheckLink("link", {Status::kExists, Status::kExists, Status::kOk});

  std::unique_ptr<FolderHandle> root = this->Open(""), target = this->Open("target"), child;
  ASSERT_TRUE(root && target);
  bool through = false;
  const PathText name = this->expect.case_blind ? DV_PATH("LINK") : DV_PATH("link");
  ASSERT_TRUE(fs.OpenChild(*root, name, LinkRule::kOwnOnly, child, &through).ok());
  EXPECT_TRUE(through);
  EXPECT_EQ(this->Id(*child), this->Id(*target));
  EXPECT_TRUE(fs.IsSameOrInsideFolder(*child, *target));

  // Named by the user, a link is followed like any folder of the path.
  EXPECT_EQ(fs.TestFolder(b.Path("link")), EntryType::kFolder);
  std::vector<Subfolder> inside;
  ASSERT_TRUE(ListSubfolders(fs, b.Path("link"), inside).ok());
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, DV_PATH("inner"));

  // Gone through, a level let go is taken up again through the link once more.
  std::unique_ptr<FolderHandle> inner;
  ASSERT_TRUE(fs.OpenChild(*child, DV_PATH("inner"), LinkRule::kNever, inner).ok());
  fs.Suspend(*child);
  ASSERT_TRUE(fs.Resume(*child, *inner).ok());
  EXPECT_ANSWER(fs.CreateChild(*child, DV_PATH("made")).code, Status::kOk);
  EXPECT_TRUE(b.Has("target/made"));
}

// Another user's link must not steer where a run creates folders: never gone through,
// although a full path the user named leads through it.
TYPED_TEST(FileSystemContract, AnotherUsersLinkIsNeverGoneThrough) {
  this->bench.Folder("theirs/inner");
  std::string why;
  if (!this->bench.Link("link", "theirs", true, why)) GTEST_SKIP() << why;
  this->CheckLink("link", {Status::kForeignLink, Status::kExists, Status::kForeignLink});
}

// A link that leads nowhere is in the way, whatever the rule.
TYPED_TEST(FileSystemContract, LinkToNothingIsInTheWay) {
  std::string why;
  if (!this->bench.Link("dangling", "nowhere", false, why)) GTEST_SKIP() << why;
  this->CheckLink("dangling",
                  {Status::kLinkInTheWay, Status::kFileInTheWay, Status::kLinkInTheWay});
  EXPECT_FALSE(this->bench.Has("nowhere"));  // no creation made the folder it names
}

}  // namespace
}  // namespace delver
