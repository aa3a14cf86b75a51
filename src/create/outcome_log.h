// A walker's outcomes, kept compactly until they are told, and the telling itself.
//
// A walker does not make path texts: it tells each outcome as a name and a depth below
// the folder its part started at. Whoever tells them (the thread that called the walk)
// keeps the texts of the folders on the way down and continues them name by name, as
// the tree is reproduced name for name. Outcomes that wait for their turn take a tag
// byte, the depth and the name's characters each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "create/folder_debt.h"
#include "create/report.h"
#include "create/walk_rules.h"

namespace delver {

// Where a walker's outcomes go, in the walk's order.
class Outcomes {
 public:
  virtual ~Outcomes() = default;
  // An outcome for the folder `name` at `depth` below the part's folder (1 for its
  // subfolders), or with an empty name for the folder already at `depth` on the way
  // down (0: the part's own folder).
  virtual void Add(Side side, std::size_t depth, PathView name, const Status& status,
                   bool left_out) = 0;
  // A folder left out by the filter (nothing below it is counted).
  virtual void AddExcluded() = 0;
  // Where the outcomes of the part numbered `number`, given away from the folder at
  // `depth`, are told.
  virtual void AddPart(std::uint64_t number, std::size_t depth) = 0;
  // Where what the folder at `depth` owed after its subfolders is told, when parts of
  // it were given away: every share of `debt` is dropped by the time this is told.
  virtual void AddSettled(std::shared_ptr<FolderDebt> debt, std::size_t depth) = 0;
  // Whether parts may be given away from here (only where the outcomes are kept to be
  // told later).
  virtual bool CanGive() const { return true; }
};

// Whether an outcome is a failure, and so shown however quiet the run.
inline bool IsFailure(const Status& status, bool left_out) { return left_out || status.failed(); }

// The compact form.
namespace outcome_code {

enum Kind : std::uint8_t { kNamed = 0, kAtDepth = 1, kGiven = 2, kExcluded = 3, kSettled = 4 };

void PutOutcome(std::string& out, Side side, std::size_t depth, PathView name, const Status& status,
                bool left_out);
void PutExcluded(std::string& out);
void PutPart(std::string& out, std::uint64_t number, std::size_t depth);
void PutSettled(std::string& out, std::uint64_t number, std::size_t depth);

struct Entry {
  Kind kind = kNamed;
  Side side = Side::kDestination;
  bool left_out = false;
  Status status;
  std::size_t depth = 0;
  std::uint64_t number = 0;  // kGiven, kSettled
};

// Reads the entry at `pos` of `in` and moves past it; a name goes into `name`.
void TakeEntry(const std::string& in, std::size_t& pos, Entry& entry, PathText& name);

}  // namespace outcome_code

// The texts of the folders on one way down, told from outcomes, from the texts of the
// walk's top. One serves the whole walk: outcomes are told one after another, each
// below a folder told before it.
class TextCursor {
 public:
  // `relative`: the texts start empty and the first names take no separator before
  // them (a list of the tree relative to its top).
  TextCursor(PathView src, PathView dst, PathChar separator, bool relative);

  // The destination's text of the folder at `depth` on the way down.
  PathView DestinationAt(std::size_t depth) const {
    return PathView(dst_).substr(0, LengthAt(depth));
  }

  // Moves to the entry's folder (an outcome) and returns the text it is told by.
  const PathText& Move(const outcome_code::Entry& entry, PathView name);

  // From now on only failures have a text (nobody looks at the others'), and the walk
  // names each by its whole path below the top instead of its name, so that the way
  // down's names are not held here too.
  void FailuresOnly() { every_path_ = false; }
  bool every_path() const { return every_path_; }

 private:
  // The length of the destination's text of the folder at `depth`, one of those the
  // text names now.
  std::size_t LengthAt(std::size_t depth) const;

  // The source's text of the top; the names below it are the destination's (the same
  // names), so a deep way down is not held twice.
  PathText src_;
  PathText dst_;
  std::size_t dst_start_;
  // A source outcome's text, made when one is told (failures only).
  PathText told_;
  // The depth of the folder the texts name now. A shallower one's text is found by
  // its separators (no name holds one), so that a deep way down keeps only its names.
  std::size_t depth_ = 0;
  PathChar separator_;
  bool relative_;
  bool every_path_ = true;
};

// Counts one outcome into the report and hands it to the sink.
void TellOutcome(Report& report, CreationSink* sink, const outcome_code::Entry& entry,
                 PathView path);

// Outcomes told as they come, on the thread that called the walk (a walk with no
// walker threads).
class DirectOutcomes final : public Outcomes {
 public:
  DirectOutcomes(TextCursor cursor, Report& report, CreationSink* sink)
      : cursor_(std::move(cursor)), report_(report), sink_(sink) {}
  void Add(Side side, std::size_t depth, PathView name, const Status& status,
           bool left_out) override;
  void AddExcluded() override { ++report_.excluded; }
  void AddPart(std::uint64_t, std::size_t) override {}
  void AddSettled(std::shared_ptr<FolderDebt> debt, std::size_t depth) override;
  bool CanGive() const override { return false; }

 private:
  TextCursor cursor_;
  Report& report_;
  CreationSink* sink_;
};

}  // namespace delver
