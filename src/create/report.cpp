/*
 * Counts each outcome by its status and hands it to the sink. Any status other than ok or exists
 * is a failure.
 */
#include "create/report.h"

namespace delver {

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
    default:
      RecordFailure(report, sink, path, status, false);
      break;
  }
}

void RecordFailure(Report& report, CreationSink* sink, PathView path, const Status& status,
                   bool left_out_below) {
  ++report.failed;
  if (left_out_below) report.left_out = true;
  Failure failure{PathText(path), status, left_out_below};
  if (sink != nullptr) sink->OnFailed(failure);
  // Failures past the bound are still counted and passed to the sink; only the kept list stops
  // growing.
  if (report.first_failures.size() < Report::kKeptFailures) {
    report.first_failures.push_back(std::move(failure));
  }
}

}  // namespace delver
