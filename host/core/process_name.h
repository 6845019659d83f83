#pragma once

#include <string>
#include <string_view>

namespace host {

// The file name of an image path (after the last backslash or slash) without a trailing ".exe" in any
// letter case; a name that is only ".exe" stays as it is. An empty path gives an empty name.
std::u16string processNameFromPath(std::u16string_view path);

} // namespace host
