// The command-line reduction never fails and gives a part of its input or nothing.
#include <cstdint>
#include <cstdlib>

#include "startup/startup.h"

using namespace delver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PathText text(reinterpret_cast<const char*>(data), size);
  PathText reduced = ReduceCommandLine(text);
  if (reduced.size() > text.size() || text.find(reduced) == PathText::npos) std::abort();
  PathText args = ArgumentTextOf(text);
  if (args.size() > text.size() || text.substr(text.size() - args.size()) != args) std::abort();
  return 0;
}
