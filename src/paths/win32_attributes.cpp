/*
 * Copies a folder's carried attributes from one open handle to another: ReadAttributes fills a
 * FolderAttributes from a source handle and ApplyAttributes writes it onto a destination handle.
 * Callers open each handle with the access that ReadAccess or ApplyAccess gives for the same
 * CarrySet. ReadAttributes records in `read` which parts it took, and ApplyAttributes writes only
 * those parts. Its steps run in order: the DACL, then attributes and times, then the owner. The
 * restore privilege, which owner carrying depends on, is enabled at most once per process and
 * shared by Carriable and ApplyAttributes.
 */
#include "paths/win32_attributes.h"

#include <aclapi.h>

#include <cstring>
#include <mutex>

namespace delver::win32 {

namespace {

// Only these bits pass from source to destination; the destination's other attribute bits are kept
// as they are.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

Status Failure(DWORD err) { return Status::Win32(err); }

// Enables the restore privilege in the process's token: what lets a folder be given
// another owner. Asked once; true where the token has it.
bool RestorePrivilege() {
  // call_once lets only the first caller touch the token; every later call returns the stored
  // result, including false when the token could not be opened.
  static std::once_flag once;
  static bool enabled = false;
  std::call_once(once, [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      return;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
      // Success with a privilege the token lacks says ERROR_NOT_ALL_ASSIGNED.
      enabled = GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
  });
  return enabled;
}

}  // namespace

ACCESS_MASK ReadAccess(CarrySet what) {
  ACCESS_MASK access = FILE_READ_ATTRIBUTES;
  // Owner and DACL are read through GetSecurityInfo, which needs READ_CONTROL; times and attribute
  // bits need only FILE_READ_ATTRIBUTES.
  if ((what & (kCarryPerms | kCarryOwner)) != 0) access |= READ_CONTROL;
  return access;
}

ACCESS_MASK ApplyAccess(CarrySet what) {
  ACCESS_MASK access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  if ((what & kCarryPerms) != 0) access |= WRITE_DAC | READ_CONTROL;
  if ((what & kCarryOwner) != 0) access |= WRITE_OWNER;
  return access;
}

CarrySet Carriable() {
  CarrySet set = kCarryTimes | kCarryPerms;
  if (RestorePrivilege()) set |= kCarryOwner;
  return set;
}

Status ReadAttributes(HANDLE h, CarrySet what, FolderAttributes& out) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    return Failure(GetLastError());
  }
  out.created = info.CreationTime.QuadPart;
  out.modified = info.LastWriteTime.QuadPart;
  out.mode = info.FileAttributes & kCarriedAttributes;
  // ApplyAttributes intersects its own set with this, so a part that was never read is never
  // written.
  out.read = what & (kCarryTimes | kCarryPerms | kCarryOwner);
  if ((what & (kCarryPerms | kCarryOwner)) == 0) return Status::Ok();
  SECURITY_INFORMATION asked = 0;
  if ((what & kCarryPerms) != 0) asked |= DACL_SECURITY_INFORMATION;
  if ((what & kCarryOwner) != 0) asked |= OWNER_SECURITY_INFORMATION;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD err = GetSecurityInfo(h, SE_FILE_OBJECT, asked, &owner, nullptr, &dacl, nullptr, &sd);
  if (err != ERROR_SUCCESS) return Failure(err);
  if (owner != nullptr && IsValidSid(owner)) {
    // The SID is kept as raw bytes, GetLengthSid of them, because `owner` points into `sd`, which
    // is freed below.
    out.owner_sid.assign(static_cast<const char*>(owner), GetLengthSid(owner));
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &control, &revision)) {
    out.protected_acl = (control & SE_DACL_PROTECTED) != 0;
  }
  // The entries of its own; those it inherits it will have from its new parent.
  out.has_access_acl = dacl != nullptr;
  // A null DACL leaves has_access_acl false, and ApplyAttributes then leaves the destination's
  // DACL untouched.
  if (dacl != nullptr) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      // Explicit entries are appended back to back in their original order, forming one run that
      // AddAce takes whole.
      if ((header->AceFlags & INHERITED_ACE) != 0) continue;
      out.access_acl.append(static_cast<const char*>(ace), header->AceSize);
    }
  }
  LocalFree(sd);
  return Status::Ok();
}

Status ApplyAttributes(HANDLE h, CarrySet what, const FolderAttributes& a) {
  what &= a.read;
  if ((what & kCarryPerms) != 0 && a.has_access_acl) {
    // The ACL header plus the entry bytes; for example, two 20-byte entries need 8 + 40 = 48
    // bytes.
    const DWORD size = static_cast<DWORD>(sizeof(ACL) + a.access_acl.size());
    std::string buffer(size + sizeof(DWORD), '\0');
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    if (!InitializeAcl(acl, size, ACL_REVISION_DS) ||
        (!a.access_acl.empty() &&
         !AddAce(acl, ACL_REVISION_DS, MAXDWORD, const_cast<char*>(a.access_acl.data()),
                 static_cast<DWORD>(a.access_acl.size())))) {
      return Failure(GetLastError());
    }
    // The protected flag decides whether the destination also takes entries inherited from its own
    // parent.
    const SECURITY_INFORMATION how =
        DACL_SECURITY_INFORMATION | (a.protected_acl ? PROTECTED_DACL_SECURITY_INFORMATION
                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD err = SetSecurityInfo(h, SE_FILE_OBJECT, how, nullptr, nullptr, acl, nullptr);
    if (err != ERROR_SUCCESS) return Failure(err);
  }
  if ((what & (kCarryTimes | kCarryPerms)) != 0) {
    // Zero leaves a time or the attributes as they are.
    FILE_BASIC_INFO info{};
    if ((what & kCarryPerms) != 0) {
      FILE_BASIC_INFO now{};
      if (!GetFileInformationByHandleEx(h, FileBasicInfo, &now, sizeof now)) {
        return Failure(GetLastError());
      }
      // For example, now = DIRECTORY|ARCHIVE|HIDDEN and mode = READONLY give
      // DIRECTORY|ARCHIVE|READONLY.
      info.FileAttributes = (now.FileAttributes & ~kCarriedAttributes) | a.mode;
      // Zero would mean "leave unchanged", so NORMAL is needed to actually clear every bit.
      if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if ((what & kCarryTimes) != 0) {
      info.CreationTime.QuadPart = a.created;
      info.LastWriteTime.QuadPart = a.modified;
    }
    if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) {
      return Failure(GetLastError());
    }
  }
  if ((what & kCarryOwner) != 0 && !a.owner_sid.empty()) {
    // Setting another user's SID as owner needs this privilege, so the call stops here before
    // trying.
    if (!RestorePrivilege()) return Failure(ERROR_PRIVILEGE_NOT_HELD);
    // A copy, because SetSecurityInfo takes a non-const PSID.
    std::string sid = a.owner_sid;
    const DWORD err =
        SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                        reinterpret_cast<PSID>(sid.data()), nullptr, nullptr, nullptr);
    if (err != ERROR_SUCCESS) return Failure(err);
  }
  return Status::Ok();
}

}  // namespace delver::win32
