// The file-system interface: the only way the program touches the disk.
//
// Four path operations (folder test, existence test, subfolder listing, creating one
// folder) and a handful of handle-relative operations that the tree walk uses so that
// it needs neither full paths nor one open descriptor per level. Implementations:
// posix_file_system (Linux, macOS), win32_file_system (Windows) and
// memory_file_system (Windows semantics in memory, for fault injection in tests).
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "paths/path_text.h"

namespace delver {

// What one file-system call came to: a kind, and for a refusal of the system its own
// error number. No sentence is made here; the messages module renders a status in the
// language of the window or the terminal that shows it.
struct Status {
  enum Code : std::uint8_t {
    kOk,            // done (for a creation: the folder was created)
    kExists,        // a creation found a folder of that name there already
    kFileInTheWay,  // something that is not a folder has the name
    kLinkInTheWay,  // a link that is not gone through (it leads to no folder, or the
                    // walk never enters links at this place)
    kForeignLink,   // a link or junction that belongs to another user: not gone through
    kMoved,         // a folder was moved away or replaced while the work went on
    kIntoSource,    // the destination reached here lies inside the source tree
    kLoop,          // a folder met again on its own way down (a mount or a link that
                    // leads back, or the destination seen from inside the source)
    kReservedName,  // a name the system keeps for a device (Windows: CON, NUL, COM1...)
    kSystem,        // the system refused; `error` holds its number
    kNoAnswer,      // the file system did not answer (a share that hangs) before a stop
    kCaseTwin,      // the source holds another folder here whose name differs only in
                    // letter case, which the destination does not tell apart: both are
                    // made as one folder
  };
  // Which numbering `error` follows: errno values, or the Windows system's own codes.
  enum Domain : std::uint8_t { kErrno, kWin32 };
  Code code = kOk;
  Domain domain = kErrno;
  std::uint32_t error = 0;

  static Status Ok() { return {}; }
  static Status Exists() { return {kExists, kErrno, 0}; }
  static Status Of(Code code) { return {code, kErrno, 0}; }
  static Status Errno(int err) { return {kSystem, kErrno, static_cast<std::uint32_t>(err)}; }
  static Status Win32(unsigned long err) {
    return {kSystem, kWin32, static_cast<std::uint32_t>(err)};
  }
  bool ok() const { return code == kOk; }
  bool failed() const { return code > kExists; }
  bool operator==(const Status&) const = default;
};

// Which folder a handle stands for, whatever path reached it: a bind mount, a link or
// another spelling of the same folder gives the same identity.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FolderId&) const = default;
};

// How a walk treats a link or junction that stands where it opens a child folder.
enum class LinkRule : std::uint8_t {
  kNever,    // never through: the source side, where a link is not a folder of the tree
  kOwnOnly,  // through a link of the user's own; another user's is kForeignLink
};

// What a folder this run creates takes from its source folder besides its name, as
// a set of these bits.
enum Carry : std::uint8_t {
  kCarryTimes = 1,   // the modification time (Windows: the creation time too)
  kCarryPerms = 2,   // POSIX: the mode with setgid and sticky, the access and default
                     // ACLs; Windows: hidden, system, read-only, not content indexed
                     // and the explicit entries of the DACL
  kCarryOwner = 4,   // the owner (POSIX: and the group)
  kCarryXattrs = 8,  // extended attributes: the user namespace (as root also trusted
                     // and security)
};
using CarrySet = std::uint8_t;
constexpr CarrySet kCarryAll = kCarryTimes | kCarryPerms | kCarryOwner | kCarryXattrs;

// A folder's carried attributes as read from it, for another folder to be given. Each
// implementation fills the fields its system has; `read` says which sets are there.
struct FolderAttributes {
  CarrySet read = 0;
  std::int64_t modified = 0;     // POSIX: seconds; Windows: FILETIME ticks
  std::int64_t modified_ns = 0;  // POSIX: nanoseconds
  std::int64_t created = 0;      // Windows: FILETIME ticks
  std::uint32_t mode = 0;        // POSIX: permission bits; Windows: file attributes
  std::uint64_t owner = 0;       // POSIX: uid
  std::uint64_t group = 0;       // POSIX: gid
  bool has_access_acl = false;   // POSIX: an access ACL beyond the mode
  bool has_default_acl = false;  // POSIX: a default ACL
  bool protected_acl = false;    // Windows: the DACL inherits nothing
  std::string access_acl;        // POSIX: as the system stores it; Windows: the
  std::string default_acl;       // explicit DACL entries (access_acl), the owner's SID
  std::string owner_sid;         // and whether the DACL is protected (mode bit)
  std::vector<std::pair<std::string, std::string>> xattrs;  // name, value
};

