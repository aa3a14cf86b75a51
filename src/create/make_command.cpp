#include "create/make_command.h"

#include "create/copy_tree.h"
#include "create/make_chain.h"

namespace delver {

namespace {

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

}  // namespace

MakeOutcome RunMakeCommand(FileSystem& fs, const MakeRequest& request, CreationSink* sink) {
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

  std::unique_ptr<FolderHandle> source;
  // A bare drive ("C:", as a file dropped from a drive's root gives it) stands for the
  // drive's root, not for the drive's current folder.
  const PathText source_text = IsBareDrive(request.source_text, style)
                                   ? request.source_text + Separator(style)
                                   : request.source_text;
  if (request.mode != MakeMode::kChain) {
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
  }

  out.kind = MakeOutcome::kDone;
  Report& report = out.report;
  TreeOptions options;
  options.max_depth = request.mode == MakeMode::kChildren ? 1 : request.max_depth;
  options.dry_run = request.dry_run;
  options.jobs = request.jobs;
  options.filter = request.filter;
  options.carry = carry;
  if (request.list_only && request.mode != MakeMode::kChain) {
    options.list_only = true;
    TreeEnds ends;
    ends.source = std::move(source);
    ends.source_text = source_text;
    CopyTree(fs, std::move(ends), options, report, sink);
    return out;
  }
  const bool below = request.mode != MakeMode::kChain;
  ChainCarry chain_carry;
  chain_carry.what = request.dry_run ? 0 : carry;
  chain_carry.source_text = request.source_text;
  chain_carry.relative_at = RelativeAt(request.source_text, request.selection, relative);
  // The chain's own folders, once everything below them is made.
  auto settle = [&] {
    if (report.stopped) return;
    SettleChain(fs, chain_carry, [&](PathView path, const Status& status) {
      RecordFailure(report, sink, path, status, false);
    });
  };
  ChainResult chain = MakeChain(
      fs, relative, request.destination_text, request.dry_run,
      [&](PathView path, const Status& status, bool more_below) {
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
    if (relative.empty() || report.failed == 0) {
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

}  // namespace delver
