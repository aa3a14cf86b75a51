// What a make command did: counts of folders created, there already and failed, the
// first few failures with their kinds, and whether a tree was refused or left out in
// part. Each outcome is also handed to an optional sink as it happens, so that a
// caller can print every line without the report holding millions of them. Nothing
// here is a sentence: the messages module renders a report for a window or a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "paths/file_system.h"

namespace delver {

struct Failure {
  PathText path;
  Status status;
  // The folders below `path` were not made (its subtree, or the rest of the chain).
  bool left_out_below = false;
};

class CreationSink {
 public:
  virtual ~CreationSink() = default;
  // A folder created (in a dry run: one that would be created).
  virtual void OnCreated(PathView path) { (void)path; }
  virtual void OnExisted(PathView path) { (void)path; }
  virtual void OnFailed(const Failure& failure) { (void)failure; }
  // Whether OnCreated and OnExisted look at their path. Where they do not, a walk keeps
  // no text of the folders it makes, only of those that fail, and passes them an empty
  // one: a deep tree then holds its names once, in the walk.
  virtual bool WantsPaths() { return true; }
  // How many folders the walk has created so far, whatever part of it made them: ahead
  // of the outcomes told, which follow the walk's order. Called now and then by the
  // thread that tells the outcomes.
  virtual void OnCreatedSoFar(std::uint64_t created) { (void)created; }
  // Polled by the walk before each folder and each level of the chain: true ends the
  // work there (what is made stays made) and marks the report as stopped. May be
  // answered from a flag that another thread sets.
  virtual bool StopRequested() { return false; }
};

struct Report {
  static constexpr std::size_t kKeptFailures = 20;

  std::uint64_t created = 0;
  std::uint64_t existed = 0;
  std::uint64_t failed = 0;             // folders not created, and subtrees that could not be read
  std::uint64_t excluded = 0;           // folders left out by a filter (nothing below counted)
  std::vector<Failure> first_failures;  // at most kKeptFailures
  bool tree_refused = false;            // the destination is the source or lies inside it
  bool left_out = false;                // some subtree could not be read or entered
  bool stopped = false;                 // a stop was asked for and the work ended early
  bool made_destination = false;        // the destination itself was made (counted in created)

  bool HasProblems() const { return failed > 0 || tree_refused || stopped; }
};

// Whether the work is to end here; marks the report as stopped when it is.
inline bool ShouldStop(Report& report, CreationSink* sink) {
  if (report.stopped) return true;
  if (sink != nullptr && sink->StopRequested()) report.stopped = true;
  return report.stopped;
}

// Counts one outcome (created, there already, or failed) and hands it to the sink, if
// any.
void Record(Report& report, CreationSink* sink, PathView path, const Status& status);
// Counts one failure: a folder not created, or a subtree left out.
void RecordFailure(Report& report, CreationSink* sink, PathView path, const Status& status,
                   bool left_out_below);

}  // namespace delver
