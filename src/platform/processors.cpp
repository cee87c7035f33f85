/*
 * Counts the processors the scheduler lets the calling thread use.
 */
#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace tallyrix {

unsigned SystemProcessors::usable() const {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // This may be 0, the answer for not known.
  return std::thread::hardware_concurrency();
}

}  // namespace tallyrix
