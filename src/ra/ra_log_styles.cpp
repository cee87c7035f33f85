#include "ra/ra_log_styles.h"

#include "ra/ra_compact_scanner.h"
#include "ra/ra_expanded_scanner.h"

namespace tallyrix {

namespace {

constexpr const RaLogStyle* kStyles[] = {&kCompactStyle, &kExpandedStyle};

}  // namespace

std::span<const RaLogStyle* const> raLogStyles() { return kStyles; }

}  // namespace tallyrix
