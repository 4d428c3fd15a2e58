/*
 * Builds the message shown after a console command and the context menu of one player row. The
 * menu starts with the copy entries, followed by the actions of commands.xml or one disabled entry
 * that says why there are none. Choosing an action sends nothing here: it hands a ChosenAction to
 * the `choose` callback. The entries capture copies, so they keep working after the row and the
 * inputs are gone.
 */
#include "panels/players/actions.h"

#include <QClipboard>
#include <QGuiApplication>

#include "keys/shortcuts.h"
#include "model/text/text.h"
#include "state/details/tables.h"
#include "state/rcon/text.h"

namespace panels::players {

ActionMessage command_message(const std::string& command, const CommandReply& reply) {
  if (!reply.ok) return {command + ": " + reply.text, false, {}};
  std::string joined;
  // Puts a reply of several lines on one: "a", a blank line and "b" become "a · b".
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
    // Must come before the step below, where npos + 1 would wrap to 0, remove nothing and repeat
    // the last line forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (joined.empty()) return {"Sent: " + command, true, {}};
  // Refusal is judged on the raw reply, so a command that was answered can still be reported as
  // unsuccessful.
  return {command + ": " + joined, !state::rcon::refuses_command(reply.text), {}};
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
  // A shared name disables this entry and the actions below, while copying the name stays
  // possible.
  auto copy_id = MenuItem::item("Copy Steam ID", [steam_id] {
                   QGuiApplication::clipboard()->setText(steam_id);
                 }).with_disabled(!row.steam_id || inputs.name_shared);
  if (inputs.name_shared) copy_id = std::move(copy_id).with_shortcut(kNameShared);
  items.push_back(std::move(copy_id));
  items.push_back(MenuItem::separator());
  const auto* loaded = inputs.commands.get();
  if (!loaded || loaded->options.empty()) {
    // The first load message, if there is one, explains the lack of actions better than the
    // general text.
    const std::string hint = !loaded || loaded->messages.empty() ? "commands.xml has no actions"
                                                                 : loaded->messages.front();
    items.push_back(MenuItem::item("No player actions", {})
                        .with_disabled(true)
                        .with_shortcut(QString::fromStdString(hint)));
    return items;
  }
  // Besides telling the user, this return protects leaf_item, which dereferences the server.
  if (!inputs.server) {
    items.push_back(MenuItem::item("Connect RCON for kick / ban…", {}).with_disabled(true));
    return items;
  }
  namespace commands = state::rcon::commands;
  const auto leaf_item = [&](const commands::Leaf& leaf) {
    const QString label = QString::fromStdString(leaf.label);
    if (inputs.name_shared) {
      return MenuItem::item(label, {}).with_disabled(true).with_shortcut(kNameShared);
    }
    // An action that could not be built stays visible but disabled, with its command text as the
    // hint.
    if (!leaf.built) {
      return MenuItem::item(label, {}).with_disabled(true).with_shortcut(
          QString::fromStdString(leaf.command));
    }
    ChosenAction action{inputs.server->id, inputs.server->address, row.name, leaf.command,
                        leaf.destructive};
    return MenuItem::item(label, [choose = inputs.choose, action] {
      if (choose) choose(action);
    });
  };
  for (const auto& node : commands::player_actions(loaded->options, player_target(row))) {
    if (const auto* leaf = std::get_if<commands::Leaf>(&node)) {
      items.push_back(leaf_item(*leaf));
      continue;
    }
    const auto& menu = std::get<commands::Submenu>(node);
    const QString label = QString::fromStdString(menu.label);
    // The submenu collapses into one disabled entry. The shared name takes precedence as the hint,
    // so menu.error is dereferenced only when it is set.
    if (inputs.name_shared || menu.error) {
      const std::string hint = inputs.name_shared ? std::string(kNameShared) : *menu.error;
      items.push_back(MenuItem::item(label, {}).with_disabled(true).with_shortcut(
          QString::fromStdString(hint)));
      continue;
    }
    std::vector<MenuItem> children;
    for (const auto& leaf : menu.children) children.push_back(leaf_item(leaf));
    items.push_back(MenuItem::submenu(label, std::move(children)));
  }
  return items;
}

state::rcon::commands::PlayerTarget player_target(const state::details::PlayerRow& row) {
  state::rcon::commands::PlayerTarget target;
  target.user_id = state::rcon::commands::parse_user_id(row.user_id_text);
  target.name = row.name;
  // An empty ID text leaves the target's steam_id at its default instead of assigning an empty
  // string.
  if (!row.unique_id_text.empty()) target.steam_id = row.unique_id_text;
  return target;
}

}  // namespace panels::players
