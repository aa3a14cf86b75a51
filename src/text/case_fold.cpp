#include "text/case_fold.h"

#include "text/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace delver::text {

char32_t FoldLetter(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) ||
      (c >= 0xFF21 && c <= 0xFF3A)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  // Latin Extended-A pairs a capital with the small letter after it.
  if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return c + 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
  return c;
}

#ifdef _WIN32
namespace {

using UpcaseUnit = WCHAR(NTAPI*)(WCHAR);

// The system's upper-case table, the one its name comparisons use; the invariant
// locale's mapping where that entry point cannot be found.
UpcaseUnit SystemUpcase() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // Through void(*)(): the one function-pointer type every other converts from cleanly.
  const auto any = reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlUpcaseUnicodeChar"));
  return reinterpret_cast<UpcaseUnit>(any);
}

wchar_t FoldUnit(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  static const UpcaseUnit upcase = SystemUpcase();
  if (upcase != nullptr) return upcase(c);
  wchar_t out = c;
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &c, 1, &out, 1, nullptr, nullptr, 0);
  return out;
}

}  // namespace

char32_t FoldChar(char32_t c) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  return FoldUnit(static_cast<wchar_t>(c));
}

PathText FoldName(PathView name) {
  PathText folded(name);
  for (wchar_t& c : folded) c = FoldUnit(c);
  return folded;
}
#else
char32_t FoldChar(char32_t c) { return FoldLetter(c); }

PathText FoldName(PathView name) {
  PathText folded;
  folded.reserve(name.size());
  for (std::size_t i = 0, n = 0; i < name.size(); i += n) {
    const char32_t c = DecodeUtf8(name, i, n);
    if (c >= kInvalidByte) {
      folded += name[i];
    } else {
      AppendUtf8(folded, FoldLetter(c));
    }
  }
  return folded;
}
#endif

}  // namespace delver::text
