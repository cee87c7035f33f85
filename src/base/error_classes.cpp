/*
 * Turns a run-time error number into the wording that reports it, in two steps: the number is
 * first reduced to one of five classes, then the class picks its entry from a fixed table of
 * texts. Several numbers can share a class, and both steps fall back to the general "other error"
 * case, so a caller gets an entry for whatever number it passes in.
 */
#include "base/error_classes.h"

#include <iterator>

#include "base/version.h"
#include "platform/run_error.h"

namespace tallyrix {

// Holds no state and accepts any int. The original number can't be recovered from the class, so a
// caller that wants to print it must keep it.
ErrorClass classifyError(int errorNumber) {
  switch (errorNumber) {
    case errnum::BadFileNumber:
    case errnum::FileNotFound:
      return ErrorClass::FileMissing;
    case errnum::FileAlreadyOpen:
      return ErrorClass::FileAlreadyOpen;
    case errnum::BadFileName:
      return ErrorClass::BadFileName;
    // A failed access to a path is reported like a path that doesn't exist: PathFileAccess gives
    // PathNotFound, whose entry is the "path not found" one.
    case errnum::PathFileAccess:
    case errnum::PathNotFound:
      return ErrorClass::PathNotFound;
    // Catches every number without a case above; a new class needs its own case here as well as
    // its own entry in the table below.
    default:
      return ErrorClass::OtherError;
  }
}

// The table is a local static, built once on the first call, when the version text is also joined
// into its line. The returned reference points into that table, so it stays valid after the call
// and needs no copy.
const ErrorClassTexts& errorClassTexts(ErrorClass errorClass) {
  // clang-format off
  static const ErrorClassTexts kTexts[] = {
    {ErrorClass::FileMissing,
     "file missing",
     "  Tallyrix can't find one or more of the required files ",
     false,
     " ---------- ERROR REPORT on ",
     {" Tallyrix can't find one or more of the required files needed. ",
      " File Missing - Check for TALLYRIX.CTL in this directory and ",
      " for the RemoteAccess Log (be sure path is correct in the ",
      " TALLYRIX.CTL file along with the path to FrontDoor Log). "},
     " --------------------------------------------------------------",
     "ErrorNumber ",
     {{14, "One or more files are missing.  Please check your setup.!"},
      {15, "Do your RA Log and FD Log actually exist in the named directory.?"},
      {16, "Check TALLYRIX.CTL for correct log names and paths."},
      {18, "Make sure TALLYRIX.EXE and TALLYRIX.CTL reside in the same directory."}}},
    {ErrorClass::FileAlreadyOpen,
     "file already open",
     "  Tallyrix tried to open a file that was already open ",
     true,
     " ----------  ERROR REPORT on ",
     {" Tallyrix is trying to open a file that is already open.  Try",
      " rebooting and then running Tallyrix again.  Make sure that",
      " TALLYRIX.EXE and TALLYRIX.CTL are in the same directory"},
     " --------------------------------------------------------------",
     "ErrorNumber ",
     {{15, "Tallyrix is trying to open a file that is already open."},
      {16, "Try rebooting and then running Tallyrix again."},
      {17, "Tallyrix " + std::string(kVersionText) + " is not DESQView aware."},
      {19, "Make sure TALLYRIX.EXE and TALLYRIX.CTL are in the same directory "}}},
    {ErrorClass::BadFileName,
     "bad file name",
     "  Tallyrix trying to open a file with illegal filename ",
     true,
     " ----------  ERROR REPORT on ",
     {" Tallyrix is trying to open a file that has an illegal filename ",
      " Look at TALLYRIX.CTL and verify that filenames contain no more than ",
      " 8 characters plus the 3 character extension. "},
     " --------------------------------------------------------------",
     "ErrorNumber ",
     {{15, "Tallyrix is trying to open a file that has an illegal filename.   "},
      {17, "Take a look at TALLYRIX.CTL and verify that all names are spelled "},
      {18, "correctly and contain no more than the 8 characters plus the ext. "},
      {20, "Make sure TALLYRIX.EXE and TALLYRIX.CTL are in the same directory "}}},
    {ErrorClass::PathNotFound,
     "path not found",
     "  Tallyrix can't find a Path as setup in TALLYRIX.CTL ",
     false,
     " ----------  ERROR REPORT on ",
     {" Tallyrix can't find one or more of the required files needed. ",
      " This is because it can't locate one of the PathNames you have ",
      " specified in TALLYRIX.CTL.  Please re-edit this file and make ",
      " sure you have all the PathNames and Log Files correct.        "},
     " --------------------------------------------------------------",
     "ErrorNumber ",
     {{15, "One or more PathNames are incorrect in TALLYRIX.CTL    "},
      {16, "Check TALLYRIX.CTL for correct log names and paths.    "},
      {17, "After verifying the control file, reboot your computer."}}},
    {ErrorClass::OtherError,
     "other error",
     "  Tallyrix reported Error #",
     true,
     " ---------  ERROR REPORT on ",
     {" Tallyrix has encounterd the following Error Number: "},
     " -------------------------------------------------------------- ",
     "Tallyrix has encountered Error #",
     {{14, "Verify that TALLYRIX.CTL is correct on each line"},
      {15, "After verifying that the control file is correct"},
      {16, "try rebooting your computer and trying Tallyrix "},
      {17, "again.                                          "}}},
  };
  // clang-format on
  for (const ErrorClassTexts& texts : kTexts) {
    // Entries are matched by their class field, not by position, so the order of the enum doesn't
    // matter here.
    if (texts.errorClass == errorClass) return texts;
  }
  // Reached only for a class that has no entry. It returns whichever entry stands last, so
  // OtherError must stay at the end of the table; an entry added after it would become the
  // fallback instead.
  return kTexts[std::size(kTexts) - 1];
}

}  // namespace tallyrix
