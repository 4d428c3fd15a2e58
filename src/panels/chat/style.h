#pragma once

#include <QColor>

#include "kit/style/palette.h"

namespace panels::chat {

// The Chat tab's notice, input row and composer.
struct ChatStyle {
  int text_px = 12;
  int notice_px = 11;
  int counter_px = 11;
  QColor notice = kit::style::palette::kSecondary;
  QColor offline = kit::style::palette::kLabel;  // "Connecting RCON…", "Sending is off…"
  QColor say = kit::style::palette::kLightFill;
  QColor say_team = kit::style::palette::kWarning;
  QColor counter = kit::style::palette::kPlaceholder;
  QColor counter_full = kit::style::palette::kWarning;
};
inline const ChatStyle kChat{};

// One chat row: time, the team tag, "name:" and the message.
struct ChatRowStyle {
  float time_width = 64;
  float gap = 6;
  float name_max = 160;
  int time_px = 11;
  int text_px = 12;
  QColor time = kit::style::palette::kPlaceholder;
  QColor team = kit::style::palette::kWarning;
  QColor name = kit::style::palette::kLightFill;  // a player's
  QColor message = kit::style::palette::kText;
  QColor sent = kit::style::palette::kGood;     // the name of an own line
  QColor failed = kit::style::palette::kError;  // name and message of a line not sent
};
inline const ChatRowStyle kChatRow{};

}  // namespace panels::chat