// The answer of the folder test.
enum class EntryType : std::uint8_t {
  kNone,    // no entry of that name, or it cannot be examined
  kFolder,  // a folder (also a link that leads to one)
  kOther,   // a file or anything else that is not a folder
};

// One member of a subfolder listing.
struct Subfolder {
  enum Kind : std::uint8_t {
    kFolder,  // a folder that may have subfolders of its own
    kLeaf,    // a folder known to have no subfolders (the walk need not open it)
    kLink,    // a junction or folder link (Windows): created by name, never entered
  };
  PathText name;
  Kind kind = kFolder;
};

// A subfolder listing kept compact: the names back to back in one buffer and one 8-byte
// entry each (where the name ends, and its kind), so that a folder with a great many
// subfolders costs little more than the bytes of their names. Names are views into the
// buffer: they stay valid until the list is added to, cleared or released.
class SubfolderList {
 public:
  void Add(PathView name, Subfolder::Kind kind) {
    names_.append(name);
    entries_.push_back((static_cast<std::uint64_t>(names_.size()) << kKindBits) | kind);
  }
  // Entry `i` of `from`, its marks included.
  void AddCopyOf(const SubfolderList& from, std::size_t i) {
    names_.append(from.name(i));
    entries_.push_back((static_cast<std::uint64_t>(names_.size()) << kKindBits) |
                       (from.entries_[i] & (kKindMask | kTwinBit)));
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  PathView name(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : End(i - 1);
    return PathView(names_).substr(begin, End(i) - begin);
  }
  Subfolder::Kind kind(std::size_t i) const {
    return static_cast<Subfolder::Kind>(entries_[i] & kKindMask);
  }
  // Marks entry `i` as one of two or more whose names differ only in letter case.
  void MarkCaseTwin(std::size_t i) { entries_[i] |= kTwinBit; }
  bool case_twin(std::size_t i) const { return (entries_[i] & kTwinBit) != 0; }
  // Keeps the first `count` entries.
  void Truncate(std::size_t count) {
    if (count >= entries_.size()) return;
    names_.resize(count == 0 ? 0 : End(count - 1));
    entries_.resize(count);
  }
  // Empties the list and keeps its memory for the next listing.
  void clear() {
    names_.clear();
    entries_.clear();
  }
  // Empties the list, giving its memory back when that is more than `keep_bytes` (after
  // a wide folder), so that one wide level does not stay costly for the rest of a walk.
  void Release(std::size_t keep_bytes) {
    if (names_.capacity() * sizeof(PathChar) + entries_.capacity() * sizeof(std::uint64_t) >
        keep_bytes) {
      PathText().swap(names_);
      std::vector<std::uint64_t>().swap(entries_);
    } else {
      clear();
    }
  }
  // Gives memory back when the list holds far less than it has room for and the room
  // is more than `keep_bytes` (a list that shrinks after a wide folder).
  void Trim(std::size_t keep_bytes) {
    const std::size_t room =
        names_.capacity() * sizeof(PathChar) + entries_.capacity() * sizeof(std::uint64_t);
    const std::size_t used =
        names_.size() * sizeof(PathChar) + entries_.size() * sizeof(std::uint64_t);
    if (room > keep_bytes && room / 4 > used) {
      names_.shrink_to_fit();
      entries_.shrink_to_fit();
    }
  }

 private:
  static constexpr unsigned kKindBits = 3;  // the kind, and the case-twin mark above it
  static constexpr std::uint64_t kKindMask = 3;
  static constexpr std::uint64_t kTwinBit = 4;
  std::size_t End(std::size_t i) const {
    return static_cast<std::size_t>(entries_[i] >> kKindBits);
  }

  PathText names_;
  std::vector<std::uint64_t> entries_;
};

// A folder opened for a walk. What it holds (a descriptor, a node, a full path) is the
// implementation's; the walk only passes it back.
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
};

// One owned by a shared pointer is kept alive by every run and walk that uses it, so
// that a thread left behind in a call that does not answer never outlives it.
class FileSystem : public std::enable_shared_from_this<FileSystem> {
 public:
  virtual ~FileSystem() = default;

  virtual PathStyle style() const = 0;

  // The folder test: follows links; kNone when the name has no entry or cannot be
  // examined.
  virtual EntryType TestFolder(PathView path) = 0;

