#pragma once

#include <functional>
#include <string>

namespace app {

// Opens an address in the default browser (the shared handler of link clicks). False when
// the system could not hand it to a browser (none installed, an empty address).
bool open_link(const std::string& url);
// Replaces the browser call, for tests; an empty function restores it.
void set_link_opener(std::function<bool(const std::string&)> opener);

}  // namespace app
