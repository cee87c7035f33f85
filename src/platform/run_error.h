#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tallyrix {

// Error numbers in the DOS BASIC tradition the operator's manuals use. The
// first group is what the fatal-error classes sort by; the second group are
// failures that keep a number of their own.
namespace errnum {
inline constexpr int BadFileNumber = 52;  // empty name or handle not accepted
inline constexpr int FileNotFound = 53;
inline constexpr int FileAlreadyOpen = 55;
inline constexpr int InputPastEnd = 62;
inline constexpr int BadFileName = 64;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;

inline constexpr int DeviceIo = 57;
inline constexpr int DiskFull = 61;
inline constexpr int TooManyFiles = 67;
inline constexpr int PermissionDenied = 70;  // write-protected medium
}  // namespace errnum

// A failure anywhere in a run. It travels up to the run driver, which hands
// the number to the fatal-error handling; nothing catches it on the way.
// The file layer fills in what it was doing, so that the operator can be
// told which name failed, what it became on this machine and why.
struct RunError : std::exception {
  explicit RunError(int n) : number(n) {}
  RunError(int n, int err) : number(n), osError(err) {}
  const char* what() const noexcept override { return "tallyrix run error"; }
  int number;
  int osError = 0;     // the errno behind the failure, or 0
  std::string reason;  // why, when no errno says it
  std::string action;  // "opening", "entering", "reading", ...; empty when unknown
  std::string name;    // the DOS name as the control file gave it
  std::string hostPath;
  // What else the file layer saw, for the messages that say what to fix.
  // A read past the end: the lines the file had (-1 when not told).
  long long linesRead = -1;
  // The mounted drive the name was looked for on, its own or the current
  // one (0: none); and the letter it begins with when no drive of that
  // letter is mounted (0: none).
  char drive = 0;
  char unmountedDrive = 0;
  // Entries of the directory `caseDir` (host path) that all match the
  // component `caseWanted` of the name only by case, so none was chosen.
  std::string caseDir;
  std::string caseWanted;
  std::vector<std::string> caseMatches;
};

// Maps an errno value from a failed system call to the run's error number.
int errorNumberFromErrno(int err);

}  // namespace tallyrix
