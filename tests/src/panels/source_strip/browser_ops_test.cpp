// The strip against the browser's own key, listing and history operations.
#include "sources/recent/recent_source.h"
#include "strip_fixture.h"

namespace strip_test {
namespace {

using kit::button::Button;
using sources::steam::KeyStatus;

// 32 hex digits, the form of a Steam Web API key.
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";

// Takes one key through its whole life: missing, saved, rejected by the fake Steam, then removed.
// The key menu's visibility follows whether a key is stored, not whether Steam accepts it.
TEST_F(StripTest, SavingAndRemovingTheKeyThroughTheBrowser) {
  auto& s = make_real();
  browser->set_active(SourceTab::Internet);
  auto& internet = browser->list(SourceTab::Internet);
  // Waits for the fetch to end as well as for the status, so the first, keyless fetch is over
  // before the key is saved.
  ASSERT_TRUE(pump_until([&] {
    return browser->steam_key()->status() == KeyStatus::Missing && !internet.fetching();
  }));
  settle();
  // No key stored: no key menu; the form is opened from the empty list.
  EXPECT_FALSE(s.element(Element::KeyMenu)->isVisible());
  // What the Save button showed at each notification while the key was saved.
  auto* save = static_cast<Button*>(s.element(Element::KeySave));
  std::vector<std::pair<bool, QString>> seen;
  // Qt runs directly connected slots in connection order, so this one samples the button after
  // those connected while the strip was built.
  QObject::connect(browser.get(), &Browser::changed, &window,
                   [&] { seen.emplace_back(save->disabled(), *save->caption()); });
  s.open_key_form();
  // Typed with a space on each side, which must not stop the save. The text goes to the focused
  // widget, so opening the form has to focus its field.
  type(QString(" %1 ").arg(kKey));
  key(Qt::Key_Return);
  settle();
  EXPECT_FALSE(s.key_form_open());
  ASSERT_TRUE(pump_until([&] { return !browser->key_busy(); }));
  // The success text reaches the strip (the tests keep keys in memory).
  EXPECT_EQ(panels::source_strip::browser_access(*browser).notice(),
            std::optional(
                panels::source_strip::StatusText{"Key kept in memory until the app quits", false}));
  // At least two notifications are needed to tell start from end: the first must show the disabled
  // "Saving…" button, the last the enabled "Save key" one. Others may come between.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), std::make_pair(true, QString("Saving…")));
  EXPECT_EQ(seen.back(), std::make_pair(false, QString("Save key")));
  // The list is fetched again with the key, which the fake Steam refuses.
  ASSERT_TRUE(pump_until([&] {
    return browser->steam_key()->status() == KeyStatus::Rejected && !internet.fetching();
  }));
  settle();
  // Opening and cancelling the form must leave the rejected key stored, so the menu is still
  // there.
  s.open_key_form();
  click(Element::KeyCancel);
  EXPECT_TRUE(s.element(Element::KeyMenu)->isVisible());

  click(Element::KeyMenu);
  choose(s.menu(), "Remove key…");
  // Choosing the menu entry only asks; the removal needs this confirming click.
  click(Element::RemoveYes);
  ASSERT_TRUE(pump_until([&] {
    return !browser->key_busy() && browser->steam_key()->status() == KeyStatus::Missing;
  }));
  settle();
  EXPECT_FALSE(s.element(Element::KeyMenu)->isVisible());
}

TEST_F(StripTest, ListingCheckRunsAndReportsItsFailure) {
  // Must come before make_real(), which creates the browser over the folder this file is written
  // to.
  write_favorites({"127.0.0.1:27015", "127.0.0.1:27016"});
  auto& s = make_real();
  EXPECT_FALSE(s.element(Element::ListingMenu)->isVisible());
  click(Element::CheckListing);
  auto* check = static_cast<Button*>(s.element(Element::CheckListing));
  // finished_at is empty until the check ends; settle() then lets the strip catch up before its
  // button is read.
  ASSERT_TRUE(pump_until([&] { return browser->listing().finished_at.has_value(); }));
  settle();
  EXPECT_EQ(check->caption(), QString("Check listing"));
  EXPECT_FALSE(check->disabled());
  // Steam refused every request: nothing was checked, the first error shows as an error.
  ASSERT_TRUE(browser->listing().first_error());
  EXPECT_EQ(s.status()->text().toStdString(), *browser->listing().first_error());
  EXPECT_EQ(s.status()->color(), QColor(0xff, 0x64, 0x67));

  click(Element::ListingMenu);
  EXPECT_EQ(labels(s.menu()), (std::vector<QString>{"127.0.0.1:27015  (not checked)",
                                                    "127.0.0.1:27016  (not checked)"}));
  choose(s.menu(), "127.0.0.1:27016  (not checked)");
  const auto& list = browser->list(SourceTab::Favorites).list();
  // The focus is an optional index into entries(), so it is checked before the next line
  // dereferences it.
  ASSERT_TRUE(list.selection().focus());
  EXPECT_EQ(list.entries()[*list.selection().focus()].address, "127.0.0.1:27016");
}

TEST_F(StripTest, ClearingTheHistoryEmptiesIt) {
  auto& s = make_real();
  {
    // The block ends the lock before the tab switch, so browser code that takes the same mutex is
    // not blocked by the test.
    std::lock_guard lock(browser->recent()->mutex);
    browser->recent()->recent.record(true, "127.0.0.1:1", qlm_core::a2s::Engine::Source, "A", 1);
  }
  browser->set_active(SourceTab::History);
  auto& history = browser->list(SourceTab::History);
  // The record reaches the tab's list through the event loop, so the badge is read only once the
  // entry has arrived.
  ASSERT_TRUE(pump_until([&] { return history.list().entries().size() == 1u; }));
  settle();
  EXPECT_EQ(s.tab_badges()[3], QString("1"));
  click(Element::ClearHistory);
  // An empty list alone is not enough: a fetch still running could change it again before the
  // badge is read.
  ASSERT_TRUE(pump_until([&] { return history.list().entries().empty() && !history.fetching(); }));
  settle();
  EXPECT_EQ(s.tab_badges()[3], QString("0"));
}

TEST_F(StripTest, NoMasterEnabledLeavesTheMastersRowEmpty) {
  auto& s = make_real();
  // A precondition, not the result: the settings saved in SetUp must leave every master off, or
  // the checks below would test another case.
  ASSERT_TRUE(browser->masters_empty());
  browser->set_active(SourceTab::Masters);
  settle();
  EXPECT_TRUE(s.filter_row().empty());
  for (auto e : {Element::GameSelect, Element::MasterMenu, Element::MastersManage}) {
    EXPECT_FALSE(s.element(e)->isVisible());
  }
}

}  // namespace
}  // namespace strip_test
