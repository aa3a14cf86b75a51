#include "create/make_command.h"

#include "create/copy_tree.h"
#include "create/make_chain.h"

namespace delver {

const char kNoDestinationRefusal[] = "作成先のフォルダが指定されていません。";

namespace {

const char kSourceMissing[] = "元のフォルダが見つかりません：";
const char kSourceNotFolder[] = "元のパスはフォルダではありません：";
const char kUnknownIndex[] = "不明な作成方法です。";

MakeOutcome Refused(std::string why) {
  MakeOutcome out;
  out.kind = MakeOutcome::kRefused;
  out.refusal = std::move(why);
  return out;
}

// A path as it is reported: a doubled separator counts as one, as the file system
// takes it ("E:\" + "\" + "Work" is E:\Work). The first two characters stay as they
// are, so that a server root keeps its leading pair.
PathText Tidy(PathView text, PathStyle style) {
  const PathChar sep = Separator(style);
  PathText out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i >= 2 && text[i] == sep && out.back() == sep) continue;
    out.push_back(text[i]);
  }
  return out;
}

// Creates the chain (in a dry run: tells what creating it would do) and reports each
// level. False when its last level is not there at the end, so that nothing can be
// created below it.
bool CreateChain(FileSystem& fs, PathView relative, PathView base, bool dry_run, Report& report,
                 CreationSink* sink) {
  ChainResult chain = MakeChain(fs, relative, base, dry_run);
  for (const LevelOutcome& level : chain.levels) {
    Record(report, sink, Tidy(level.path, fs.style()), level.status);
  }
  return chain.levels.empty() || !chain.levels.back().status.failed();
}

}  // namespace

MakeOutcome RunMakeCommand(FileSystem& fs, const MakeRequest& request, CreationSink* sink) {
  const PathStyle style = fs.style();
  MakeOutcome out;
  if (request.source_text.empty()) {
    out.kind = MakeOutcome::kOpenPicker;
    return out;
  }
  if (request.index < 0 || request.index > 2) return Refused(kUnknownIndex);
  // Without a selection the chain is empty, and for the chain alone there is nothing
  // to do: the notice, and the window stays open for another try.
  if (request.index == 0 && request.selection.empty()) {
    out.kind = MakeOutcome::kNoticeExit;
    return out;
  }

  const PathText relative =
      request.selection.empty() ? PathText() : StripRoot(request.selection, style);
  if (HasParentComponent(relative, style)) return Refused(kParentComponentRefusal);
  // An empty destination would put the chain at the root of the current drive.
  if (request.destination_text.empty()) return Refused(kNoDestinationRefusal);
  if (request.index > 0) {
    switch (fs.TestFolder(request.source_text)) {
      case EntryType::kFolder:
        break;
      case EntryType::kOther:
        return Refused(kSourceNotFolder + ToUtf8(request.source_text));
      case EntryType::kNone: {
        std::unique_ptr<FolderHandle> folder;
        Status st = fs.OpenFolder(request.source_text, folder);
        std::string why = kSourceMissing + ToUtf8(request.source_text);
        if (!st.reason.empty()) why += "（" + st.reason + "）";
        return Refused(why);
      }
    }
  }

  out.kind = MakeOutcome::kDone;
  Report& report = out.report;
  const bool chain_there =
      CreateChain(fs, relative, request.destination_text, request.dry_run, report, sink);
  if (request.index == 0) return out;
  if (!chain_there) {
    // Its failure is reported already; the subfolders had nowhere to go.
    report.left_out = true;
    return out;
  }
  TreeOptions options;
  options.max_depth = request.index == 1 ? 1 : 0;
  options.dry_run = request.dry_run;
  const PathText destination = Tidy(Join(request.destination_text, relative, style), style);
  CopyTree(fs, destination, request.source_text, options, report, sink);
  return out;
}

}  // namespace delver
