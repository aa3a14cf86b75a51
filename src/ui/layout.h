// Both windows as designed: the window's caption and sizes, and each control's kind,
// name, caption, place and size in twips within the client area, font and tooltip, in
// the order of the tab stops. The front ends make and place their controls from these
// tables and keep no number or text of their own; what moves the controls afterwards
// (the main window's size rule, the picker's layout) is the window logic's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace delver::ui {

// The Japanese Gothic face that some controls are designed with.
inline constexpr char kGothicFace[] = "ＭＳ Ｐゴシック";

enum class ControlKind : std::uint8_t { kButton, kTextBox, kDriveList, kDirList, kLabel };

struct ControlPlace {
  const char* name;  // the control's name in the design, also its object name in Qt
  ControlKind kind;
  const char* caption;  // UTF-8; empty for boxes and lists
  std::int32_t left, top, width, height;
  bool gothic;                    // kGothicFace at the window's gothic size, not the default font
  const char* tooltip = nullptr;  // UTF-8
};

struct WindowSpec {
  const char* caption;  // UTF-8
  // The client area as designed, and the outer frame the design counted around it.
  std::int32_t client_width, client_height;
  std::int32_t outer_width, outer_height;
  double gothic_points;                    // the size of kGothicFace where a control uses it
  std::span<const ControlPlace> controls;  // in tab order
};

// The main window's controls; MainControl names their rows.
enum class MainControl : std::uint8_t {
  kCmdSaki,
  kTxtSakiPath,
  kCmdSan,
  kTxtPath,
  kCmdMake0,
  kCmdMake1,
  kCmdMake2,
  kCmdCancel,
  kCmdHelp,
};
inline constexpr ControlPlace kMainControls[] = {
    {"CmdSaki", ControlKind::kButton, "作成先", 0, 0, 735, 375, false},
    {"TxtSakiPath", ControlKind::kTextBox, "", 720, 0, 5535, 375, false},
    {"CmdSan", ControlKind::kButton, "参照", 0, 480, 735, 375, false},
    {"TxtPath", ControlKind::kTextBox, "", 720, 480, 5535, 375, false},
    {"CmdMake0", ControlKind::kButton, "ﾌｫﾙﾀﾞ作成", 720, 960, 1215, 375, false},
    {"CmdMake1", ControlKind::kButton, "子階層まで", 2040, 960, 1215, 375, false},
    {"CmdMake2", ControlKind::kButton, "最下層まで", 3360, 960, 1215, 375, false},
    {"CmdCancel", ControlKind::kButton, "中止", 4680, 960, 795, 375, true},
    {"CmdHelp", ControlKind::kButton, "Help", 5520, 960, 735, 375, true, "how to use.txtの表示"},
};
inline constexpr WindowSpec kMainWindow{
    "ホリヌキ ﾌｫﾙﾀﾞ作成先に選択ﾌｫﾙﾀﾞを作成する", 6315, 1395, 6435, 1905, 12, kMainControls};
constexpr const ControlPlace& Place(MainControl control) {
  return kMainControls[static_cast<std::size_t>(control)];
}

// The folder picker's controls; PickerControl names their rows.
enum class PickerControl : std::uint8_t { kCmdSet, kDirPath, kDrvPath };
inline constexpr ControlPlace kPickerControls[] = {
    {"CmdSet", ControlKind::kButton, "確定", 4080, 0, 615, 375, false},
    {"DirPath", ControlKind::kDirList, "", 0, 360, 4695, 3030, false},
    {"DrvPath", ControlKind::kDriveList, "", 0, 0, 3975, 345, true},
};
inline constexpr WindowSpec kPickerWindow{
    "フォルダを選択してください", 4710, 3390, 4800, 3830, 11.25, kPickerControls};
constexpr const ControlPlace& Place(PickerControl control) {
  return kPickerControls[static_cast<std::size_t>(control)];
}

// The progress window of a long make command, owned by the main window; ProgressControl
// names its rows. The two lines are filled at run time: the counts, and the folder the
// work is at, shortened in its middle to the line's width.
enum class ProgressControl : std::uint8_t { kLblCounts, kLblCurrent, kCmdStop };
inline constexpr ControlPlace kProgressControls[] = {
    {"LblCounts", ControlKind::kLabel, "", 120, 120, 5160, 255, false},
    {"LblCurrent", ControlKind::kLabel, "", 120, 435, 5160, 255, false},
    {"CmdStop", ControlKind::kButton, "中止", 4485, 795, 795, 375, true},
};
inline constexpr WindowSpec kProgressWindow{"フォルダを作成しています", 5400, 1290, 5520, 1800, 12,
                                            kProgressControls};
constexpr const ControlPlace& Place(ProgressControl control) {
  return kProgressControls[static_cast<std::size_t>(control)];
}

// The directory list's rows: a level's indent, the folder drawing, and the room around
// the drawing.
inline constexpr std::int32_t kDirRowIndent = 150;
inline constexpr std::int32_t kDirRowGlyph = 225;
inline constexpr std::int32_t kDirRowPadding = 60;
// How much of its drives the drive list shows when it is open.
inline constexpr std::int32_t kDriveListOpenHeight = 4000;

}  // namespace delver::ui
