// delver-cli's two aids for long runs: a stop at SIGINT or SIGTERM (Ctrl-C or Ctrl-Break
// on a Windows console) at the walk's next folder, and one progress line on standard
// error while it is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "create/progress.h"
#include "create/report.h"
#include "messages/messages.h"

namespace delver::cli {

// From here on the first SIGINT or SIGTERM only asks the work to stop; a second one
// ends the program at once, as if this had not been called. Called first thing in
// main, before any folder is looked at; it also unblocks both signals, so that one
// held back since the program's start is taken.
void CatchStopSignals();
// The signal caught (SIGINT, SIGTERM), or 0.
int CaughtSignal();

// After a stop by a signal, clears the row of the terminal `out` where the terminal
// echoed the Ctrl-C ("^C"), so that the lines after it start on a clean row.
void ClearEchoedStop(std::FILE* out);

// Whether `stream` (standard output or error) is a terminal; standard error's width in
// columns (0 when unknown).
bool IsTerminal(std::FILE* stream);
int TerminalColumns();

// `text` cut in its middle to at most `columns` columns of a terminal, with "..." where
// it was cut. East Asian wide characters take two columns, and so does every character
// some terminal may draw two wide (ambiguous width, pictographs, unassigned); a
// character of no width of its own (a joiner, a combining mark) is shown as \uHHHH;
// control characters become "?".
std::string FitToColumns(const std::string& text, int columns);

// A sink between the make command and the printer: it stops the work when a signal has
// been caught, and keeps a progress line on `out` (a terminal), drawn by Draw (the
// meter's callback) and erased before every failure line and at the end.
class TerminalProgress final : public CreationSink {
 public:
  TerminalProgress(CreationSink* inner, std::FILE* out, bool draw, bool dry_run,
                   messages::Language language);

  void OnCreated(PathView path) override { inner_->OnCreated(path); }
  void OnExisted(PathView path) override { inner_->OnExisted(path); }
  // The line drawn shows the folder last done.
  bool WantsPaths() override { return draw_ || inner_->WantsPaths(); }
  void OnFailed(const Failure& failure) override;
  bool StopRequested() override;

  // The meter's callback when the line is drawn, else null.
  ProgressMeter::Callback Callback();
  void Draw(const Progress& progress);
  void Erase();

 private:
  CreationSink* inner_;
  std::FILE* out_;
  bool draw_;
  bool dry_run_;
  messages::Language language_;
  std::size_t drawn_ = 0;  // the columns the line on the terminal takes
};

}  // namespace delver::cli
