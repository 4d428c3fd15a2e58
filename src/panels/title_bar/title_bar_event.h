#pragma once

namespace panels::title_bar {

// The user wants to leave the filter: Esc in the filter input while it was already empty.
struct TitleBarEvent {};

}  // namespace panels::title_bar
