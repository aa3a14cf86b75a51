#include "cli/cli_inputs.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/terminal_text.h"

namespace delver::cli {

namespace {

// A file's name as messages show it.
std::string Shown(const PathText& name, messages::Language language) {
  if (name == DV_PATH("-")) {
    return language == messages::Language::kJapanese ? "標準入力" : "standard input";
  }
  return TerminalText(name);
}

// An entry of a list as read (UTF-8 on Windows, bytes on POSIX), escaped.
std::string ShownEntry(const std::string& entry) {
#ifdef _WIN32
  return TerminalText(FromUtf8(entry));
#else
  return EscapeForTerminal(entry);
#endif
}

}  // namespace

int ReadInput(const PathText& name, std::string& out, std::size_t limit) {
  std::FILE* in = nullptr;
  const bool standard = name == DV_PATH("-");
  if (standard) {
    in = stdin;
#ifdef _WIN32
    // The list's bytes as they are: no CRLF translation, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  } else {
#ifdef _WIN32
    in = _wfopen(name.c_str(), L"rb");
#else
    in = std::fopen(name.c_str(), "rb");
#endif
    if (in == nullptr) return errno;
  }
  char buffer[1 << 16];
  std::size_t n = 0;
  while (out.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    out.append(buffer, n);
  }
  const int err = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
  if (!standard) std::fclose(in);
  return err;
}

bool BuildExcludes(const CliRequest& request, ExcludePatterns& patterns,
                   messages::Language language) {
  bool ok = true;
  // A pattern that can never match is said and left out; the run goes on.
  for (const PathText& pattern : request.excludes) {
    const PatternError error = patterns.Add(pattern);
    if (error == PatternError::kNone) continue;
    std::fprintf(stderr, "delver-cli: --exclude %s: %s\n", TerminalText(pattern).c_str(),
                 messages::PatternWarning(error, language).c_str());
  }
  for (const PathText& file : request.exclude_files) {
    std::string text;
    if (const int err = ReadInput(file, text, kMaxPatternFile); err != 0) {
      std::fprintf(stderr, "delver-cli: %s\n",
                   messages::UnreadableInput(Shown(file, language), err, language).c_str());
      ok = false;
      continue;
    }
    for (const PatternLineError& e : AddPatternLines(text, patterns)) {
      const bool refused = Refuses(e.error);
      std::fprintf(stderr, "delver-cli: %s:%llu: %s\n", Shown(file, language).c_str(),
                   static_cast<unsigned long long>(e.line),
                   refused ? messages::DescribePatternError(e.error, language).c_str()
                           : messages::PatternWarning(e.error, language).c_str());
      ok = ok && !refused;
    }
  }
  if (request.exclude_vcs) {
    for (const char* name : kVersionControlFolders) patterns.Add(FromUtf8(name));
  }
  return ok;
}

bool ReadList(const CliRequest& request, FolderList& list, messages::Language language) {
  std::string text;
  const std::string shown = Shown(request.list_file, language);
  if (const int err = ReadInput(request.list_file, text); err != 0) {
    std::fprintf(stderr, "delver-cli: %s\n",
                 messages::UnreadableInput(shown, err, language).c_str());
    return false;
  }
  const ListFormat format = request.from0     ? ListFormat::kNul
                            : request.outline ? ListFormat::kOutline
                                              : ListFormat::kLines;
  ListReading reading = ReadFolderList(text, format);
  for (const ListError& e : reading.errors) {
    const std::string why = messages::DescribeListError(e, language);
    if (e.kind == ListError::kTooManyErrors) {
      std::fprintf(stderr, "delver-cli: %s: %s\n", shown.c_str(), why.c_str());
    } else {
      std::fprintf(stderr, "delver-cli: %s:%llu: %s: \"%s\"\n", shown.c_str(),
                   static_cast<unsigned long long>(e.line), why.c_str(),
                   ShownEntry(e.entry).c_str());
    }
  }
  if (!reading.ok()) return false;
  list = std::move(reading.folders);
  return true;
}

}  // namespace delver::cli
