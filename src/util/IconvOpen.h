#pragma once
// iconv_open reports failure as (iconv_t)-1; the cast lives here once.
#include <iconv.h>

namespace rd {

inline bool IconvOpened(iconv_t cd)
{
    return cd != reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
}

} // namespace rd
