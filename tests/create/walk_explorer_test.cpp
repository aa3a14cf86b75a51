// The walk shared by walkers under every interleaving, not a sample of them: every tree
// shape up to a few folders is walked by two and by three walkers under a scheduler
// that tries every schedule within a bound of delays at the pool's synchronisation
// points (support/explorer/scheduler.h), with byte bounds so small that walkers wait
// for the teller, and a descriptor budget so small that levels are let go.
// Each schedule's outcomes, report and tree equal the walk alone's; a stop at any
// outcome tells exactly what was made, in the walk's order; a thrown exception reaches
// the caller with every thread gone; no schedule deadlocks.
//
// DELVER_EXPLORER_FOLDERS and DELVER_EXPLORER_DELAYS widen the search. The defaults fit
// the suite's time; a sanitizer's build, whose every switch of threads is dear, searches
// one folder and one delay less, for memory errors rather than schedules. Each test
// prints how many schedules it ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "create/copy_tree.h"
#include "paths/memory_file_system.h"
#include "support/explorer/scheduler.h"
#include "support/seam_file_system.h"

namespace delver {
namespace {

int FromEnvironment(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : otherwise;
}

// An ordered tree below the source, as the depths of its folders in the walk's order
// (each folder at most one deeper than the one before it).
using Shape = std::vector<int>;

void ShapesOf(int folders, Shape& shape, std::vector<Shape>& out) {
  if (static_cast<int>(shape.size()) == folders) {
    out.push_back(shape);
    return;
  }
  const int deepest = shape.empty() ? 1 : shape.back() + 1;
  for (int depth = 1; depth <= deepest; ++depth) {
    shape.push_back(depth);
    ShapesOf(folders, shape, out);
    shape.pop_back();
  }
}

std::vector<Shape> Shapes(int folders) {
  std::vector<Shape> out;
  Shape shape;
  ShapesOf(folders, shape, out);
  return out;
}

// Each folder's path below the top, named by its place in the walk's order.
std::vector<PathText> Paths(const Shape& shape) {
  std::vector<PathText> out;
  std::vector<PathText> way;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    way.resize(static_cast<std::size_t>(shape[i]) - 1);
    PathText path = way.empty() ? PathText() : way.back() + DV_PATH("\\");
    path += PathChar('a' + static_cast<int>(i));
    way.push_back(path);
    out.push_back(path);
  }
  return out;
}

std::string Text(const Shape& shape) {
  std::string out;
  for (int depth : shape) out += std::to_string(depth);
  return out;
}

// What may go wrong in a walk, and where.
struct Trouble {
  enum Kind { kNone, kFailCreate, kFailList, kFailTimes, kThrow, kStop } kind = kNone;
  std::size_t at = 0;  // the folder (or, for a stop, the outcomes told before it)
  bool times = false;
};

std::string Text(const Trouble& t) {
  static const char* const kNames[] = {"none",       "create fails", "listing fails",
                                       "times fail", "a throw",      "a stop"};
  return std::string(kNames[t.kind]) + " at " + std::to_string(t.at) +
         (t.times ? ", times kept" : "");
}

class Sink final : public CreationSink {
 public:
  explicit Sink(std::size_t stop_after) : stop_after_(stop_after) {}
  void OnCreated(PathView path) override { events.push_back("+" + ToUtf8(path)); }
  void OnExisted(PathView path) override { events.push_back("=" + ToUtf8(path)); }
  void OnFailed(const Failure& failure) override { events.push_back("!" + ToUtf8(failure.path)); }
  bool StopRequested() override { return events.size() >= stop_after_; }
  std::vector<std::string> events;

