/*
 * Makes a folder unwritable for as long as the object lives and undoes this in release(). A
 * non-root process lowers the folder's mode to owner read and search; root bypasses mode bits, so
 * it bind-mounts the folder onto itself and remounts that read-only. Errors go to failure_ instead
 * of being thrown.
 */
#include "testkit/read_only.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tabrin::testkit {

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (::geteuid() != 0) {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0 || ::chmod(folder_.c_str(), S_IRUSR | S_IXUSR) != 0) {
      failure_ = "cannot change the mode of " + folder_.string() + ": " + std::strerror(errno);
      return;
    }
    // The old bits are kept only after chmod succeeded, so release() restores a mode only when one
    // was changed.
    old_mode_ = info.st_mode & 07777;
    return;
  }
  if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    failure_ = "cannot bind-mount " + folder_.string() + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
  if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    failure_ = "cannot make the mount of " + folder_.string() + " read-only: " + std::strerror(errno);
    release();
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  release();
}

void ReadOnlyFolder::release() {
  // Each flag clears only when its undo succeeds, so a call that fails here is tried again by the
  // destructor.
  if (mounted_ && ::umount2(folder_.c_str(), MNT_DETACH) == 0) mounted_ = false;
  if (old_mode_ && ::chmod(folder_.c_str(), *old_mode_) == 0) old_mode_.reset();
}

}  // namespace tabrin::testkit
