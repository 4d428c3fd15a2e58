#pragma once

#include <string>

namespace panels::list_empty {

// The 24-unit stroke icons of the empty states; the server list and magnifier icons serve
// the no-server states too.
enum class Icon { Plug, Key, Clock, Star, ServerList, Magnifier };

// The icon as one SVG document drawn in the current colour.
const std::string& icon_svg(Icon icon);

}  // namespace panels::list_empty
