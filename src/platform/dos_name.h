#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyrix {

// Turns a DOS file or directory name into a POSIX one: "\" separates
// components and a leading drive letter is dropped, so "C:\RA" is "/RA",
// "C:RA" is "RA" and "C:" alone is ".". Case is left as written; the file
// layer looks components up case-insensitively when they do not exist as
// written.
std::string dosToPosix(std::string_view name);

// True when the two names are equal with ASCII letters compared without
// regard to case; every other byte must match exactly.
bool sameDosName(std::string_view a, std::string_view b);

// The entry of a directory that the name `wanted` means: the entry spelled
// exactly so, or else the one entry that differs from it only in the case of
// ASCII letters; empty when none does. Several such entries raise RunError
// 75 (access refused) that names them (caseWanted, caseMatches).
std::string matchDosName(std::string_view wanted, const std::vector<std::string>& entries);

}  // namespace tallyrix
