// Favourites on fake A2S servers fill the main window's table as the answers arrive.
#include <fstream>

#include "app/status_bar.h"
#include "fakes/a2s_farm.h"
#include "panels/server_table/server_table.h"
#include "state/browser/browser.h"
#include "workspace_fixture.h"

namespace {

TEST_F(WorkspaceTest, FavouritesOnFakeServersFillTheTableLive) {
  fakes::A2sFarm farm({.servers = 4, .latency = std::chrono::milliseconds(0), .seed = 3});
  {
    // The inner scope closes the stream, so the whole file is on disk before make() builds the
    // window.
    std::ofstream out(dir_ / "servers.json");
    out << R"({"version": 2, "servers": [)";
    for (std::size_t i = 0; i < farm.addresses().size(); ++i) {
      // The comma precedes every entry but the first, as JSON allows no trailing one.
      out << (i ? "," : "") << R"({"address": ")" << farm.addresses()[i]
          << R"(", "engine": "source"})";
    }
    out << "]}";
  }
  auto& ws = make(0);
  auto& list = ws.browser()->active_list().list();
  ASSERT_EQ(list.entries().size(), 4u);
  // Four answers out of four servers, waited for because the replies arrive over the network.
  ASSERT_TRUE(eventually([&] { return list.stats().answered == 4; }));
  EXPECT_EQ(ws.server_table()->row_count(), 4u);
  // Polled, since the label's text may change later than the list's count.
  EXPECT_TRUE(eventually(
      [&] { return ws.status_bar()->counts()->text().startsWith("4 Online, 0 Offline"); }));
  for (const auto& live : list.live()) EXPECT_TRUE(live.answered());
}

}  // namespace