 private:
  std::size_t stop_after_;
};

struct Outcome {
  std::vector<std::string> events;
  Report report;
  std::vector<PathText> tree;
  std::string thrown;
  std::string times;  // the folders whose times are not their source's
};

Outcome Walk(const Shape& shape, const Trouble& trouble, unsigned walkers) {
  const std::vector<PathText> paths = Paths(shape);
  MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder(DV_PATH("D:\\T"));
  fs.AddFolder(DV_PATH("C:\\S"));
  for (const PathText& p : paths) fs.AddFolder(DV_PATH("C:\\S\\") + p);
  // Few enough levels that walkers let theirs go and find them again.
  fs.SetOpenLevelBudget(4 * std::max(walkers, 2u));
  const PathText target = trouble.kind == Trouble::kStop || trouble.kind == Trouble::kNone
                              ? PathText()
                              : paths[trouble.at];
  if (trouble.kind == Trouble::kFailCreate) fs.FailCreate(DV_PATH("D:\\T\\") + target);
  if (trouble.kind == Trouble::kFailList) fs.FailList(DV_PATH("C:\\S\\") + target);
  if (trouble.kind == Trouble::kFailTimes) fs.FailCarry(DV_PATH("D:\\T\\") + target);
  testing::SeamFileSystem seam(fs);
  if (trouble.kind == Trouble::kThrow) {
    const PathText name = target.substr(target.rfind(PathChar('\\')) + 1);
    seam.before_opening = [name](PathView opened) {
      if (opened == name) throw std::runtime_error("thrown at " + ToUtf8(name));
    };
  }
  TreeOptions options;
  options.jobs = walkers;
  options.carry = trouble.times ? kCarryTimes : 0;
  Sink sink(trouble.kind == Trouble::kStop ? trouble.at : std::size_t(-1));
  Outcome out;
  try {
    CopyTree(seam, DV_PATH("D:\\T"), DV_PATH("C:\\S"), options, out.report, &sink);
  } catch (const std::exception& e) {
    out.thrown = e.what();
  }
  out.events = sink.events;
  out.tree = fs.Snapshot();
  if (trouble.times) {
    for (const PathText& p : paths) {
      std::int64_t sc = 0, sm = 0, dc = 0, dm = 0;
      if (!fs.Times(DV_PATH("D:\\T\\") + p, dc, dm)) continue;
      fs.Times(DV_PATH("C:\\S\\") + p, sc, sm);
      if ((sc != dc || sm != dm) && !(trouble.kind == Trouble::kFailTimes && p == target)) {
        out.times += " " + ToUtf8(p);
      }
    }
  }
  return out;
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto it = whole.begin();
  for (const std::string& e : part) {
    it = std::find(it, whole.end(), e);
    if (it == whole.end()) return false;
    ++it;
  }
  return true;
}

// The verdict on one schedule: empty when it kept the walk alone's promises.
std::string Judge(const Outcome& got, const Outcome& alone, const Outcome& whole,
                  const Trouble& trouble) {
  auto list = [](const std::vector<std::string>& events) {
    std::string out;
    for (const auto& e : events) out += " " + e;
    return out;
  };
  if (got.thrown != alone.thrown)
    return "thrown: '" + got.thrown + "', alone: '" + alone.thrown + "'";
  if (!got.times.empty()) return "times not the source's:" + got.times;
  if (trouble.kind == Trouble::kThrow) {
    // What was told before the throw came is told in the walk's order.
    if (!IsSubsequence(got.events, whole.events)) return "told out of order:" + list(got.events);
    return {};
  }
  if (trouble.kind == Trouble::kStop) {
    // The outcomes up to the stop, then only what was made, in the walk's order, and
    // every folder made is told.
    const std::size_t k = std::min(trouble.at, whole.events.size());
    if (got.events.size() < k ||
        !std::equal(whole.events.begin(), whole.events.begin() + static_cast<long>(k),
                    got.events.begin())) {
      return "a stop after " + std::to_string(k) + " outcomes told:" + list(got.events);
    }
    if (!IsSubsequence(got.events, whole.events)) return "told out of order:" + list(got.events);
    std::set<std::string> made;
    for (const PathText& p : got.tree) {
      const std::string s = ToUtf8(p);
      if (s.size() > 5 && s.rfind("D:\\T\\", 0) == 0) made.insert("+" + s.substr(0, s.size() - 1));
    }
    std::set<std::string> told;
    for (const auto& e : got.events) {
      if (e[0] == '+') told.insert(e);
    }
    if (made != told) return "made and told differ; told:" + list(got.events);
    if (k < whole.events.size() && !got.report.stopped) return "the report is not stopped";
    return {};
  }
  if (got.events != alone.events)
    return "told:" + list(got.events) + "\nalone:" + list(alone.events);
  if (got.tree != alone.tree) return "the trees differ";
  if (got.report.created != alone.report.created || got.report.failed != alone.report.failed ||
      got.report.left_out != alone.report.left_out) {
    return "the reports differ";
  }
  return {};
}

struct Tally {
  std::size_t runs = 0;
  std::size_t schedules = 0;
  std::size_t cut = 0;  // explorations stopped by the bound on schedules
};

// Every schedule of one walk within the bound; a failure ends the test with the case.
void ExploreCase(const Shape& shape, const Trouble& trouble, unsigned walkers,
                 const explorer::Limits& limits, Tally& tally) {
  const std::string what =
      "shape " + Text(shape) + ", " + Text(trouble) + ", " + std::to_string(walkers) + " walkers";
  auto alone_of = [&](const Trouble& t) {
    Outcome out;
    const explorer::Result r = explorer::Explore(
        [&] {
          out = Walk(shape, t, 1);
          return std::string();
        },
        explorer::Limits{0, 1});
    EXPECT_EQ(r.failure, "") << what << " (alone)";
    return out;
  };
  const Outcome alone = alone_of(trouble);
  ASSERT_EQ(alone.times, "") << what << ": the walk alone's times";
  Outcome whole = alone;
  if (trouble.kind == Trouble::kStop || trouble.kind == Trouble::kThrow) {
    Trouble none = trouble;
    none.kind = Trouble::kNone;
    whole = alone_of(none);
  }
  const explorer::Result r = explorer::Explore(
      [&] { return Judge(Walk(shape, trouble, walkers), alone, whole, trouble); }, limits);
  ++tally.runs;
  tally.schedules += r.schedules;
  if (!r.complete) ++tally.cut;
  ASSERT_EQ(r.failure, "") << what;
}

void Note(const char* what, const Tally& tally) {
  std::printf("%s: %zu explorations, %zu schedules, %zu cut short\n", what, tally.runs,
              tally.schedules, tally.cut);
  ::testing::Test::RecordProperty("schedules", static_cast<int>(tally.schedules));
}

// Every shape up to `folders`, with two and three walkers, each trouble `troubles` gives
// for it, every schedule within `delays`.
void ExploreShapes(int first, int last, int delays,
                   const std::function<std::vector<Trouble>(const Shape&)>& troubles,
                   Tally& tally) {
  for (int n = first; n <= last; ++n) {
    for (const Shape& shape : Shapes(n)) {
      for (const Trouble& trouble : troubles(shape)) {
        for (unsigned walkers : {2u, 3u}) {
          ExploreCase(shape, trouble, walkers, explorer::Limits{delays, 0}, tally);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// The bounds the suite can afford; the environment may widen them.
#if defined(DELVER_EXPLORER_SMALL)
constexpr int kLess = 1;
#else
constexpr int kLess = 0;
#endif
int Folders(int otherwise) { return FromEnvironment("DELVER_EXPLORER_FOLDERS", otherwise - kLess); }
int Delays(int otherwise) { return FromEnvironment("DELVER_EXPLORER_DELAYS", otherwise - kLess); }

TEST(WalkExplorer, EveryScheduleOfEveryShapeGivesTheWalkAlonesOutcomes) {
  Tally tally;
  auto plain = [](const Shape&) { return std::vector<Trouble>{Trouble{}}; };
  // The deepest search on the smallest trees, a wider one on larger trees.
  ExploreShapes(1, Folders(3), Delays(2), plain, tally);
  if (HasFatalFailure()) return;
  ExploreShapes(Folders(3) + 1, Folders(3) + 2, Delays(2) - 1, plain, tally);
  Note("plain", tally);
}

TEST(WalkExplorer, TimesOwedAndFailuresAreToldWhereTheWalkAloneTellsThem) {
  Tally tally;
  ExploreShapes(
      1, Folders(4), Delays(2) - 1,
      [](const Shape& shape) {
        std::vector<Trouble> out{Trouble{Trouble::kNone, 0, true}};
        for (std::size_t at = 0; at < shape.size(); ++at) {
          out.push_back(Trouble{Trouble::kFailCreate, at, at % 2 == 0});
          out.push_back(Trouble{Trouble::kFailList, at, at % 2 == 1});
          out.push_back(Trouble{Trouble::kFailTimes, at, true});
        }
        return out;
      },
      tally);
  Note("failures and times", tally);
}

TEST(WalkExplorer, AStopAtAnyOutcomeTellsExactlyWhatWasMadeInTheWalksOrder) {
  Tally tally;
  ExploreShapes(
      1, Folders(4), Delays(2) - 1,
      [](const Shape& shape) {
        std::vector<Trouble> out;
        for (std::size_t at = 0; at <= shape.size(); ++at)
          out.push_back(Trouble{Trouble::kStop, at});
        return out;
      },
      tally);
  Note("stops", tally);
}

TEST(WalkExplorer, AThrowReachesTheCallerOnlyOnceEveryThreadIsGone) {
  // The scheduler fails a schedule in which a thread is still there when the walk
  // returns or throws.
  Tally tally;
  ExploreShapes(
      1, Folders(4), Delays(2) - 1,
      [](const Shape& shape) {
        std::vector<Trouble> out;
        for (std::size_t at = 0; at < shape.size(); ++at)
          out.push_back(Trouble{Trouble::kThrow, at});
        return out;
      },
      tally);
  Note("throws", tally);
}

}  // namespace
}  // namespace delver
