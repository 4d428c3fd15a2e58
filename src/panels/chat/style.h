#pragma once

#include <QColor>

#include "kit/style/font.h"
#include "kit/style/palette.h"

namespace panels::chat {

// The Chat tab's notice, input row and composer.
struct ChatStyle {
  kit::style::Font notice_font;
  kit::style::Font command_font;  // "say" or "say_team" before the field
  kit::style::Font offline_font;
  kit::style::Font counter_font;
  QColor notice;
  QColor offline;  // "Connecting RCON…", "Sending is off…"
  QColor say;
  QColor say_team;
  QColor counter;
  QColor counter_full;
};
inline const ChatStyle kChat{
    .notice_font = kit::style::sans(11),
    .command_font = kit::style::sans(12, QFont::DemiBold),
    .offline_font = kit::style::sans(12),
    .counter_font = kit::style::mono(11),
    .notice = kit::style::palette::kSecondary,
    .offline = kit::style::palette::kLabel,
    .say = kit::style::palette::kLightFill,
    .say_team = kit::style::palette::kWarning,
    .counter = kit::style::palette::kPlaceholder,
    .counter_full = kit::style::palette::kWarning,
};

// One chat row: time, the team tag, "name:" and the message.
struct ChatRowStyle {
  float time_width;
  float gap;
  float name_max;
  kit::style::Font time_font;
  kit::style::Font name_font;
  kit::style::Font text_font;
  QColor time;
  QColor team;
  QColor name;  // a player's
  QColor message;
  QColor sent;    // the name of an own line
  QColor failed;  // name and message of a line not sent
};
inline const ChatRowStyle kChatRow{
    .time_width = 64,
    .gap = 6,
    .name_max = 160,
    .time_font = kit::style::mono(11),
    .name_font = kit::style::sans(12, QFont::DemiBold),
    .text_font = kit::style::sans(12),
    .time = kit::style::palette::kPlaceholder,
    .team = kit::style::palette::kWarning,
    .name = kit::style::palette::kLightFill,
    .message = kit::style::palette::kText,
    .sent = kit::style::palette::kGood,
    .failed = kit::style::palette::kError,
};

}  // namespace panels::chat
