// What a make command did: counts of folders created, there already and failed, the
// first few failures with their reasons, and whether a tree was refused or left out
// in part. Each outcome is also handed to an optional sink as it happens, so that a
// caller can print every line without the report holding millions of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "paths/file_system.h"

namespace delver {

struct Failure {
  PathText path;
  std::string reason;  // the platform's text, or ours (UTF-8)
};

class CreationSink {
 public:
  virtual ~CreationSink() = default;
  // A folder created (in a dry run: one that would be created).
  virtual void OnCreated(PathView path) { (void)path; }
  virtual void OnExisted(PathView path) { (void)path; }
  virtual void OnFailed(PathView path, const std::string& reason) {
    (void)path;
    (void)reason;
  }
};

struct Report {
  static constexpr std::size_t kKeptFailures = 20;

  std::uint64_t created = 0;
  std::uint64_t existed = 0;
  std::uint64_t failed = 0;  // folders not created, and subtrees that could not be read
  std::vector<Failure> first_failures;  // at most kKeptFailures
  bool tree_refused = false;            // the walk was not made at all
  std::string tree_refusal;
  bool left_out = false;  // some subtree could not be read or entered

  bool HasProblems() const { return failed > 0 || tree_refused; }
  // A short Japanese message for the windows: how many failed, the first few paths with
  // their reasons, and a refused tree. Empty when there is nothing to tell.
  std::string Message() const;
};

// Counts one outcome (created, there already, or failed with its reason) and hands it
// to the sink, if any.
void Record(Report& report, CreationSink* sink, PathView path, const Status& status);
// Counts one failure: a folder not created, or a subtree left out, with the reason.
void RecordFailure(Report& report, CreationSink* sink, PathView path, std::string reason);

}  // namespace delver
