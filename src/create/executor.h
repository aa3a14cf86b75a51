// The one place where a run's calls that may block are made and waited for: the work
// of a run goes on a thread of its own, and the thread that asked for it waits with
// the stop. A share that stops answering, a pipe nobody writes to, a FIFO without a
// writer: after a stop the caller has its report within the grace, the call that did
// not answer named in it, and the thread inside that call is left behind, holding
// nothing of the caller's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "create/report.h"

namespace delver {

// How long a stop waits for work inside a call of the file system (or a read) to come
// back before the work is left behind and the call reported as not answering: short
// enough that the report, told after it, still comes within a second of the stop. The
// walkers of a walk are held to the same rule.
inline constexpr std::chrono::milliseconds kStopGrace{750};

struct RunState;

// Names what the calls this thread makes from here to the end of the scope are about
// (a folder or a file, as reports show it), so that a run left inside one of them can
// say which did not answer. Outside a run's own thread it costs one thread-local read
// and does nothing. Scopes nest; the name before comes back when one ends.
class CallSubject {
 public:
  // `below`: whether what the run would have made below `what` is left out with it (a
  // folder's subtree); not so for a file that is read.
  explicit CallSubject(PathView what, bool below = true);
  ~CallSubject();
  CallSubject(const CallSubject&) = delete;
  CallSubject& operator=(const CallSubject&) = delete;

 private:
  RunState* run_;
  bool had_ = false;
  bool previous_below_ = true;
  PathText previous_;
};

// Runs `work` on a thread of its own while this thread waits and asks `sink` for a
// stop. `work` tells its outcomes to the sink it is given, which passes them on to
// `sink` (one call at a time); it reports into the report it is given, which becomes
// `report` when it ends. What it throws is thrown here.
//
// Once a stop is asked for, `work` has `grace` to end. Past that, if it is inside a
// call named by a CallSubject, it is left behind: `report` holds what it told so far,
// the named call as not answering (kNoAnswer, with what lies below it left out), and is
// marked stopped. Work between calls (a walk, which holds its own walkers to the same
// grace) has a second grace before it is left behind unnamed. Whatever `work` uses must
// be owned by it (captured by value or by shared pointer): a thread left behind goes on
// with it, and its sink then drops every outcome and answers every stop with yes.
// Where no thread can be started, `work` runs on this thread.
//
// Answers false when the work was left behind.
bool RunStoppable(std::function<void(Report& report, CreationSink* sink)> work, Report& report,
                  CreationSink* sink, std::chrono::steady_clock::duration grace = kStopGrace);

}  // namespace delver
