// Fuzzes delver-cli's argument parsing and the make command on a small Windows-style
// tree in memory: no argument vector, selection or path text may crash either.
// The input is split at NUL bytes into arguments. Built by hand with clang, from the
// repository's root:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     tests/fuzz/make_command_fuzzer.cpp src/cli/cli_args.cpp src/create/*.cpp \
//     src/paths/path_text.cpp src/paths/file_system.cpp src/paths/memory_file_system.cpp \
//     src/paths/posix_file_system.cpp -DDELVER_VERSION='"0"' -o make_command_fuzzer
//   ./make_command_fuzzer -max_total_time=60 -max_len=200
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "create/make_command.h"
#include "paths/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<delver::PathText> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<delver::PathChar>(data[i]));
    }
  }
  const delver::cli::ParseResult parsed = delver::cli::ParseArguments(args);
  if (!parsed.ok() || parsed.request.action != delver::cli::CliRequest::kRun) return 0;

  delver::MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder(DV_PATH("C:\\Work\\Sales\\Reports\\Jan"));
  fs.AddFolder(DV_PATH("C:\\Work\\Sales\\Reports\\Feb\\W1"));
  fs.AddLink(DV_PATH("C:\\Work\\Sales\\Reports\\Up"), DV_PATH("C:\\Work"));
  fs.AddFolder(DV_PATH("D:\\Backup"));
  fs.SetCurrentFolder(DV_PATH("C:\\Work"));
  delver::MakeRequest request;
  request.index = parsed.request.index;
  request.source_text = parsed.request.source;
  request.selection = parsed.request.selection;
  request.destination_text = parsed.request.destination;
  request.dry_run = parsed.request.dry_run;
  const delver::MakeOutcome outcome = delver::RunMakeCommand(fs, request);
  (void)outcome.report.Message();
  return 0;
}
