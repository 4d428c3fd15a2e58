// The control file driving the main window: only complete lines run, bad lines are dropped
// without stopping the ones after them.
#include <fstream>

#include "demo/demo.h"
#include "panels/server_table/server_table.h"
#include "state/browser/browser.h"
#include "support/selection_for_tests.h"
#include "workspace_fixture.h"

namespace {

// Gives the window a probe backed by a file, set up before a test calls `make`. Tests then append
// to the control file and call `run_perf_commands` themselves, so each step runs at a known
// moment.
class PerfWindowTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    perf_file_ = (dir_ / "perf.jsonl").string();
    probe_ = std::make_shared<perf::Probe>(perf::Clock::now(), perf_file_);
  }
  void append(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next run reads it. Appending keeps the earlier bytes, which the read offset depends on.
    std::ofstream(perf_file_ + ".ctl", std::ios::app | std::ios::binary) << text;
  }
  std::optional<std::string> focused_address() {
    const auto& list = workspace_->browser()->active_list().list();
    // The focus is an optional index into the entries, so it must be checked before it is
    // dereferenced.
    if (!list.selection().focus()) return std::nullopt;
    return list.entries()[*list.selection().focus()].address;
  }

  // The address of demo row `i`; control lines name rows by it.
  static std::string demo_address(std::uint32_t i) { return demo::make_row(i).entry.address; }
  static std::string select_line(std::uint32_t i) {
    return R"({"select":")" + demo_address(i) + R"("})";
  }

  std::string perf_file_;
};

TEST_F(PerfWindowTest, SelectRunsOnceItsLineIsCompleteAndBadLinesAreSkipped) {
  auto& ws = make(20);
  // Clears the selection `make` may leave, so that a focused row can only come from a command.
  model::list::SelectionForTests::reset(ws.browser()->active_list().list());
  append(select_line(7));
  ws.run_perf_commands();
  EXPECT_FALSE(focused_address());
  // The leading newline completes the select line appended earlier. The later lines are malformed
  // or wrongly typed, and the numeric `select` must not clear the row just chosen.
  append(
      "\nnot json\n[1,2]\n"
      R"({"select":7,"refreshNow":"yes","action":3})"
      "\n");
  ws.run_perf_commands();
  EXPECT_EQ(focused_address(), demo_address(7));
  // No command runs twice, and a file that shrank gives nothing.
  model::list::SelectionForTests::reset(ws.browser()->active_list().list());
  ws.run_perf_commands();
  // The file now holds one short line and is smaller than what was already read, so row 3 must not
  // be selected.
  std::ofstream(perf_file_ + ".ctl", std::ios::trunc) << select_line(3) << "\n";
  ws.run_perf_commands();
  EXPECT_FALSE(focused_address());
}

TEST_F(PerfWindowTest, ActionsDispatchLikeTheirKeysAndNeedAFocusedRow) {
  auto& ws = make(5);
  model::list::SelectionForTests::reset(ws.browser()->active_list().list());
  append(R"({"action":"OpenTraceroute"})"
         "\n"
         R"({"action":"Quit"})"
         "\n");
  ws.run_perf_commands();
  EXPECT_TRUE(opened_.empty());
  // Both keys share one line, and the dialog must carry row 2, so the selection has to take effect
  // before the action is dispatched.
  append(R"({"select":")" + demo_address(2) +
         R"(","action":"OpenLatencyHistory"})"
         "\n");
  ws.run_perf_commands();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].id, DialogId::History);
  EXPECT_EQ(opened_[0].addresses, std::vector<std::string>{demo_address(2)});
  append(R"({"action":"SourceInternet"})"
         "\n");
  ws.run_perf_commands();
  EXPECT_EQ(ws.browser()->active(), persist::layout::SourceTab::Internet);
}

}  // namespace
