#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace tallyrix {

// A directory that others may write to, where a name may have been put by
// someone else. The checks here are the file layer's own and do not count
// on the kernel's protected_symlinks or protected_regular.
struct DirTrust {
  // False when the directory could not be looked at.
  bool known = false;
  bool shared = false;
  uid_t owner = 0;
};

// The trust of the directory that holds `path`.
DirTrust trustOf(const std::string& path);

// The effective user or the directory's owner, the two who could have put
// a name into it that nobody else may write to.
bool trustedOwner(uid_t owner, const DirTrust& dir);

// Whether a link of `linkOwner` in the directory may be followed: anywhere
// but in a shared directory, and there only when its owner is trusted.
bool mayFollowLink(uid_t linkOwner, const DirTrust& dir);

// What `path` is before it is opened: a link, and whether it may be
// followed (see mayFollowLink). In a shared directory anything but a link is
// opened without following one (`openFlag` is O_NOFOLLOW), so that a link put there after this look fails the open
// instead of redirecting it.
struct LinkLook {
  bool isLink = false;
  bool followable = true;
  int openFlag = 0;
};
LinkLook lookAtLink(const std::string& path, const DirTrust& dir);

// What a write target in a shared directory must be once opened: a regular
// file of a trusted owner with no other links, or /dev/null; anything else
// fails with 75.
void checkSharedTarget(const struct stat& st, const DirTrust& dir);

// The control file says which files the run writes and where, so it is
// trusted as a file to be written would be, and must be a regular file.
// Raises ControlFileRefused for one that is not, as opened.
void checkControlFile(const struct stat& st, const DirTrust& dir);

}  // namespace tallyrix
