#include "paths/win32_links.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <cstddef>
#include <string>
#include <vector>

namespace delver::win32 {
namespace {

// A SID kept as its bytes.
using SidBytes = std::string;

SidBytes WellKnown(WELL_KNOWN_SID_TYPE type) {
  SidBytes sid(SECURITY_MAX_SID_SIZE, '\0');
  DWORD size = SECURITY_MAX_SID_SIZE;
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// NT SERVICE\TrustedInstaller, the account that owns the system's own files.
SidBytes TrustedInstaller() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, 956008885, 3418522649,
                                1831038044, 1853292631, 2271478464, 0, 0, &sid)) {
    return {};
  }
  SidBytes out(static_cast<const char*>(sid), GetLengthSid(sid));
  FreeSid(sid);
  return out;
}

SidBytes RunningUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  SidBytes out;
  if (size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    out.assign(static_cast<const char*>(sid), GetLengthSid(sid));
  }
  CloseHandle(token);
  return out;
}

bool Same(PSID a, const SidBytes& b) {
  return !b.empty() && EqualSid(a, const_cast<char*>(b.data())) != FALSE;
}

// The run's own side: those who may own a link that steers it, and whose rights in a
// DACL give no one else a say.
class OwnSide {
 public:
  OwnSide()
      : owners_{RunningUser(), WellKnown(WinLocalSystemSid), WellKnown(WinBuiltinAdministratorsSid),
                TrustedInstaller()},
        // The owner (checked on its own) and the placeholders that stand for the
        // creator only in what is inherited.
        also_{WellKnown(WinCreatorOwnerRightsSid), WellKnown(WinCreatorOwnerSid),
              WellKnown(WinCreatorGroupSid)},
        everyone_(WellKnown(WinWorldSid)) {}

  bool MayOwn(PSID sid) const {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    for (const SidBytes& own : owners_) {
      if (Same(sid, own)) return true;
    }
    return false;
  }
  bool Counts(PSID sid) const {
    if (MayOwn(sid)) return true;
    for (const SidBytes& own : also_) {
      if (Same(sid, own)) return true;
    }
    return false;
  }
  bool IsEveryone(PSID sid) const { return Same(sid, everyone_); }

 private:
  SidBytes owners_[4];
  SidBytes also_[3];
  SidBytes everyone_;
};

const OwnSide& Own() {
  static const OwnSide own;
  return own;
}

// One entry of a DACL as the access check reads it; `sid` is null for a principal this
// judgement cannot read (an entry of an object type), who counts as a stranger.
struct Entry {
  bool allow;
  ACCESS_MASK mask;
  PSID sid;
};

// The SID of an entry whose SID follows its mask, when it lies whole inside the entry.
PSID EntrySid(const ACE_HEADER* header) {
  constexpr std::size_t offset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
  if (header->AceSize < offset + 8) return nullptr;
  PSID sid = const_cast<char*>(reinterpret_cast<const char*>(header) + offset);
  const auto* s = static_cast<const SID*>(sid);
  // The length a SID claims, checked before anything reads that far.
  if (offset + 8 + 4 * std::size_t{s->SubAuthorityCount} > header->AceSize) return nullptr;
  return IsValidSid(sid) ? sid : nullptr;
}

// The entries of `dacl` that apply to the object itself, rights mapped from generic.
std::vector<Entry> ReadEntries(const ACL* dacl) {
  GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                           FILE_ALL_ACCESS};
  std::vector<Entry> out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) break;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    Entry e{};
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:  // its condition may hold: it may apply
        e.allow = true;
        e.sid = EntrySid(header);
        break;
      case ACCESS_DENIED_ACE_TYPE:
        e.allow = false;
        e.sid = EntrySid(header);
        // A deny whose principal cannot be read cannot be shown to apply.
        if (e.sid == nullptr) continue;
        break;
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        e.allow = true;
        e.sid = nullptr;
        break;
      default:
        // A conditional deny, an object deny, or an entry that grants nothing.
        continue;
    }
    e.mask = static_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask;
    MapGenericMask(&e.mask, &files);
    out.push_back(e);
  }
  return out;
}

// What principals outside the run's own side may do to an object, by its DACL.
ACCESS_MASK StrangersMay(void* security) {
  constexpr ACCESS_MASK kEverything = ~ACCESS_MASK{0};
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (security == nullptr || !IsValidSecurityDescriptor(security) ||
      !GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted)) {
    return kEverything;
  }
  if (!present || dacl == nullptr) return kEverything;  // no DACL: no one is kept out
  const OwnSide& own = Own();
  const std::vector<Entry> entries = ReadEntries(dacl);
  ACCESS_MASK may = 0;
  for (std::size_t who = 0; who < entries.size(); ++who) {
    const Entry& stranger = entries[who];
    if (!stranger.allow || (stranger.sid != nullptr && own.Counts(stranger.sid))) continue;
    // The rights this principal gets: each decided by the first entry that applies to
    // it and names it.
    ACCESS_MASK decided = 0, granted = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const bool applies =
          i == who || (e.sid != nullptr && own.IsEveryone(e.sid)) ||
          (e.sid != nullptr && stranger.sid != nullptr && EqualSid(e.sid, stranger.sid));
      if (!applies) continue;
      if (e.allow) granted |= e.mask & ~decided;
      decided |= e.mask;
    }
    may |= granted;
  }
  // Whoever may change the DACL or the owner may give themselves the rest.
  return (may & (WRITE_DAC | WRITE_OWNER)) ? kEverything : may;
}

bool OwnedByOwnSide(void* security) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return security != nullptr && IsValidSecurityDescriptor(security) &&
         GetSecurityDescriptorOwner(security, &owner, &defaulted) && Own().MayOwn(owner);
}

}  // namespace

Status JudgeLink(void* link_security, void* holder_security) {
  const Status foreign = Status::Of(Status::kForeignLink);
  if (!OwnedByOwnSide(link_security) || !OwnedByOwnSide(holder_security)) return foreign;
  const ACCESS_MASK on_link = StrangersMay(link_security);
  const ACCESS_MASK on_holder = StrangersMay(holder_security);
  // Rewritten in place, it leads elsewhere.
  if (on_link & (FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES)) return foreign;
  // Renamed away (or removed), with another entry put in its place.
  const bool add = (on_holder & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY)) != 0;
  const bool take = (on_holder & FILE_DELETE_CHILD) != 0 || (on_link & DELETE) != 0;
  return add && take ? foreign : Status::Ok();
}

}  // namespace delver::win32
