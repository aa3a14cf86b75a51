// A child process for the start-up tests: prints, in UTF-8, the argument text it finds
// in its own command line, the initial destination made from it, and its own folder.
#include <cstdio>

#include "startup/startup.h"

int main(int argc, char** argv) {
  using namespace delver;
  PathText argument = ProcessArgumentText(argc, argv);
  std::printf("argument=%s\n", ToUtf8(argument).c_str());
  std::printf("destination=%s\n", ToUtf8(InitialDestination(NativeFileSystem(), argument)).c_str());
  std::printf("program=%s\n", ToUtf8(ProgramFolder()).c_str());
  return 0;
}
