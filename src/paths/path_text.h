// Path texts: the platform's native path code units under a path style.
//
// A path text holds exactly the code units that the native file-system API takes
// (bytes on Linux and macOS, UTF-16 on Windows) and is never converted lossily.
// The functions here work on the text alone; FolderOf and ExistingPath consult a
// FileSystem (file_system.h) and live there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace delver {

#ifdef _WIN32
using PathChar = wchar_t;
#define DV_PATH(s) L##s
#else
using PathChar = char;
#define DV_PATH(s) s
#endif

using PathText = std::basic_string<PathChar>;
using PathView = std::basic_string_view<PathChar>;

// Windows: "\" separator, drive and server roots, letter case ignored in names.
// Posix: "/" separator, one root "/", names compared exactly.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

constexpr PathChar Separator(PathStyle style) {
  return style == PathStyle::Windows ? PathChar('\\') : PathChar('/');
}

// The first component of a relative path: everything before the first separator
// found from the second character on (a leading separator stays in the result).
PathText FirstPart(PathView text, PathStyle style = kNativeStyle);

// Everything before the last separator; the empty text when there is none.
// Posix style: a text directly below the root gives the root ("/x" gives "/").
PathText ParentPath(PathView text, PathStyle style = kNativeStyle);

// The relative part: the drive root, the server root or the outer separators removed.
// A bare drive text ("C:") and a server text with no separator after the server name
// ("\\srv") give the empty text. Posix style knows only the plain form.
PathText StripRoot(PathView text, PathStyle style = kNativeStyle);

// The folder's own name: its last component, trailing separators aside ("/" counts as
// one in the Windows style, as the system reads it). Empty for a root, for "." and ".."
// and for a text without a name (a folder that is named by where it is rather than by
// a name of its own puts its contents in place of itself, as a copy does).
PathText OwnName(PathView text, PathStyle style = kNativeStyle);

// Whether a relative part names a parent folder (".."), which would lead a chain out
// of its destination. In the Windows style a component of dots that the system trims
// to ".." counts too ("..." or ".. ").
bool HasParentComponent(PathView relative, PathStyle style = kNativeStyle);

// The text with every separator that follows another one dropped, its first `keep`
// characters kept as they are (a server root's leading pair, an extended-length
// prefix). With `slash_too`, "/" counts as a separator as well, as the Windows system
// reads a path.
PathText CollapseSeparators(PathView text, std::size_t keep, PathStyle style,
                            bool slash_too = false);

// How many characters of a text its root takes: "/" (Posix); "C:" or "C:\", a
// server and share with the separator after them, or a lone leading separator
// (Windows); 0 for a relative text.
std::size_t RootLength(PathView text, PathStyle style = kNativeStyle);

// A folder's text as one form: separators in a row count as one (a server root keeps
// its leading pair), no separator after the root, and a bare drive as its root
// ("C:" gives "C:\").
PathText TidyFolderText(PathView path, PathStyle style = kNativeStyle);

// A folder name typed by the user as Windows's plain calls would make it: trailing dots
// and spaces trimmed. (The walk's extended-length calls skip that trimming, and would
// make folders that other programs cannot open.) Empty when nothing is left.
PathText WindowsPlainName(PathView name);

// Whether Windows keeps the name for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1
// to LPT9, CONIN$, CONOUT$), also with an extension or trailing spaces; letter case is
// ignored.
bool IsReservedDeviceName(PathView name);

// Equality of two names or paths under the style: letter case ignored in the Windows
// style (ordinal, as the file system compares names), exact in the Posix style.
bool SameName(PathView a, PathView b, PathStyle style = kNativeStyle);

// Whether `inner` is `outer` or lies inside it, comparing whole components; doubled
// and trailing separators do not count.
bool IsSameOrInside(PathView inner, PathView outer, PathStyle style = kNativeStyle);

// Whether the text is a bare drive text such as "C:".
bool IsBareDrive(PathView text, PathStyle style = kNativeStyle);

// Conversions for messages: UTF-8 on every platform. Invalid sequences are replaced
// (display only; path texts themselves are never converted).
std::string ToUtf8(PathView text);
PathText FromUtf8(std::string_view text);

}  // namespace delver
