/*
 * Builds server lists from short descriptions and puts a table over them in a test window. open()
 * copies the rows into a list member and gives the table callbacks that lead back to the fixture:
 * some read its members, others append what they were asked to strings or vectors. A test then
 * drives the table by mouse or directly and compares those records. open() has to come first,
 * because the row, click and selection helpers dereference the table pointer, which is null until
 * then.
 */
#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_fixture.h"
#include "panels/server_table/server_table.h"

// One saved server of a test list.
struct Server {
  Server(std::string a, bool d = false, std::optional<std::string> g = std::nullopt)
      : address(std::move(a)), demo(d), group(std::move(g)) {}
  std::string address;
  bool demo;
  std::optional<std::string> group;
};

// Keeps the order of `servers`, so index i in the list's entries is servers[i].
inline model::list::ServerList make_list(const std::vector<Server>& servers) {
  std::vector<model::server::Entry> entries;
  for (const auto& s : servers) {
    auto entry = model::server::Entry::make(s.address, qlm_core::a2s::Engine::Source);
    entry.demo = s.demo;
    entry.group = s.group;
    entries.push_back(std::move(entry));
  }
  // Static, so the lookup is still alive after this function returns its list.
  static const model::list::CountryLookup lookup;
  return model::list::ServerList(std::move(entries), false, model::list::SortKey::Index, lookup);
}

// `n` servers "192.0.2.1:27015"… (never contacted).
inline std::vector<Server> servers(std::size_t n) {
  // The last octet is i + 1: n = 3 gives .1, .2 and .3. Keep n at 255 or below, since 256 would
  // produce an octet that is out of range.
  std::vector<Server> out;
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back("192.0.2." + std::to_string(i + 1) + ":27015");
  return out;
}

// A server table in the shown test window over a list the test owns, with every list
// operation, table event and connect recorded.
class TableTest : public WindowTest {
 protected:
  using SourceTab = persist::layout::SourceTab;

  panels::server_table::ServerTable& open(std::vector<Server> rows,
                                          SourceTab from = SourceTab::Favorites) {
    list = make_list(rows);
    source = from;
    panels::server_table::ListAccess access;
    access.owner = &owner;
    // Hands out the member's address, so the table and the test work on the same list.
    access.active_list = [this] { return &list; };
    // Read at each call, so a test may change `source` after open().
    access.source = [this] { return source; };
    // Read once here, so a test that wants its own empty view must set it before open().
    access.empty_view = empty_view;
    // The callback is kept and not run; a test fires it by calling browser_event().
    access.on_browser_event = [this](QObject*, std::function<void()> callback) {
      browser_event = std::move(callback);
    };
    access.record_connect = [this](const std::string& a) { connects.push_back(a); };
    auto& ops = access.ops;
    // One string for the whole batch: entries a and b are recorded as "add a b".
    ops.add_to_favorites = [this](std::vector<model::server::Entry> entries) {
      std::string text = "add";
      for (const auto& e : entries) text += " " + e.address;
      calls.push_back(text);
    };
    ops.check_listing = [this](std::vector<std::string> addresses) {
      std::string text = "check";
      for (const auto& a : addresses) text += " " + a;
      calls.push_back(text);
    };
    ops.move_selection_to_group = [this](const std::string& g) { calls.push_back("move " + g); };
    ops.is_favorite = [this](const std::string& a) {
      return std::find(favourite_addresses.begin(), favourite_addresses.end(), a) !=
             favourite_addresses.end();
    };
    // Records one string per update, unlike the add and check operations.
    ops.update_metas = [this](std::vector<model::list::MetaUpdate> updates) {
      for (const auto& u : updates) calls.push_back("meta " + u.id + " group=" + u.group);
    };
    table = new panels::server_table::ServerTable(std::move(access), &window);
    table->setGeometry(0, 100, 800, 500);
    table->show();
    // Subscribed before the focus and refresh below, so events they raise are recorded too.
    table->events().subscribe(
        &receiver, [this](const panels::server_table::TableEvent& e) { events.push_back(e); });
    table->focus();
    table->table()->refresh();
    settle();
    return *table;
  }

  // The window is the table's parent and belongs to the base class, so it outlives this class's
  // members. Deleting the table here ends it while the members its callbacks use still exist, and
  // removes it from the window's children.
  void TearDown() override { delete table; }

  // The centre of a visible row in the table body's coordinates.
  QPoint row_point(std::size_t row) const {
    // row_rect() counts from the table's corner, mouse events from the viewport's. With the
    // viewport at (0, 24), a row centre of (400, 36) becomes (400, 12).
    auto* t = table->table();
    return t->row_rect(row).center().toPoint() - t->viewport()->geometry().topLeft();
  }
  void click(std::size_t row, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(table->table()->viewport(), b, mods, row_point(row));
    QTest::mouseRelease(table->table()->viewport(), b, mods, row_point(row));
    settle();
  }
  std::vector<std::size_t> selected_rows() const {
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < table->row_count(); ++r) {
      if (table->row_selected(r)) out.push_back(r);
    }
    return out;
  }
  static QString clipboard() { return QGuiApplication::clipboard()->text(); }

  model::list::ServerList list;
  ui::Entity owner;
  std::function<QWidget*(QWidget*, std::function<void()>)> empty_view;
  std::function<void()> browser_event;  // what the table asked to run on browser events
  SourceTab source = SourceTab::Favorites;
  panels::server_table::ServerTable* table = nullptr;
  QObject receiver;
  std::vector<std::string> calls;
  std::vector<std::string> connects;
  std::vector<std::string> favourite_addresses;  // what the favourites hold, for the menus
  std::vector<panels::server_table::TableEvent> events;
};
