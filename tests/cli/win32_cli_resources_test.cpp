// delver-cli.exe carries its version and a manifest that makes it long-path aware and
// gives it UTF-8 as its active code page.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The built program; under Wine the build's own path is on drive Z:.
std::wstring CliPath() {
  std::string path = DELVER_CLI_PATH;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return std::wstring(path.begin(), path.end());
}

// Opens the built program only to read its resources, then checks its manifest and its version
// block.
TEST(CliResources, ManifestAndVersion) {
  const std::wstring exe = CliPath();
  // Loaded as a data file and a resource image, so none of its code runs and the resources can
  // still be found.
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
  // The resource has no terminating zero, so its length comes from SizeofResource.
  const std::string manifest(bytes, SizeofResource(image, found));
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">true</longPathAware>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/"
                          "WindowsSettings\">UTF-8</activeCodePage>"),
            std::string::npos);
  // Freed only after the manifest was copied into a string, since `bytes` points into the loaded
  // image.
  FreeLibrary(image);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  // Only the string table under 041104B0 is read; strings stored under any other language and code
  // page make the query fail.
  for (const wchar_t* field : {L"\\StringFileInfo\\041104B0\\ProductVersion",
                               L"\\StringFileInfo\\041104B0\\FileVersion"}) {
    wchar_t* version = nullptr;
    UINT length = 0;
    // `version` points into `block`, which stays alive for both fields.
    ASSERT_TRUE(VerQueryValueW(block.data(), field, reinterpret_cast<void**>(&version), &length))
        << field;
    const std::string want = DELVER_VERSION;
    EXPECT_EQ(std::wstring(version), std::wstring(want.begin(), want.end())) << field;
  }
}

}  // namespace
