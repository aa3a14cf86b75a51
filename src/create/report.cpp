#include "create/report.h"

#include <algorithm>

namespace delver {
namespace {

// A message box has room for a few lines; the rest is counted.
constexpr std::size_t kShownFailures = 5;

}  // namespace

void Record(Report& report, CreationSink* sink, PathView path, const Status& status) {
  switch (status.code) {
    case Status::kOk:
      ++report.created;
      if (sink != nullptr) sink->OnCreated(path);
      break;
    case Status::kExists:
      ++report.existed;
      if (sink != nullptr) sink->OnExisted(path);
      break;
    case Status::kFailed:
      RecordFailure(report, sink, path, status.reason);
      break;
  }
}

void RecordFailure(Report& report, CreationSink* sink, PathView path, std::string reason) {
  ++report.failed;
  if (sink != nullptr) sink->OnFailed(path, reason);
  if (report.first_failures.size() < Report::kKeptFailures) {
    report.first_failures.push_back({PathText(path), std::move(reason)});
  }
}

std::string Report::Message() const {
  std::string m;
  if (tree_refused) m = tree_refusal;
  if (failed == 0) return m;
  if (!m.empty()) m += "\n\n";
  m += "一部のフォルダを作成できませんでした（" + std::to_string(failed) + " 件）。";
  const std::size_t shown = std::min(first_failures.size(), kShownFailures);
  for (std::size_t i = 0; i < shown; ++i) {
    m += "\n\n";
    m += ToUtf8(first_failures[i].path);
    m += "\n　";
    m += first_failures[i].reason;
  }
  if (failed > shown) m += "\n\nほか " + std::to_string(failed - shown) + " 件";
  return m;
}

}  // namespace delver
