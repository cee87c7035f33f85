#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyrix {

// Fills the numeric field of `picture` with `value`. The field is the first
// run of "#" and "," that begins with "#"; its length is the width, and a
// "," anywhere in it groups the digits by thousands. The number is
// right-aligned in the field with a "-" directly before a negative one; a
// number wider than the field is written whole behind "%" and pushes the
// rest of the picture right. Everything outside the field is copied as it
// stands.
std::string formatPicture(std::string_view picture, std::int64_t value);

}  // namespace tallyrix
