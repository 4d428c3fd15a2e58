#include "panels/players/actions.h"

#include <QClipboard>
#include <QGuiApplication>

#include "keys/shortcuts.h"
#include "model/text/text.h"
#include "state/details/tables.h"

namespace panels::players {

ActionMessage command_message(const std::string& command, const CommandReply& reply) {
  if (!reply.ok) return {command + ": " + reply.text, false};
  std::string joined;
  std::string_view rest = reply.text;
  for (;;) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = model::text::trim(line);
    if (!line.empty()) {
      if (!joined.empty()) joined += " · ";
      joined += line;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (joined.empty()) return {"Sent: " + command, true};
  return {command + ": " + joined, true};
}

std::vector<kit::menu::MenuItem> player_menu_items(const state::details::PlayerRow& row,
                                                   const MenuInputs& inputs) {
  using kit::menu::MenuItem;
  std::vector<MenuItem> items;
  const QString name = QString::fromStdString(row.name);
  auto copy_name = MenuItem::item("Copy name", [name] {
                     QGuiApplication::clipboard()->setText(name);
                   }).with_disabled(row.name.empty());
  if (auto label = keys::shortcut_label("Copy the player name")) {
    copy_name = std::move(copy_name).with_shortcut(QString::fromStdString(*label));
  }
  items.push_back(std::move(copy_name));
  const QString steam_id = QString::fromStdString(row.unique_id_text);
  items.push_back(MenuItem::item("Copy Steam ID", [steam_id] {
                    QGuiApplication::clipboard()->setText(steam_id);
                  }).with_disabled(!row.steam_id));
  items.push_back(MenuItem::separator());
  if (!inputs.has_commands) {
    const std::string hint =
        inputs.load_errors.empty() ? "commands.xml has no actions" : inputs.load_errors.front();
    items.push_back(MenuItem::item("No player actions", {})
                        .with_disabled(true)
                        .with_shortcut(QString::fromStdString(hint)));
  } else if (!inputs.connected) {
    items.push_back(MenuItem::item("Connect RCON for kick / ban…", {}).with_disabled(true));
  }
  return items;
}

}  // namespace panels::players
