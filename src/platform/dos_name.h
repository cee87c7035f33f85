#pragma once

#include <string>
#include <string_view>

namespace tallyrix {

// Turns a DOS file or directory name into a POSIX one: "\" separates
// components and a leading drive letter is dropped, so "C:\RA" is "/RA",
// "C:RA" is "RA" and "C:" alone is ".". Case is left as written; the file
// layer looks components up case-insensitively when they do not exist as
// written.
std::string dosToPosix(std::string_view name);

}  // namespace tallyrix
