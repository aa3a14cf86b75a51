// What a folder carries to its namesake on Windows (under Wine in the cross build, as
// far as Wine keeps it): the attributes hidden, system, read-only and not content
// indexed, the DACL's own entries, the times; never extended attributes.
#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include "paths/file_system.h"
#include "support/temp_folder.h"
#include "support/win32_links.h"

namespace delver {
namespace {

using testing::TempFolder;

#define P(s) PathText(DV_PATH(s))

// Whether the folder's DACL holds an entry of its own that allows Everyone `mask`.
bool AllowsEveryone(const PathText& folder, ACCESS_MASK mask) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !found; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (allowed->Header.AceFlags & INHERITED_ACE) != 0 || (allowed->Mask & mask) != mask) {
      continue;
    }
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    found = IsWellKnownSid(sid, WinWorldSid) != FALSE;
  }
  LocalFree(sd);
  return found;
}

TEST(Win32Carry, AttributesDaclEntriesAndTimesGoToTheNamesakeAndNoExtendedAttributes) {
  TempFolder tmp;
  tmp.Folders({"src/A", "dst/A"});
  const PathText src_a = tmp.text() + P("\\src\\A");
  const PathText dst_a = tmp.text() + P("\\dst\\A");
  ASSERT_TRUE(SetFileAttributesW(src_a.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  // An entry of the folder's own: Everyone may read it.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;FR;;;WD)(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;OW)", SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
  const DWORD set =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(src_a.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
  LocalFree(wanted);
  const bool source_kept = set == ERROR_SUCCESS && AllowsEveryone(src_a, FILE_GENERIC_READ);

  FileSystem& fs = NativeFileSystem();
  EXPECT_EQ(fs.Carriable() & kCarryXattrs, 0);
  std::unique_ptr<FolderHandle> src, dst;
  ASSERT_TRUE(fs.OpenFolderToRead(tmp.text() + P("\\src"), src).ok());
  ASSERT_TRUE(fs.OpenFolder(tmp.text() + P("\\dst"), dst).ok());
  ASSERT_EQ(fs.CarryChild(*src, *dst, P("A"), kCarryTimes | kCarryPerms, nullptr), Status::Ok());

  const DWORD carried =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD got = GetFileAttributesW(dst_a.c_str());
  if (testing::UnderWine()) {
    // Wine keeps hidden and system (in an extended attribute of the host's), not
    // read-only on a folder, nor not content indexed: what it keeps of the source.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(got & kept, GetFileAttributesW(src_a.c_str()) & kept);
    EXPECT_NE(got & FILE_ATTRIBUTE_HIDDEN, 0u);
  } else {
    EXPECT_EQ(got & carried, GetFileAttributesW(src_a.c_str()) & carried);
  }
  WIN32_FILE_ATTRIBUTE_DATA s{}, d{};
  ASSERT_TRUE(GetFileAttributesExW(src_a.c_str(), GetFileExInfoStandard, &s));
  ASSERT_TRUE(GetFileAttributesExW(dst_a.c_str(), GetFileExInfoStandard, &d));
  EXPECT_EQ(CompareFileTime(&s.ftLastWriteTime, &d.ftLastWriteTime), 0);
  if (source_kept) {
    EXPECT_TRUE(AllowsEveryone(dst_a, FILE_GENERIC_READ));
  } else {
    GTEST_LOG_(INFO) << "the system did not keep the source's DACL: its entries are not checked";
  }
}

}  // namespace
}  // namespace delver