  // The existence test: any entry counts (folder, file, hidden, system). Wildcard
  // characters are ordinary characters. A failing search counts as "no entry".
  virtual bool Exists(PathView path) = 0;

  // Creates the last component of `path`. kExists only when a folder of that name is
  // there already (a file or a dangling link there is a failure). Doubled separators
  // count as one.
  virtual Status CreateFolder(PathView path) = 0;

  // --- Handle-relative operations for the walk ---

  // Opens a folder named by a full path, as a destination is opened: the path is
  // followed one component at a time, and a link met on the way (or on the way of a
  // link's target) is followed only when it and the folder that holds it belong to the
  // user running the program or to the system (root; on Windows SYSTEM, the
  // administrators and TrustedInstaller) and no one else may swap it there; another's
  // is kForeignLink. (On Windows the links on the way of a junction's own target are
  // followed as the system follows them.)
  virtual Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) = 0;

  // Opens a folder that is only read (a source, a folder shown in the picker): every
  // link on the way is followed, as the system follows it, since the user named it.
  virtual Status OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) {
    return OpenFolder(path, out);
  }

  // Lists the direct subfolders of an open folder, in the order the system gives them,
  // each once, hidden ones included. Where the platform marks folder links and
  // junctions as folders (Windows) they come back as kLink; a POSIX symbolic link is
  // not a folder and is not listed. When `want_leaf_hints` is set the implementation
  // may mark folders without subfolders as kLeaf where it can tell cheaply.
  // Appends to `out`.
  virtual Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints, SubfolderList& out) = 0;

  // Opens a subfolder of an open folder. A link or junction there is gone through only
  // under kOwnOnly and only by the rule of OpenFolder (every link met on its way judged
  // too); then `through_link` (when given) is set. A link not gone through is
  // kLinkInTheWay or kForeignLink.
  virtual Status OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                           std::unique_ptr<FolderHandle>& out, bool* through_link = nullptr) = 0;

  // Creates a subfolder of an open folder. kExists for a folder there already, and for a
  // link of the user's own that leads to one (it is gone through as any existing level
  // is); another user's link is kForeignLink; a file, or a link that leads to no folder,
  // is in the way.
  virtual Status CreateChild(FolderHandle& parent, PathView name) = 0;

  // What CreateChild would answer, creating nothing: for a dry run, so that it meets
  // what the real run meets (a folder there, something in the way, a folder that
  // refuses new entries).
  virtual Status ProbeChild(FolderHandle& parent, PathView name) = 0;

  // What creating the folder `name` would meet below a level that does not exist yet
  // (a dry run past a planned level): `nearest_existing` is the deepest folder of the
  // way that does exist, and `name` is checked against its file system's naming rules
  // (the name-length limit; on Windows also the characters no name may hold). Ok when
  // the name would be taken; creates nothing.
  virtual Status ProbeNewChild(FolderHandle& nearest_existing, PathView name) {
    (void)nearest_existing;
    (void)name;
    return Status::Ok();
  }

  // Which of the carried attributes this run can give the folders it creates: the
  // owner only with the right to give a folder away (POSIX: root or CAP_CHOWN;
  // Windows: an elevated run with the restore privilege), extended attributes only
  // where the system has a namespace for them.
  virtual CarrySet Carriable() { return 0; }

  // Reads what `what` asks for from the open folder `src`.
  virtual Status ReadAttributes(FolderHandle& src, CarrySet what, FolderAttributes& out) {
    (void)src;
    (void)what;
    (void)out;
    return Status::Errno(ENOSYS);
  }

  // Gives the open folder `dst` what `what` asks for of `attrs`, through its handle and
  // never by a path: extended attributes, then the permissions (exactly the source's:
  // an ACL the destination passed on is taken away), then the times, the owner last
  // (after it the folder may be another user's).
  virtual Status ApplyAttributes(FolderHandle& dst, CarrySet what, const FolderAttributes& attrs) {
    (void)dst;
    (void)what;
    (void)attrs;
    return Status::Errno(ENOSYS);
  }

  // Gives the subfolder `name` of `dst_parent` what `what` asks for of the subfolder of
  // the same name of `src_parent`, neither followed where it is a link. With
  // `expected`, the source subfolder must be that folder (else kMoved): one replaced
  // while the walk went on is no template.
  virtual Status CarryChild(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                            CarrySet what, const FolderId* expected = nullptr) {
    (void)src_parent;
    (void)dst_parent;
    (void)name;
    (void)what;
    (void)expected;
    return Status::Errno(ENOSYS);
  }

  // A second handle on the same folder, for another thread's use.
  virtual Status Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) = 0;

  // The identity of an open folder; false where it cannot be read.
  virtual bool Identify(FolderHandle& folder, FolderId& out) = 0;

  // Whether the folder `inner` is the folder `outer` or lies inside it, by identity
  // rather than by text (a destination reached through a link or written another way).
  // False where the implementation cannot tell.
  virtual bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) = 0;

  // How many workers a walk from `source` into `destination` keeps busy: many where
  // every call waits on a network or a slow file system, one where calls are quick.
  virtual unsigned SuggestedJobs(FolderHandle& source, FolderHandle& destination) {
    (void)source;
    (void)destination;
    return 1;
  }

  // Where calls are quick (a local disk): how many walkers share a tree, each making
  // its own part of it, so that creations and cold reads go on in several places at
  // once. 0 or 1: one walk alone.
  virtual unsigned SuggestedWalkers(FolderHandle& source, FolderHandle& destination) {
    (void)source;
    (void)destination;
    return 0;
  }

  // Whether names in `folder` that differ only in letter case are one name there, as
  // text::FoldName folds them: always on Windows; on Linux a volume of a type that folds
  // case (FAT, exFAT, NTFS, SMB) or a folder with casefolding (ext4, f2fs); on macOS a
  // case-insensitive volume. False where it cannot be told.
  virtual bool FoldsCase(FolderHandle& folder) {
    (void)folder;
    return style() == PathStyle::Windows;
  }

  // How many levels a walk may keep open at once (each holds a source and a destination
  // handle); deeper levels are suspended and taken up again on the way back. At least 1.
  virtual std::size_t OpenLevelBudget() { return 32; }

  // Lets go of the system resources of a handle that the walk will not use for a while,
  // remembering which folder it was. Resume makes it usable again through the parent of
  // `child`, an open handle of one of its subfolders, and fails with kMoved when that is
  // no longer the same folder.
  virtual void Suspend(FolderHandle& folder) { (void)folder; }
  virtual Status Resume(FolderHandle& folder, FolderHandle& child) {
    (void)folder;
    (void)child;
    return Status::Ok();
  }

  // Opens the folder that holds the open folder `child` when that is still the folder
  // `expected`; kMoved when it is not (moved away or replaced meanwhile), or where the
  // implementation cannot tell. A walk that let go of a level altogether takes it up
  // again so, and keeps nothing of it but its identity meanwhile.
  virtual Status OpenParent(FolderHandle& child, const FolderId& expected,
                            std::unique_ptr<FolderHandle>& out) {
    (void)child;
    (void)expected;
    (void)out;
    return Status::Of(Status::kMoved);
  }
};

