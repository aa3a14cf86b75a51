#include "cli/cli_inputs.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/terminal_text.h"
#include "create/executor.h"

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

// How a file's name is named as a call that did not answer.
PathText ShownAsPath(const PathText& name, messages::Language language) {
  if (name != DV_PATH("-")) return name;
  return FromUtf8(Shown(name, language));
}

// Reads as ReadInput does, on a thread of its own (see executor.h), so that a stop is
// heard while a pipe, a terminal or a FIFO without a writer keeps the read waiting:
// false on a stop, with the file named in `stop.report` as not answering. Nothing is
// made yet, so the read is not waited for.
bool ReadUntilStop(const PathText& name, std::string& out, int& error, const InputStop& stop,
                   messages::Language language, std::size_t limit) {
  struct Read {
    PathText name;
    PathText shown;
    std::string text;
    int error = 0;
  };
  auto read = std::make_shared<Read>();
  read->name = name;
  read->shown = ShownAsPath(name, language);
  const bool answered = RunStoppable(
      [read, limit](Report&, CreationSink*) {
        const CallSubject about(read->shown, false);
        read->error = ReadInput(read->name, read->text, limit);
      },
      stop.report, stop.sink, std::chrono::steady_clock::duration::zero());
  if (!answered) return false;
  out = std::move(read->text);
  error = read->error;
  return true;
}

}  // namespace

namespace {

// Opens the file `name`, or standard input for "-" (in binary: no CRLF translation, no
// end at Ctrl-Z); null with errno set when it cannot be opened.
std::FILE* OpenInput(const PathText& name) {
  if (name == DV_PATH("-")) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
  }
#ifdef _WIN32
  return _wfopen(name.c_str(), L"rb");
#else
  return std::fopen(name.c_str(), "rb");
#endif
}

}  // namespace

int ReadInput(const PathText& name, std::string& out, std::size_t limit) {
  std::FILE* in = OpenInput(name);
  if (in == nullptr) return errno;
  char buffer[1 << 16];
  std::size_t n = 0;
  while (out.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    out.append(buffer, n);
  }
  const int err = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
  if (in != stdin) std::fclose(in);
  return err;
}

bool BuildExcludes(const CliRequest& request, ExcludePatterns& patterns,
                   messages::Language language, const InputStop& stop) {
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
    int err = 0;
    if (!ReadUntilStop(file, text, err, stop, language, kMaxPatternFile)) return false;
    if (err != 0) {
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

bool ReadList(const CliRequest& request, FolderList& list, messages::Language language,
              const InputStop& stop) {
  const std::string shown = Shown(request.list_file, language);
  // Opened, asked whether its destination folds case and read on a thread of its own
  // (see executor.h), so that a stop is heard while a pipe, a terminal or a FIFO without
  // a writer keeps it waiting. Nothing is made yet, so the read is not waited for.
  struct Read {
    PathText name;
    PathText shown;
    PathText destination;
    ListOptions options;
    int open_error = 0;
    ListReading reading;
  };
  auto read = std::make_shared<Read>();
  read->name = request.list_file;
  read->shown = ShownAsPath(request.list_file, language);
  read->destination = request.destination;
  read->options.format = request.from0     ? ListFormat::kNul
                         : request.outline ? ListFormat::kOutline
                                           : ListFormat::kLines;
  const bool answered = RunStoppable(
      [read](Report&, CreationSink*) {
        const CallSubject about(read->shown, false);
        std::FILE* in = OpenInput(read->name);
        if (in == nullptr) {
          read->open_error = errno;
          return;
        }
        // Names the destination cannot tell apart are found before anything is made.
        read->options.fold_case = FoldsCaseAt(NativeFileSystem(), read->destination);
        text::FileSource source(in);
        read->reading = ReadFolderList(source, read->options);
        if (in != stdin) std::fclose(in);
      },
      stop.report, stop.sink, std::chrono::steady_clock::duration::zero());
  if (!answered) return false;
  if (read->open_error != 0) {
    std::fprintf(stderr, "delver-cli: %s\n",
                 messages::UnreadableInput(shown, read->open_error, language).c_str());
    return false;
  }
  ListReading& reading = read->reading;
  if (reading.read_error != 0) {
    std::fprintf(stderr, "delver-cli: %s\n",
                 messages::UnreadableInput(shown, reading.read_error, language).c_str());
  }
  for (const ListError& e : reading.errors) {
    const std::string why = messages::DescribeListError(e, language);
    if (e.kind == ListError::kTooManyErrors) {
      std::fprintf(stderr, "delver-cli: %s: %s\n", shown.c_str(), why.c_str());
    } else if (e.entry.empty()) {
      std::fprintf(stderr, "delver-cli: %s:%llu: %s\n", shown.c_str(),
                   static_cast<unsigned long long>(e.line), why.c_str());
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
