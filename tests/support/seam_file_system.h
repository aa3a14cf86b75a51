// Test support: a file system that passes every call on to another one and lets a test
// act at one moment of a walk (before its first subfolder listing), so that a race can
// be made to happen exactly there instead of by timing, before every folder it creates
// (to make a destination slow, as a share is), or after each (to change a folder the
// walk has just made).
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "create/walk_rules.h"
#include "paths/file_system.h"

namespace delver::testing {

class SeamFileSystem final : public FileSystem {
 public:
  explicit SeamFileSystem(FileSystem& inner) : inner_(inner) {}
  // Owns the file system it passes calls on to: for a seam left to a thread that a
  // test does not wait for.
  explicit SeamFileSystem(std::shared_ptr<FileSystem> inner)
      : owned_(std::move(inner)), inner_(*owned_) {}
  std::function<void()> before_first_listing;
  // Called on whichever thread creates; set before the work starts.
  std::function<void()> before_each_create;
  std::function<void(PathView name)> after_creating;
  // How many levels a walk may hold open; 0: as the inner file system says.
  std::size_t budget = 0;
  // Called before every subfolder is opened (a share that stops answering on a name).
  std::function<void(PathView name)> before_opening;
  // Called before the calls that may wait on a share, with what each is about: "open"
  // (OpenFolder and OpenFolderToRead) and "test" with the path, "create" and "probe"
  // with the name, "list" with nothing.
  std::function<void(std::string_view call, PathView what)> before_call;
  // What the file system suggests for the walkers (a share's answer, say); 0: as the
  // inner file system says.
  unsigned jobs = 0;
  // Resume and OpenParent answer that the child is no longer in the folder let go
  // (moved away since), so that the folder must be found again another way.
  bool resume_fails = false;
  // How many of the next OpenParent calls answer "too many open files".
  std::atomic<int> parents_refused{0};
  // How often a handle was duplicated (for another walker).
  std::atomic<unsigned> duplicates{0};
  // How often a folder let go was taken up again through its child (Resume, OpenParent).
  std::atomic<unsigned> taken_up{0};
  // How often a subfolder could not be opened for want of descriptors.
  std::atomic<unsigned> refused{0};

  PathStyle style() const override { return inner_.style(); }
  EntryType TestFolder(PathView path) override {
    Before("test", path);
    return inner_.TestFolder(path);
  }
  bool Exists(PathView path) override { return inner_.Exists(path); }
  Status CreateFolder(PathView path) override { return inner_.CreateFolder(path); }
  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override {
    Before("open", path);
    return inner_.OpenFolder(path, out);
  }
  Status ReadSubfolders(FolderHandle& folder, bool hints, SubfolderList& out) override {
    if (before_first_listing) {
      auto act = std::move(before_first_listing);
      before_first_listing = nullptr;
      act();
    }
    Before("list", {});
    return inner_.ReadSubfolders(folder, hints, out);
  }
  Status OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                   std::unique_ptr<FolderHandle>& out, bool* through_link) override {
    if (before_opening) before_opening(name);
    Status st = inner_.OpenChild(parent, name, rule, out, through_link);
    if (OutOfHandles(st)) ++refused;
    return st;
  }
  Status CreateChild(FolderHandle& parent, PathView name) override {
    if (before_each_create) before_each_create();
    Before("create", name);
    Status made = inner_.CreateChild(parent, name);
    if (after_creating) after_creating(name);
    return made;
  }
  Status ProbeChild(FolderHandle& parent, PathView name) override {
    Before("probe", name);
    return inner_.ProbeChild(parent, name);
  }
  CarrySet Carriable() override { return inner_.Carriable(); }
  Status ReadAttributes(FolderHandle& src, CarrySet what, FolderAttributes& out) override {
    return inner_.ReadAttributes(src, what, out);
  }
  Status ApplyAttributes(FolderHandle& dst, CarrySet what, const FolderAttributes& attrs) override {
    return inner_.ApplyAttributes(dst, what, attrs);
  }
  Status CarryChild(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                    CarrySet what, const FolderId* expected) override {
    return inner_.CarryChild(src_parent, dst_parent, name, what, expected);
  }
  Status ProbeNewChild(FolderHandle& nearest_existing, PathView name) override {
    return inner_.ProbeNewChild(nearest_existing, name);
  }
  Status OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) override {
    Before("open", path);
    return inner_.OpenFolderToRead(path, out);
  }
  Status Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) override {
    ++duplicates;
    return inner_.Duplicate(folder, out);
  }
  bool Identify(FolderHandle& folder, FolderId& out) override {
    return inner_.Identify(folder, out);
  }
  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override {
    return inner_.IsSameOrInsideFolder(inner, outer);
  }
  std::size_t OpenLevelBudget() override { return budget != 0 ? budget : inner_.OpenLevelBudget(); }
  unsigned SuggestedJobs(FolderHandle& source, FolderHandle& destination) override {
    return jobs != 0 ? jobs : inner_.SuggestedJobs(source, destination);
  }
  unsigned SuggestedWalkers(FolderHandle& source, FolderHandle& destination) override {
    return inner_.SuggestedWalkers(source, destination);
  }
  void Suspend(FolderHandle& folder) override { inner_.Suspend(folder); }
  Status Resume(FolderHandle& folder, FolderHandle& child) override {
    ++taken_up;
    if (resume_fails) return Status::Of(Status::kMoved);
    return inner_.Resume(folder, child);
  }
  Status OpenParent(FolderHandle& child, const FolderId& expected,
                    std::unique_ptr<FolderHandle>& out) override {
    ++taken_up;
    if (resume_fails) return Status::Of(Status::kMoved);
    if (parents_refused.fetch_sub(1) > 0) return Status::Errno(EMFILE);
    return inner_.OpenParent(child, expected, out);
  }

 private:
  void Before(std::string_view call, PathView what) {
    if (before_call) before_call(call, what);
  }

  std::shared_ptr<FileSystem> owned_;
  FileSystem& inner_;
};

}  // namespace delver::testing
