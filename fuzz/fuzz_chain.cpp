// The chain, for any relative part and base, creates nothing outside the base as it
// resolves through links of the user's own, never goes through another user's link,
// and changes nothing that was there.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "create/make_chain.h"
#include "paths/memory_file_system.h"

using namespace delver;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte splits the rest into the base and the relative part.
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t rest = size - 1;
  size_t cut = rest == 0 ? 0 : data[0] % (rest + 1);
  const PathText base(text, cut);
  const PathText relative(text + cut, rest - cut);

  MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder("C:\\Base\\Existing");
  fs.AddFolder("C:\\Other");
  fs.AddFile("C:\\Base\\file");
  fs.AddLink("C:\\Base\\out", "C:\\Other", /*foreign=*/true);
  fs.AddLink("C:\\Base\\mine", "C:\\Mine");
  fs.AddFolder("C:\\Mine");
  fs.SetCurrentFolder("C:\\Base");
  const std::vector<PathText> before = fs.Snapshot();
  // A bare drive text stands for the drive's root, as the chain takes it.
  const PathText resolved =
      fs.Resolve(IsBareDrive(base, PathStyle::Windows) ? base + DV_PATH("\\") : base);

  ChainResult result = MakeChain(fs, relative, base, false, [](PathView, const Status&, bool) {});
  std::vector<PathText> after = fs.Snapshot();

  // Nothing that was there went away or changed.
  Check(std::includes(after.begin(), after.end(), before.begin(), before.end()));
  std::vector<PathText> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  if (result.refused) Check(added.empty() && fs.create_calls().empty());
  for (const PathText& a : added) {
    // A new folder lies below the folder the base named before the chain, or below
    // the user's own junction's target (C:\Base\mine leads to C:\Mine); another
    // user's junction (C:\Base\out leads to C:\Other) is never gone through.
    Check(!resolved.empty());
    const bool below_base =
        IsSameOrInside(a, resolved, PathStyle::Windows) && a.size() > resolved.size();
    const bool below_own_link = IsSameOrInside(a, DV_PATH("C:\\Mine"), PathStyle::Windows);
    Check(below_base || below_own_link);
    // C:\Other is reached only where the base holds it or lies in it, never through
    // the junction that leads there.
    const PathView other = DV_PATH("C:\\Other");
    Check(!IsSameOrInside(a, other, PathStyle::Windows) ||
          IsSameOrInside(other, resolved, PathStyle::Windows) ||
          IsSameOrInside(resolved, other, PathStyle::Windows));
  }
  return 0;
}
