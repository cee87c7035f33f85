/*
 * Decides from owners, modes and link counts whether a link may be followed and an opened file
 * used. trustOf looks at the directory once, and the other checks take its DirTrust along with
 * what stat or lstat gave for the file.
 */
#include "platform/dir_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/host_path.h"
#include "platform/run_error.h"

namespace tallyrix {

namespace {

bool isDevNull(const struct stat& st) {
  struct stat null;
  // Comparing device numbers recognises the null device under whatever name it was reached.
  return ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

}  // namespace

DirTrust trustOf(const std::string& path) {
  DirTrust trust;
  struct stat st;
  if (::stat(parentOf(path).c_str(), &st) == 0) {
    trust.known = true;
    // The sticky bit makes no difference: a directory of mode 01777 is shared.
    trust.shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    trust.owner = st.st_uid;
  }
  return trust;
}

bool trustedOwner(uid_t owner, const DirTrust& dir) {
  return owner == ::geteuid() || owner == dir.owner;
}

bool mayFollowLink(uid_t linkOwner, const DirTrust& dir) {
  return !dir.shared || trustedOwner(linkOwner, dir);
}

LinkLook lookAtLink(const std::string& path, const DirTrust& dir) {
  LinkLook look;
  struct stat link;
  // A name that does not exist fails lstat and counts as no link, so in a shared directory it too
  // gets O_NOFOLLOW.
  look.isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  look.followable = !look.isLink || mayFollowLink(link.st_uid, dir);
  look.openFlag = dir.shared && !look.isLink ? O_NOFOLLOW : 0;
  return look;
}

void checkSharedTarget(const struct stat& st, const DirTrust& dir) {
  if (!dir.shared) return;
  if (S_ISREG(st.st_mode)) {
    if (!trustedOwner(st.st_uid, dir) || st.st_nlink > 1) throw RunError(errnum::PathFileAccess);
  } else if (!isDevNull(st)) {
    throw RunError(errnum::PathFileAccess);
  }
}

void checkControlFile(const struct stat& st, const DirTrust& dir) {
  // This holds in every directory, and /dev/null is no exception here as it is for a write target.
  if (!S_ISREG(st.st_mode)) throw ControlFileRefused("not a regular file");
  if (dir.shared && !trustedOwner(st.st_uid, dir))
    throw ControlFileRefused("another user's file in a directory others may write to");
  if (dir.shared && st.st_nlink > 1)
    throw ControlFileRefused("a file with other names in a directory others may write to");
}

}  // namespace tallyrix
