/*
 * Both appends do nothing with their arguments and write no entry.
 */
#include "run/process_log.h"

namespace tallyrix {

void ProcessLog::appendSuccess(std::string_view, bool) {}

void ProcessLog::appendFailure(ErrorClass, std::string_view) {}

}  // namespace tallyrix
