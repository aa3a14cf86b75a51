// A child process for the start-up tests: prints, in UTF-8, the argument it finds in its
// own command line, the initial destination made from it as the window programs make
// it, and its own folder.
#include <cstdio>

#include "startup/startup.h"

int main(int argc, char** argv) {
  using namespace delver;
  std::printf("argument=%s\n", ToUtf8(ProcessArgumentText(argc, argv)).c_str());
  std::printf("destination=%s\n", ToUtf8(StartDestination(NativeFileSystem(), argc, argv)).c_str());
  std::printf("program=%s\n", ToUtf8(ProgramFolder()).c_str());
  return 0;
}
