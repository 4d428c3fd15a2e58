#pragma once

// Reading icon pictures. The size a file declares is read from its header first, so a small
// file that claims a huge picture is refused before anything is decoded.

#include <QImage>
#include <QSize>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace services::game_icons {

// The widest or tallest picture an icon file may declare, as for the badge; Steam's icons
// are 32 or 64 pixels square.
inline constexpr int kMaxIconSide = 256;

// "icon too large" when the bytes are an image whose header declares a side past
// kMaxIconSide; nothing when the header is within it or cannot be read.
std::optional<std::string> oversized(std::string_view bytes);

// The picture of an icon file (JPEG or PNG) decoded straight to `size` pixels. Refused, with
// the reason, when the file cannot be read, is of another format, declares a side past
// kMaxIconSide or does not decode; a refused file is removed, so a later run fetches it
// again rather than reading it again. Blocks: call it off the UI thread.
//
//   auto picture = co_await blocking([=] { return load_icon(file, QSize(16, 16)); });
qlm_core::Result<QImage, std::string> load_icon(const std::filesystem::path& file, QSize size);

}  // namespace services::game_icons
