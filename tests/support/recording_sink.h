// Test support: a creation sink that keeps every outcome in order, as "+path" (created),
// "=path" (there already) and "!path" (failed).
#pragma once

#include <string>
#include <vector>

#include "create/report.h"

namespace delver::testing {

class RecordingSink final : public CreationSink {
 public:
  void OnCreated(PathView path) override { events.push_back("+" + ToUtf8(path)); }
  void OnExisted(PathView path) override { events.push_back("=" + ToUtf8(path)); }
  void OnFailed(const Failure& failure) override {
    events.push_back("!" + ToUtf8(failure.path));
    failures.push_back(failure);
  }
  bool WantsPaths() override { return paths; }
  // Only the events of one kind, without their mark.
  std::vector<std::string> Of(char mark) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e[0] == mark) out.push_back(e.substr(1));
    }
    return out;
  }
  std::vector<std::string> events;
  std::vector<Failure> failures;
  // Whether it asks for the paths of the folders made (failures always have theirs).
  bool paths = true;
};

}  // namespace delver::testing