// FolderOf: the path itself when it names a folder (a trailing separator stays), else
// its parent; the empty text when the name has no entry or cannot be examined.
PathText FolderOf(FileSystem& fs, PathView path);

// ExistingPath: the nearest text, walking upward, that names an existing entry; else
// `program_folder`. A bare drive text (C:) whose drive exists gives that drive's root.
PathText ExistingPath(FileSystem& fs, PathView text, PathView program_folder);

// Whether the folder `path`, or where it does not exist yet the nearest folder above it,
// folds letter case (FileSystem::FoldsCase): what a folder made there will do.
bool FoldsCaseAt(FileSystem& fs, PathView path);

// Lists the direct subfolders of the folder named by `path`.
Status ListSubfolders(FileSystem& fs, PathView path, std::vector<Subfolder>& out);

// Whether Windows takes `name` as a new folder's name on a volume whose names are at
// most `longest` characters: none of \\ / : * ? " < > | or a control character
// (ERROR_INVALID_NAME), not too long (ERROR_FILENAME_EXCED_RANGE). A device's name or
// a trailing dot or blank is taken: the walk's native calls make such a name of the
// source exactly, and the chain trims and refuses them itself before it asks.
Status CheckWindowsName(PathView name, std::size_t longest);

// Gives `dst` what `what` asks for of `src`: read from one handle, set on the other.
Status CarryAttributes(FileSystem& fs, FolderHandle& src, FolderHandle& dst, CarrySet what);

// The file system of the platform the program runs on.
FileSystem& NativeFileSystem();

// Joins two texts with exactly one separator between them, as the make command does:
// no separator is removed or added elsewhere.
PathText Join(PathView base, PathView name, PathStyle style);

}  // namespace delver
