// delver-cli's argument parsing and the make command behind it, for any argument
// vector (the input split at NUL bytes), on a small Windows-style tree in memory: a
// clear usage error with no control character in it (an echoed argument is escaped) or
// a valid request, never a crash; a valid request's selection lies
// in its source; and the command creates nothing outside its destination and changes
// nothing that was there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/terminal_text.h"
#include "create/make_command.h"
#include "messages/messages.h"
#include "paths/memory_file_system.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

bool HasControlByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}
}  // namespace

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
  if (!parsed.ok()) {
    for (auto language :
         {delver::messages::Language::kEnglish, delver::messages::Language::kJapanese}) {
      const std::string said = delver::messages::DescribeUsageError(parsed.error, language);
      Check(!said.empty());
      Check(!HasControlByte(said));
    }
    return 0;
  }
  if (parsed.request.action != delver::cli::CliRequest::kRun) return 0;
  Check(parsed.request.source.find(parsed.request.selection) != delver::PathText::npos);
  Check(!HasControlByte(delver::cli::TerminalText(parsed.request.source)));

  delver::MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder(DV_PATH("C:\\Work\\Sales\\Reports\\Jan"));
  fs.AddFolder(DV_PATH("C:\\Work\\Sales\\Reports\\Feb\\W1"));
  fs.AddLink(DV_PATH("C:\\Work\\Sales\\Reports\\Up"), DV_PATH("C:\\Work"));
  fs.AddFolder(DV_PATH("D:\\Backup"));
  fs.SetCurrentFolder(DV_PATH("C:\\Work"));
  delver::MakeRequest request;
  request.mode = parsed.request.mode;
  request.source_text = parsed.request.source;
  request.selection = parsed.request.selection;
  request.destination_text = parsed.request.destination;
  request.dry_run = parsed.request.dry_run;
  const std::vector<delver::PathText> before = fs.Snapshot();
  // A bare drive text stands for the drive's root, as the make command takes it.
  const delver::PathText destination =
      fs.Resolve(delver::IsBareDrive(request.destination_text, delver::PathStyle::Windows)
                     ? request.destination_text + DV_PATH("\\")
                     : request.destination_text);
  const delver::MakeOutcome outcome = delver::RunMakeCommand(fs, request);
  (void)delver::messages::ReportMessage(outcome.report);
  const std::vector<delver::PathText> after = fs.Snapshot();
  Check(std::includes(after.begin(), after.end(), before.begin(), before.end()));
  if (request.dry_run || outcome.kind != delver::MakeOutcome::kDone) Check(after == before);
  std::vector<delver::PathText> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  for (const delver::PathText& a : added) {
    Check(!destination.empty() &&
          delver::IsSameOrInside(a, destination, delver::PathStyle::Windows) &&
          a.size() > destination.size());
  }
  return 0;
}
