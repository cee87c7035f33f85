/*
 * Works on paths as text, so none of them need exist; the current directory is asked for anew
 * whenever a relative path is made absolute.
 */
#include "platform/host_path.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace tallyrix {

std::string currentDirectory() {
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    // Only ERANGE means the buffer was too small and is worth another try, with 8192 bytes after
    // 4096.
    if (errno != ERANGE) return {};
    cwd.resize(cwd.size() * 2);
  }
  return cwd.data();
}

std::string hostPathIn(std::string_view dir, std::string_view path) {
  if (path.starts_with('/') || dir.empty()) return std::string(path);
  std::string out(dir);
  // The root's own slash is not doubled.
  if (!out.ends_with('/')) out += '/';
  out += path;
  return out;
}

std::string absolutePath(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return std::string(path);
  return hostPathIn(currentDirectory(), path);
}

std::string shownPath(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return std::string(path);
  const std::string absolute = absolutePath(path);
  // Still relative when the current directory cannot be had: shown as written, its dots left in.
  if (!absolute.starts_with('/')) return absolute;
  return std::filesystem::path(absolute).lexically_normal().string();
}

std::string normalPath(std::string_view path) {
  return std::filesystem::path(absolutePath(path)).lexically_normal().string();
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For "/RA.LOG" the slash is at 0, and substr would give an empty name.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace tallyrix
