// What a deep walk costs in memory, counted by this program's own allocator: the walk
// keeps per level its name and a few dozen bytes, whatever the depth and however many
// walkers share the tree. The heap's peak is counted, not timed, so the verdict does not
// depend on the machine's load.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "create/copy_tree.h"
#include "support/deep_chain.h"
#include "support/temp_folder.h"

namespace {

std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};

void* Counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const long long now = live_bytes.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                        static_cast<long long>(malloc_usable_size(p));
  long long peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  live_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Counted(size); }
void* operator new[](std::size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }

namespace delver {
namespace {

using testing::TempFolder;

enum class Shape { kChain, kComb };

// The heap's peak above what was there before, for one walk of a tree of `levels`.
long long PeakOfWalk(Shape shape, int levels, unsigned walkers) {
  TempFolder tmp;
  tmp.Folders({"src", "dest"});
  const std::string src = tmp.str() + "/src";
  const std::string dest = tmp.str() + "/dest";
  testing::MakeDeepChain(src, levels, "a", shape == Shape::kComb);
  TreeOptions options;
  options.jobs = walkers;
  Report report;
  const long long before = live_bytes.load();
  peak_bytes.store(before);
  // Few descriptors, as in a deep walk: most levels are let go, as they are past the
  // first few thousand with the usual limit.
  struct rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit few = saved;
  few.rlim_cur = 128;
  setrlimit(RLIMIT_NOFILE, &few);
  CopyTree(NativeFileSystem(), dest, src, options, report, nullptr);
  setrlimit(RLIMIT_NOFILE, &saved);
  const long long peak = peak_bytes.load() - before;
  EXPECT_EQ(report.created, shape == Shape::kChain ? levels : 3ULL * levels);
  EXPECT_EQ(report.failed, 0u);
  testing::RemoveDeepChain(src, "a");
  testing::RemoveDeepChain(dest, "a");
  return peak;
}

// The bytes a level adds to the walk's peak: the difference between a deep tree and one
// three times as deep, so that what every walk holds whatever its depth (buffers,
// threads, the top) drops out.
TEST(WalkMemory, ALevelCostsItsNameAndAFewDozenBytes) {
  struct Case {
    Shape shape;
    unsigned walkers;
    long long most;  // bytes a level may add
  };
  // A comb's level holds its leaf's name besides its own. With walkers it gives parts
  // away, whose ways down are shared; no walker makes the way down to a part the pool
  // has no room for. What waits to be told at the peak depends on the threads' timing
  // (up to the pool's bound, the same at any depth), which may make one difference look
  // larger by a hundred bytes a level or so: with walkers, the least of three is taken.
  // The walk kept about 20 to 55 bytes a level in every case when these were written
  // down (nobody asks for the paths of folders made here, so the way's names are held
  // once); 85 to 130 while the teller kept a text of its own and a level kept wider
  // identities, and a comb with walkers about 240 before its walkers stopped making
  // refused parts.
  for (const Case& c : {Case{Shape::kChain, 1, 100}, Case{Shape::kChain, 4, 100},
                        Case{Shape::kComb, 1, 100}, Case{Shape::kComb, 4, 100}}) {
    constexpr int kShallow = 1000;
    constexpr int kDeep = 3000;
    long long per_level = 0;
    std::string seen;
    for (int run = 0; run < (c.walkers > 1 ? 3 : 1); ++run) {
      const long long shallow = PeakOfWalk(c.shape, kShallow, c.walkers);
      const long long deep = PeakOfWalk(c.shape, kDeep, c.walkers);
      const long long this_run = (deep - shallow) / (kDeep - kShallow);
      per_level = run == 0 ? this_run : std::min(per_level, this_run);
      seen += " " + std::to_string(shallow) + " bytes at " + std::to_string(kShallow) +
              " levels, " + std::to_string(deep) + " at " + std::to_string(kDeep) + ";";
      if (per_level <= c.most) break;
    }
    EXPECT_LE(per_level, c.most) << (c.shape == Shape::kChain ? "chain" : "comb") << " with "
                                 << c.walkers << " walker(s):" << seen;
  }
}

}  // namespace
}  // namespace delver
