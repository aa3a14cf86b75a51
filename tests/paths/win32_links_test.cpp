// Whose links steer a run on Windows: the judgement over the security of a link and
// of the folder that holds it, on descriptors built here and on real folders (under
// Wine in the cross build).
#include "paths/win32_links.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "paths/file_system.h"
#include "support/temp_folder.h"
#include "support/win32_links.h"

namespace delver {
namespace {

using testing::TempFolder;

#define P(s) PathText(DV_PATH(s))

// The running user's SID in text form.
std::wstring MySid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  char buffer[256];
  DWORD size = 0;
  std::wstring out;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    out = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}

// A descriptor from its text form, with "ME" standing for the running user. "D:NULL"
// gives a NULL DACL, which the text form's own NO_ACCESS_CONTROL does not give
// under Wine (it makes an empty one).
class Descriptor {
 public:
  explicit Descriptor(std::wstring sddl) {
    const std::wstring me = MySid();
    for (std::size_t at; (at = sddl.find(L"ME")) != std::wstring::npos;) sddl.replace(at, 2, me);
    const std::size_t null_dacl = sddl.find(L"D:NULL");
    if (null_dacl != std::wstring::npos) sddl.resize(null_dacl);
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_,
                                                         nullptr);
    if (sd_ == nullptr || null_dacl == std::wstring::npos) return;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (InitializeSecurityDescriptor(&null_, SECURITY_DESCRIPTOR_REVISION) &&
        GetSecurityDescriptorOwner(sd_, &owner, &defaulted) &&
        SetSecurityDescriptorOwner(&null_, owner, FALSE) &&
        SetSecurityDescriptorDacl(&null_, TRUE, nullptr, FALSE)) {
      use_null_ = true;
    }
  }
  ~Descriptor() { LocalFree(sd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() { return use_null_ ? &null_ : sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_DESCRIPTOR null_{};  // refers to the owner in `sd_`
  bool use_null_ = false;
};

// A status as a failure shows it.
std::string Said(const Status& st) {
  switch (st.code) {
    case Status::kOk:
      return "ok";
    case Status::kExists:
      return "exists";
    case Status::kForeignLink:
      return "foreign link";
    default:
      return "code " + std::to_string(st.code) + " error " + std::to_string(st.error);
  }
}

// The run's own side, given full control in every descriptor below.
#define OWN L"(A;OICI;FA;;;ME)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
#define INSTALLER L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
// Read, write, add, delete and delete children: all but the rights over the DACL.
#define MODIFY L"0x1301ff"
#define STRANGER L"S-1-5-21-1004336348-1177238915-682003330-1001"

TEST(Win32Links, WhoMayRenameOrRewriteALinkDecides) {
  struct Case {
    const char* what;
    const wchar_t* holder;
    const wchar_t* link;
    bool followed;
  };
  const wchar_t* mine = L"O:MED:" OWN;
  const Case cases[] = {
      {"only the run's own side has rights", mine, mine, true},
      {"trusted owners and principals", L"O:SYD:" OWN L"(A;;FA;;;" INSTALLER L")(A;;FA;;;OW)",
       L"O:BAD:" OWN L"(A;;FA;;;CO)", true},
      {"Everyone has full control of the folder", L"O:MED:" OWN L"(A;;FA;;;WD)", mine, false},
      // A system drive's root: Authenticated Users may make folders there, and get
      // modify rights only in what they make.
      {"others may only add folders", L"O:SYD:" OWN L"(A;;0x100004;;;AU)(A;OICIIO;SDGRGWGX;;;AU)",
       mine, true},
      {"others may add files and read, but remove nothing", L"O:MED:" OWN L"(A;;0x1201bf;;;BU)",
       mine, true},
      {"generic write alone adds but does not remove", L"O:MED:" OWN L"(A;;GW;;;WD)", mine, true},
      {"generic all", L"O:MED:" OWN L"(A;;GA;;;BU)", mine, false},
      {"others may add and delete children", L"O:MED:" OWN L"(A;;0x46;;;" STRANGER L")", mine,
       false},
      {"others may add, and delete the link itself", L"O:MED:" OWN L"(A;;0x4;;;AU)",
       L"O:MED:" OWN L"(A;;SD;;;" STRANGER L")", false},
      {"one group may add, another delete the link", L"O:MED:" OWN L"(A;;0x2;;;BU)",
       L"O:MED:" OWN L"(A;;SD;;;" STRANGER L")", false},
      {"others may delete the link but add nothing", mine, L"O:MED:" OWN L"(A;;SD;;;WD)", true},
      {"others may rewrite the link in place", mine, L"O:MED:" OWN L"(A;;0x2;;;BU)", false},
      {"others may change the link's attributes", mine, L"O:MED:" OWN L"(A;;0x100;;;BU)", false},
      {"others may change the folder's DACL", L"O:MED:" OWN L"(A;;WD;;;BU)", mine, false},
      {"others may take the folder", L"O:MED:" OWN L"(A;;WO;;;BU)", mine, false},
      {"others may change the link's DACL", mine, L"O:MED:" OWN L"(A;;WD;;;BU)", false},
      // Deny entries count where they come first and surely apply.
      {"deny to Everyone before allow", L"O:MED:(D;;0x40;;;WD)" OWN L"(A;;" MODIFY L";;;WD)", mine,
       true},
      {"deny to the same principal before allow",
       L"O:MED:(D;;0x40;;;" STRANGER L")" OWN L"(A;;" MODIFY L";;;" STRANGER L")", mine, true},
      {"deny after allow takes nothing back", L"O:MED:" OWN L"(A;;FA;;;WD)(D;;FA;;;WD)", mine,
       false},
      {"deny to a group the principal may not be in", L"O:MED:(D;;FA;;;BU)" OWN L"(A;;FA;;;AU)",
       mine, false},
      {"inherit-only entries do not apply", L"O:MED:" OWN L"(A;OICIIO;FA;;;WD)", mine, true},
      {"inherited entries apply", L"O:MED:" OWN L"(A;ID;FA;;;WD)", mine, false},
      {"a NULL DACL on the folder", L"O:MED:NULL", mine, false},
      {"a NULL DACL on the link", L"O:MED:" OWN L"(A;;0x4;;;AU)", L"O:MED:NULL", false},
      {"a link of another user", mine, L"O:" STRANGER L"D:" OWN, false},
      {"a folder of another user", L"O:" STRANGER L"D:" OWN, mine, false},
      {"a folder of Everyone", L"O:WDD:" OWN, mine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Descriptor holder(c.holder), link(c.link);
    ASSERT_NE(holder.get(), nullptr);
    ASSERT_NE(link.get(), nullptr);
    const Status verdict = win32::JudgeLink(link.get(), holder.get());
    EXPECT_EQ(Said(verdict), c.followed ? "ok" : "foreign link");
  }
  EXPECT_EQ(Said(win32::JudgeLink(nullptr, nullptr)), "foreign link");
}

// Gives `folder` the DACL of `sddl` (nullptr: a NULL DACL), protected from its parent's.
bool SetDacl(const PathText& folder, const wchar_t* sddl) {
  PACL dacl = nullptr;
  std::unique_ptr<Descriptor> d;
  if (sddl != nullptr) {
    d = std::make_unique<Descriptor>(sddl);
    BOOL present = FALSE, defaulted = FALSE;
    if (d->get() == nullptr || !GetSecurityDescriptorDacl(d->get(), &present, &dacl, &defaulted)) {
      return false;
    }
  }
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// A link in a real folder whose DACL each case sets; every route that meets it in the
// destination gives the same verdict. Wine keeps of a DACL only what the Unix mode
// bits can say (the owner's, and everyone's) and shows the target's security for a
// link, so the finer cases are judged on built descriptors above.
TEST(Win32Links, TheFolderThatHoldsALinkDecidesOnRealFolders) {
  struct Case {
    const char* what;
    const wchar_t* holder;  // the holding folder's DACL
    bool followed;
  };
  const Case cases[] = {
      {"only the user and the system", L"D:" OWN, true},
      {"Everyone has full control", L"D:" OWN L"(A;;FA;;;WD)", false},
      {"Authenticated Users may only add folders", L"D:" OWN L"(A;;0x100004;;;AU)", true},
      {"a NULL DACL", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    testing::Links links;
    const PathText t = tmp.text();
    tmp.Folders({"holder", "target/inner"});
    std::string why;
    if (!links.Make(t + P("\\holder\\link"), t + P("\\target"), why)) GTEST_SKIP() << why;
    ASSERT_TRUE(SetDacl(t + P("\\holder"), c.holder));
    FileSystem& fs = NativeFileSystem();
    std::unique_ptr<FolderHandle> holder, child;
    ASSERT_TRUE(fs.OpenFolder(t + P("\\holder"), holder).ok());
    const Status entered = fs.OpenChild(*holder, P("link"), LinkRule::kOwnOnly, child);
    const Status made = fs.CreateChild(*holder, P("link"));
    const Status probed = fs.ProbeChild(*holder, P("link"));
    // The destination named with the link on its way, as an argument gives it.
    std::unique_ptr<FolderHandle> named;
    const Status by_name = fs.OpenFolder(t + P("\\holder\\link\\inner"), named);
    EXPECT_EQ(Said(entered) + ", " + Said(made) + ", " + Said(probed) + ", " + Said(by_name),
              c.followed ? "ok, exists, exists, ok"
                         : "foreign link, foreign link, foreign link, foreign link");
    EXPECT_EQ(named != nullptr, c.followed);
    if (named) {
      EXPECT_EQ(Said(fs.CreateChild(*named, P("made"))), "ok");
      EXPECT_NE(GetFileAttributesW((t + P("\\target\\inner\\made")).c_str()),
                INVALID_FILE_ATTRIBUTES);
    }
    named.reset();
    holder.reset();
    SetDacl(t + P("\\holder"), L"D:" OWN);  // so that the folder can be cleared away
  }
}

}  // namespace
}  // namespace delver
