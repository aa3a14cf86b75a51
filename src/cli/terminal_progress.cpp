#include "cli/terminal_progress.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "cli/terminal_text.h"

namespace delver::cli {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void OnStopSignal(int signal) { caught = signal; }

// One code point of UTF-8 at `i`: its value, and its length in bytes (1 for a byte that
// starts none).
char32_t Decode(const std::string& s, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  std::size_t n = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      n = 1;
      c = b;
      break;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  length = n;
  return c;
}

struct WidthRange {
  char32_t first, last;
  int columns;
};

constexpr WidthRange kWidths[] = {
#include "cli/char_width_table.inc"
};

// How many columns a terminal may give `c`: 0 for a character drawn on the one before
// it or not at all, 2 where some terminal draws it two columns wide (counted at its
// widest, so that the line never wraps), else 1.
int Columns(char32_t c) {
  const WidthRange* end = std::end(kWidths);
  const WidthRange* r =
      std::upper_bound(std::begin(kWidths), end, c,
                       [](char32_t value, const WidthRange& range) { return value < range.first; });
  if (r == std::begin(kWidths)) return 1;
  --r;
  return c <= r->last ? r->columns : 1;
}

struct Piece {
  std::string bytes;
  int columns;
};

// A character that takes no column of its own (a joiner, a combining mark) shown as
// its code, so that what the line takes is what was counted.
Piece Escaped(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, c > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(c));
  const std::string bytes(text);
  return {bytes, static_cast<int>(bytes.size())};
}

std::vector<Piece> Split(const std::string& text) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const char32_t c = Decode(text, i, n);
    if (c < 0x20 || c == 0x7F || (n == 1 && c >= 0x80)) {
      pieces.push_back({"?", 1});
    } else if (const int columns = Columns(c); columns == 0) {
      pieces.push_back(Escaped(c));
    } else {
      pieces.push_back({text.substr(i, n), columns});
    }
    i += n;
  }
  return pieces;
}

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
  // The C runtime runs a console's Ctrl-C and Ctrl-Break as SIGINT and SIGBREAK, and
  // puts the default back before it calls the handler.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGBREAK, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A call the signal came in must go on as if it had not; the next folder stops.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A signal that came before the handlers were in place and was held back by a
  // blocked mask inherited from the parent is taken now, and stops the work at once.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
#endif
}

int CaughtSignal() {
#ifdef _WIN32
  // Ctrl-Break counts as Ctrl-C.
  if (caught == SIGBREAK) return SIGINT;
#endif
  return caught;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

std::string FitToColumns(const std::string& text, int columns) {
  const std::vector<Piece> pieces = Split(text);
  int total = 0;
  for (const Piece& p : pieces) total += p.columns;
  std::string out;
  if (total <= columns) {
    for (const Piece& p : pieces) out += p.bytes;
    return out;
  }
  static constexpr char kCut[] = "...";
  const int room = columns - 3;
  if (room <= 0) return std::string(kCut, static_cast<std::size_t>(columns < 0 ? 0 : columns));
  // The end (the folder's own name) gets the larger half.
  const int head_room = room / 2;
  int head = 0;
  std::size_t i = 0;
  for (; i < pieces.size() && head + pieces[i].columns <= head_room; ++i) {
    head += pieces[i].columns;
    out += pieces[i].bytes;
  }
  std::size_t j = pieces.size();
  int tail = 0;
  while (j > i && head + tail + pieces[j - 1].columns <= room) tail += pieces[--j].columns;
  out += kCut;
  for (; j < pieces.size(); ++j) out += pieces[j].bytes;
  return out;
}

TerminalProgress::TerminalProgress(CreationSink* inner, std::FILE* out, bool draw, bool dry_run,
                                   messages::Language language)
    : inner_(inner), out_(out), draw_(draw), dry_run_(dry_run), language_(language) {}

void TerminalProgress::OnFailed(const Failure& failure) {
  Erase();
  inner_->OnFailed(failure);
}

bool TerminalProgress::StopRequested() { return caught != 0 || inner_->StopRequested(); }

ProgressMeter::Callback TerminalProgress::Callback() {
  if (!draw_) return nullptr;
  return [this](const Progress& progress) { Draw(progress); };
}

namespace {

// How the rest of a row is cleared: the terminal's own "erase to the end of the line"
// clears the whole row whatever was drawn on it, the echo of a Ctrl-C included. A
// Windows console without its VT mode, or a dumb terminal, gets spaces over what was
// counted instead.
bool ErasesToTheEnd() {
#ifdef _WIN32
  return false;
#else
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
#endif
}

}  // namespace

void TerminalProgress::Draw(const Progress& progress) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(progress.elapsed).count();
  const std::uint64_t per_second =
      ms > 0 ? progress.created * 1000 / static_cast<std::uint64_t>(ms) : 0;
  std::string line = messages::TerminalProgress(progress.created, per_second, dry_run_, language_);
  // Read afresh: the window may have been resized. The last column stays free, where
  // some terminals would wrap, and two more for the "^C" the terminal echoes when the
  // user stops the run: it must land on this row, where the erase reaches it.
  int columns = TerminalColumns();
  if (columns <= 0) columns = 80;
  const int room = columns - 3;
  int counts = 0;
  for (const Piece& p : Split(line)) counts += p.columns;
  // The counts stay whole; the folder takes what is left, cut in its middle.
  if (counts + 1 < room) {
    line += ' ';
    line += FitToColumns(TerminalText(progress.current), room - counts - 1);
  } else {
    line = FitToColumns(line, room);
  }
  int width = 0;
  for (const Piece& p : Split(line)) width += p.columns;
  std::string text = "\r" + line;
  if (ErasesToTheEnd()) {
    text += "\x1b[K";
  } else if (static_cast<std::size_t>(width) < drawn_) {
    // Spaces cover what the new line leaves of the old one.
    text.append(drawn_ - static_cast<std::size_t>(width), ' ');
  }
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  drawn_ = static_cast<std::size_t>(width);
}

void TerminalProgress::Erase() {
  if (drawn_ == 0) return;
  std::string blank;
  if (ErasesToTheEnd()) {
    blank = "\r\x1b[K";
  } else {
    blank.assign(drawn_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
  }
  std::fputs(blank.c_str(), out_);
  std::fflush(out_);
  drawn_ = 0;
}

void ClearEchoedStop(std::FILE* out) {
  if (caught == 0 || !IsTerminal(out)) return;
  std::fputs(ErasesToTheEnd() ? "\r\x1b[K" : "\r  \r", out);
}

}  // namespace delver::cli
