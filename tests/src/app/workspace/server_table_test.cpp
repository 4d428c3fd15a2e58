// The server table in the window: what the user's moves in it do to the History, and what it
// tells assistive technology.
#include <QAccessible>
#include <optional>
#include <set>

#include "fakes/http_server.h"
#include "keys/actions.h"
#include "panels/server_table/server_table.h"
#include "sources/recent/recent_source.h"
#include "state/browser/browser.h"
#include "support/env_var.h"
#include "support/instant_querier.h"
#include "workspace_fixture.h"

namespace workspace_table_test {

using persist::layout::SourceTab;
using test_support::EnvVar;

constexpr char kKey[] = "0123456789abcdef0123456789ABCDEF";

// Every accessible name under `root` with its role, depth first.
void collect(QAccessibleInterface* root, std::vector<std::pair<QAccessible::Role, QString>>& out,
             int depth = 0) {
  if (!root || depth > 12) return;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child) continue;
    out.emplace_back(child->role(), child->text(QAccessible::Name));
    collect(child, out, depth + 1);
  }
}

bool holds(const std::vector<std::pair<QAccessible::Role, QString>>& tree, QAccessible::Role role,
           const QString& name) {
  return std::find(tree.begin(), tree.end(), std::pair(role, name)) != tree.end();
}

// A name that starts with `name` (a button's label may be followed by its description).
bool holds_prefix(const std::vector<std::pair<QAccessible::Role, QString>>& tree,
                  QAccessible::Role role, const QString& name) {
  return std::any_of(tree.begin(), tree.end(),
                     [&](const auto& n) { return n.first == role && n.second.startsWith(name); });
}

class ServerTableInWindow : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Rows are answered at once and never reach a socket.
    tune_env_ = [](state::servers::Env& env) {
      env.querier = [](const persist::settings::Settings&) {
        return std::make_shared<test_support::InstantQuerier>();
      };
    };
  }

  kit::table::Table* kit_table() const { return workspace_->server_table()->table(); }
  QPoint row_point(std::size_t row) const {
    auto* t = kit_table();
    return t->row_rect(row).center().toPoint() - t->viewport()->geometry().topLeft();
  }
  void click_row(std::size_t row) {
    QTest::mouseClick(kit_table()->viewport(), Qt::LeftButton, {}, row_point(row));
    QApplication::processEvents();
  }
  std::vector<sources::recent::RecentServer> recent() const {
    auto shared = workspace_->browser()->recent();
    std::lock_guard lock(shared->mutex);
    return shared->recent.servers();
  }
  // The accessible tree under the server table.
  std::vector<std::pair<QAccessible::Role, QString>> table_tree() const {
    std::vector<std::pair<QAccessible::Role, QString>> out;
    collect(QAccessible::queryAccessibleInterface(kit_table()), out);
    return out;
  }

  EnvVar no_keychain_{"QLM_NO_KEYCHAIN", "1"};
};

TEST_F(ServerTableInWindow, AServerFocusedByClicksAndArrowKeysIsRecordedAsViewed) {
  fakes::HttpServer steam;
  steam.on_any([](const fakes::HttpRequest&) -> std::optional<fakes::HttpReply> {
    std::string body = "{\"response\":{\"servers\":[";
    for (int i = 0; i < 8; ++i) {
      if (i) body += ',';
      body += "{\"addr\":\"127.0.0." + std::to_string(i + 1) + ":27015\",\"appid\":10}";
    }
    return fakes::HttpReply::json(body + "]}}");
  });
  EnvVar base("QLM_STEAM_API_BASE", steam.url("/").c_str());
  auto& ws = make(0);
  auto* browser = ws.browser();
  browser->save_steam_key(kKey);
  ASSERT_TRUE(eventually([&] { return !browser->key_busy(); }));
  act(keys::SourceInternet::name);
  auto& internet = browser->list(SourceTab::Internet);
  ASSERT_TRUE(eventually([&] {
    return ws.server_table()->row_count() == 8 && !internet.fetching() && !internet.running();
  }));
  QApplication::processEvents();

  const auto& model = internet.list();
  auto row_address = [&](std::size_t row) { return model.entries()[model.visible()[row]].address; };
  const std::set<std::string> focused = {row_address(2), row_address(5), row_address(4)};
  click_row(2);
  click_row(5);
  QTest::keyClick(kit_table(), Qt::Key_Up);
  ASSERT_TRUE(model.selection().focus());
  const std::string viewed = model.entries()[*model.selection().focus()].address;
  EXPECT_EQ(viewed, model.entries()[model.visible()[4]].address);

  // After the viewed delay the focused server is in the History. A row the focus rested on
  // longer than the delay (a busy machine between two clicks) may be there too; no other is.
  auto find_viewed = [&] {
    std::optional<sources::recent::RecentServer> found;
    for (const auto& s : recent()) {
      if (s.address == viewed) found = s;
    }
    return found;
  };
  ASSERT_TRUE(eventually([&] { return find_viewed().has_value(); }));
  EXPECT_TRUE(find_viewed()->lastViewed);
  for (const auto& s : recent()) EXPECT_TRUE(focused.contains(s.address)) << s.address;
}

TEST_F(ServerTableInWindow, TheTableDescribesItsSelectionAndHoldsItsEmptyStates) {
  EnvVar base("QLM_STEAM_API_BASE", "http://127.0.0.1:9");
  auto& ws = make(0);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(kit_table());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Table);
  EXPECT_EQ(a->text(QAccessible::Description), panels::server_table::selection_description());

  // Without a Steam key the Internet list asks for one, inside the table.
  act(keys::SourceInternet::name);
  ASSERT_TRUE(eventually([&] {
    return holds(table_tree(), QAccessible::Grouping, "Connect your Steam Web API key");
  }));
  EXPECT_TRUE(holds_prefix(table_tree(), QAccessible::Button, "Paste key"));
  EXPECT_EQ(a->tableInterface()->rowCount(), 0);
  // The empty state is the table's last child, and knows its place.
  QAccessibleInterface* empty = a->child(a->childCount() - 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->parent(), a);
  EXPECT_EQ(a->indexOfChild(empty), a->childCount() - 1);

  act(keys::SourceHistory::name);
  ASSERT_TRUE(
      eventually([&] { return holds(table_tree(), QAccessible::Grouping, "No history yet"); }));
  EXPECT_TRUE(holds_prefix(table_tree(), QAccessible::Button, "Go to Favorites"));
  EXPECT_FALSE(holds(table_tree(), QAccessible::Grouping, "Connect your Steam Web API key"));
  (void)ws;
}

}  // namespace workspace_table_test
