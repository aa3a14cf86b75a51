#include "create/make_command.h"

#include "create/copy_tree.h"
#include "create/executor.h"
#include "create/make_chain.h"

namespace delver {

namespace {

// Where the subfolders would go: the destination and the chain below it, as texts.
PathText SubfolderPlace(PathView destination, PathView relative, PathStyle style) {
  PathText place(destination);
  if (!relative.empty()) place.append(1, Separator(style)).append(relative);
  return place;
}

// Whether the subfolders would be made in the source or below it, known before anything
// is made: the place is asked as it is when it exists, else by its nearest existing
// folder, in which it would be made.
bool PlaceIntoSource(FileSystem& fs, PathView place, PathView source_text, FolderHandle& source) {
  std::unique_ptr<FolderHandle> there;
  // Only compared by identity: opened as the system follows the text.
  if (!fs.OpenFolderToRead(place, there).ok()) there.reset();
  return IntoSource(fs, place, there.get(), source_text, source);
}

// The base the chain starts in and the chain itself. A destination to be made (missing,
// its parent a folder) becomes the chain's first level, made in its parent as every
// level is; an empty base stands for the current folder.
struct ChainStart {
  PathText base;
  PathText relative;
  bool makes_destination = false;
};

ChainStart StartOfChain(FileSystem& fs, const MakeRequest& request, const PathText& relative) {
  ChainStart start{request.destination_text, relative};
  PathText parent;
  PathText name;
  if (!request.make_destination ||
      !SplitMissingDestination(fs, request.destination_text, parent, name)) {
    return start;  // a deeper missing path fails as any missing base
  }
  start.base = std::move(parent);
  start.relative = std::move(name);
  if (!relative.empty()) start.relative.append(1, Separator(fs.style())).append(relative);
  start.makes_destination = true;
  return start;
}

MakeOutcome Refused(Refusal::Kind kind, PathView path = {}, Status cause = {}) {
  MakeOutcome out;
  out.kind = MakeOutcome::kRefused;
  out.refusal = {kind, PathText(path), cause};
  return out;
}

// Where the relative part (StripRoot of the selection, a piece of it) begins in the
// source text, for the chain's levels to find their source folders; npos when the
// selection is not found there.
std::size_t RelativeAt(PathView source, PathView selection, PathView relative) {
  const std::size_t at = source.find(selection);
  if (at == PathView::npos || relative.size() > selection.size()) return PathView::npos;
  // The root goes from its front and at most one separator from its end: the last
  // place it fits is where it was taken from.
  for (std::size_t k = selection.size() - relative.size() + 1; k-- > 0;) {
    if (selection.substr(k, relative.size()) == relative) return at + k;
  }
  return PathView::npos;
}

// The command's steps, on the run's own thread.
MakeOutcome Steps(FileSystem& fs, const MakeRequest& request, CreationSink* sink) {
  const PathStyle style = fs.style();
  MakeOutcome out;
  if (request.source_text.empty()) {
    out.kind = MakeOutcome::kOpenPicker;
    return out;
  }
  // Without a selection the chain is empty, and for the chain alone there is nothing
  // to do: the notice, and the window stays open for another try.
  if (request.mode == MakeMode::kChain && request.selection.empty()) {
    out.kind = MakeOutcome::kNoticeExit;
    return out;
  }

  const PathText relative =
      request.selection.empty() ? PathText() : StripRoot(request.selection, style);
  if (HasParentComponent(relative, style)) return Refused(Refusal::kParentComponent);
  // An empty destination would put the chain at the root of the current drive.
  if (request.destination_text.empty() && !request.list_only) {
    return Refused(Refusal::kNoDestination);
  }

  // What the folders take from their sources: refused before anything is made where
  // the run cannot give it, all the system can give for an archive.
  const CarrySet can = fs.Carriable();
  CarrySet carry = request.carry;
  if (request.archive) carry |= kCarryAll & can;
  if ((carry & kCarryOwner & ~can) != 0) return Refused(Refusal::kCannotGiveAway);
  if ((carry & ~can) != 0) return Refused(Refusal::kNoXattrs);

  TreeOptions options;
  options.max_depth = request.mode == MakeMode::kChildren ? 1 : request.max_depth;
  options.dry_run = request.dry_run;
  options.jobs = request.jobs;
  options.filter = request.filter;
  options.carry = carry;
  options.list_only = request.list_only && request.mode != MakeMode::kChain;

  std::unique_ptr<FolderHandle> source;
  // A bare drive ("C:", as a file dropped from a drive's root gives it) stands for the
  // drive's root, not for the drive's current folder.
  const PathText source_text = IsBareDrive(request.source_text, style)
                                   ? request.source_text + Separator(style)
                                   : request.source_text;
  if (request.mode != MakeMode::kChain) {
    const CallSubject about(request.source_text);
    switch (fs.TestFolder(source_text)) {
      case EntryType::kFolder:
        break;
      case EntryType::kOther:
        return Refused(Refusal::kSourceNotFolder, request.source_text);
      case EntryType::kNone:
        break;
    }
    // The source is only read: its links are followed as the user named them.
    Status st = fs.OpenFolderToRead(source_text, source);
    if (!st.ok()) return Refused(Refusal::kSourceMissing, request.source_text, st);
    // Known before the chain is made, so that a refusal makes nothing at all.
    if (GuardedAgainstItsSource(options) &&
        PlaceIntoSource(fs, SubfolderPlace(request.destination_text, relative, style), source_text,
                        *source)) {
      return Refused(Refusal::kIntoSource, request.destination_text);
    }
  }

  out.kind = MakeOutcome::kDone;
  Report& report = out.report;
  if (options.list_only) {
    TreeEnds ends;
    ends.source = std::move(source);
    ends.source_text = source_text;
    CopyTree(fs, std::move(ends), options, report, sink);
    return out;
  }
  const bool below = request.mode != MakeMode::kChain;
  const ChainStart start = StartOfChain(fs, request, relative);
  bool first_level = start.makes_destination;
  ChainCarry chain_carry;
  chain_carry.what = request.dry_run ? 0 : carry;
  chain_carry.source_text = request.source_text;
  chain_carry.relative_at = RelativeAt(request.source_text, request.selection, relative);
  // A destination made as the chain's first level has no source folder of its own.
  chain_carry.no_source = start.relative.size() - relative.size();
  // The chain's own folders, once everything below them is made.
  auto settle = [&] {
    if (report.stopped) return;
    SettleChain(fs, chain_carry, [&](PathView path, const Status& status) {
      RecordFailure(report, sink, path, status, false);
    });
  };
  ChainResult chain = MakeChain(
      fs, start.relative, start.base, request.dry_run,
      [&](PathView path, const Status& status, bool more_below) {
        if (first_level && status.ok()) report.made_destination = true;
        first_level = false;
        if (status.failed()) {
          RecordFailure(report, sink, path, status, more_below || below);
        } else {
          Record(report, sink, path, status);
        }
      },
      source.get(), [&] { return ShouldStop(report, sink); }, &chain_carry);
  if (!below || chain.stopped) {
    settle();
    return out;
  }
  if (!chain.end && !chain.end_planned) {
    // A failing level is reported already; a base that could not be opened is not,
    // when the chain had no level to make in it.
    if (start.relative.empty() || report.failed == 0) {
      RecordFailure(report, sink, chain.end_text, chain.end_status, true);
    }
    settle();
    return out;
  }
  TreeEnds ends;
  ends.source = std::move(source);
  ends.source_text = source_text;
  ends.destination = std::move(chain.end);
  ends.destination_text = chain.end_text;
  ends.destination_status = chain.end_status;
  ends.nearest = std::move(chain.nearest_existing);
  CopyTree(fs, std::move(ends), options, report, sink);
  settle();
  return out;
}

}  // namespace

MakeOutcome RunMakeCommand(FileSystem& fs, const MakeRequest& request, CreationSink* sink) {
  // Everything the run's thread uses is its own, so that one left behind in a call that
  // does not answer touches nothing of the caller's: the request is copied, and the file
  // system and the filter are kept where their owners share them.
  struct Held {
    std::shared_ptr<FileSystem> fs_owner;
    std::shared_ptr<const TreeFilter> filter_owner;
    FileSystem* fs;
    MakeRequest request;
    MakeOutcome::Kind kind = MakeOutcome::kDone;
    Refusal refusal;
  };
  auto held = std::make_shared<Held>();
  held->fs_owner = fs.weak_from_this().lock();
  if (request.filter != nullptr) held->filter_owner = request.filter->weak_from_this().lock();
  held->fs = &fs;
  held->request = request;
  MakeOutcome out;
  const bool answered = RunStoppable(
      [held](Report& report, CreationSink* relay) {
        MakeOutcome steps = Steps(*held->fs, held->request, relay);
        held->kind = steps.kind;
        held->refusal = std::move(steps.refusal);
        report = std::move(steps.report);
      },
      out.report, sink);
  if (answered) {
    out.kind = held->kind;
    out.refusal = std::move(held->refusal);
  }
  return out;
}

}  // namespace delver
