// The main window's behaviour, independent of any toolkit: what happens on load, on
// resize, on each button, on every change of the source box and on each drop. A front
// end implements MainWindowView, forwards each event to MainWindowLogic and applies
// what it is told.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paths/file_system.h"
#include "startup/startup.h"
#include "ui/layout.h"
#include "ui/placement.h"

namespace delver::ui {

// The application's title, on its message boxes.
extern const char kAppTitle[];
// The help text, looked for in the current folder and then beside the program.
extern const PathChar kHelpFileName[];

// The main window's size rule, in twips of the outer frame: the designed frame's height
// always, and its width at the least.
inline constexpr double kMainOuterHeight = kMainWindow.outer_height;
inline constexpr double kMainLeastWidth = kMainWindow.outer_width;
inline constexpr double kBoxMargin = 900;  // the boxes are this much narrower than the window
// At the least width both boxes have the width they are designed with.
static_assert(kMainLeastWidth - kBoxMargin == Place(MainControl::kTxtSakiPath).width &&
              kMainLeastWidth - kBoxMargin == Place(MainControl::kTxtPath).width);

// A make command that has not ended by then goes on off the window's thread with the
// progress window; one that ends sooner looks as it always did: the wait pointer, then
// the report.
inline constexpr std::chrono::milliseconds kProgressAfter{500};

enum class WindowState { kNormal, kMinimized, kMaximized };

// Where a drop landed: the window's free area or a button, or one of the two boxes.
enum class DropTarget { kWindow, kDestinationBox, kSourceBox };

class MainWindowView : public PlacedWindow {
 public:
  // The destination box (read-only for the user).
  virtual PathText DestinationText() = 0;
  virtual void SetDestinationText(PathView text) = 0;
  // The source box. A change of its text by the user must reach
  // MainWindowLogic::SourceChanged; after setting it here the logic runs the rule itself.
  virtual PathText SourceText() = 0;
  virtual PathText SourceSelection() = 0;
  virtual void SetSourceText(PathView text) = 0;

  virtual void EnableMakeButton(int index, bool enabled) = 0;

  // The outer frame's size in twips (OuterWidth, OuterHeight: PlacedWindow).
  virtual void SetOuterWidth(double twips) = 0;
  virtual void SetOuterHeight(double twips) = 0;
  virtual WindowState State() = 0;
  virtual void SetDestinationBoxWidth(double twips) = 0;
  virtual void SetSourceBoxWidth(double twips) = 0;
  // Tells the toolkit the limits of the size rule, so that it need not fight the user's
  // dragging: a least outer width and a fixed outer height.
  virtual void HoldSize(double least_width, double height) = 0;

  // Shows the folder picker modally, owned by this window; returns when it has closed.
  virtual void ShowPicker() = 0;
  // A modal message box with an OK button only and no icon. Texts are UTF-8.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  // The application-wide wait pointer, on or back to the default.
  virtual void SetWaitCursor(bool on) = 0;
  // Starts the viewer for the help text without waiting for it; false when it could
  // not be started.
  virtual bool OpenHelp(PathView file) = 0;
  // Closes the window; with it the program ends.
  virtual void Close() = 0;

  // Long work. Runs `work` on a thread of its own and returns at once; the view waits
  // for that thread before it goes. `work` touches no widget.
  virtual void StartWork(std::function<void()> work) = 0;
  // Runs `task` on the window's thread after the events queued before it; may be called
  // from any thread.
  virtual void PostToWindow(std::function<void()> task) = 0;
  // Shows the progress window, owned by this one. Until HideProgress this window's own
  // controls take no input; it is still painted and can be moved, and its close box and
  // Esc still reach CmdCancelClick.
  virtual void ShowProgress() = 0;
  // The progress window's two lines (UTF-8; `current` is shortened to fit by the view)
  // and whether its stop button can be pressed.
  virtual void SetProgress(const std::string& counts, const std::string& current,
                           bool can_stop) = 0;
  virtual void HideProgress() = 0;
};

class MainWindowLogic {
 public:
  // `program_folder` is where the help text is looked for beside the program;
  // `start_folder` where the picker starts when no folder is known (StartFolder), the
  // program's folder when empty.
  MainWindowLogic(SharedVariables& shared, FileSystem& fs, Screen& screen, MainWindowView& view,
                  PathText program_folder, PathText start_folder = {});

  // Before the window is first shown: a destination (by the picker when none is known),
  // then the place beside the pointer.
  void Load();
  // On every change of the window's size, also the first.
  void Resize();
  void CmdSakiClick();
  void CmdSanClick();
  // The enabling rule, on every change of the source box's text.
  void SourceChanged();
  // A drop of files or folders; only the first name counts.
  void Drop(DropTarget target, const std::vector<PathText>& names);
  void CmdHelpClick();
  // The cancel button, Esc and the close box: the program ends; while a make command's
  // work goes on, the work stops at its next folder instead (CmdStopClick).
  void CmdCancelClick();
  // The make command of the button with this index (0, 1, 2).
  void CmdMakeClick(int index);
  // The progress window's stop button and Esc: the work ends at its next folder, and the
  // report says how far it came.
  void CmdStopClick();
  // Whether a make command's work goes on off the window's thread.
  bool Busy() const { return job_ != nullptr; }

 private:
  struct Job;
  // The make command's end, on the window's thread: the report, then the window closes.
  void Finish(const std::shared_ptr<Job>& job);
  void ShowCounts(Job& job);

  // The picker protocol: the start folder in, the chosen (or the start) folder out.
  PathText Pick(PathText start_folder);
  void SetSource(PathView text);

  SharedVariables& shared_;
  FileSystem& fs_;
  Screen& screen_;
  MainWindowView& view_;
  PathText program_folder_;
  PathText start_folder_;
  unsigned resize_passes_ = 0;  // tells whether a change of width brought a nested pass
  std::shared_ptr<Job> job_;    // the work that goes on behind the progress window
};

}  // namespace delver::ui
