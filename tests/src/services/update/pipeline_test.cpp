/*
 * Runs the whole update pipeline against a local release server and checks the events it sends and
 * the files it leaves. A test shapes a ReleaseServer, publishes it, and hands it to the fixture,
 * which builds the inputs, runs the coroutine and turns the last event into text to compare. The
 * cache folder, install kind and cancel receiver belong to the fixture, so runs within one test
 * share them unless given their own. The last test calls plan directly, with no server, to check
 * the decisions made before any download.
 */
#include "services/update/pipeline.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <future>

#include "core/master/run.h"
#include "core/runtime/channel.h"
#include "release_server.h"

namespace {

namespace pipeline = services::update::pipeline;
namespace install = services::update::install;
using pipeline::Event;
using update_test::ReleaseServer;
using update_test::ToolShims;
using namespace std::chrono_literals;

// The runs of one test work in the same cache folder, which is what lets the tests with two runs
// check that one leaves the other's files alone.
class Pipeline : public ::testing::Test {
 protected:
  // The values are matched to the fields by position, so their order must follow pipeline::Inputs.
  // 2.1.0 is the installed version that a release has to exceed. The stage hook is not named here
  // and keeps its default, which a test may replace afterwards.
  pipeline::Inputs inputs(const ReleaseServer& release, std::string url,
                          services::update::CancelReceiver run_cancel,
                          qlm_core::runtime::Sender<Event> events,
                          services::update::download::Timing timing) {
    return {url.empty() ? release.url() : url,
            "2.1.0",
            kind,
            release.keys(),
            cache / "updates",
            std::move(run_cancel),
            std::move(events),
            timing};
  }
  // Blocks until the pipeline has finished and then drains the channel, so the events come back
  // complete and in the order sent. An empty url means the release's own manifest.
  std::vector<Event> run(const ReleaseServer& release, std::string url = "") {
    auto [sender, receiver] = qlm_core::runtime::make_channel<Event>();
    auto in = inputs(release, std::move(url), cancel, std::move(sender), {300ms, 300ms, 10ms});
    master_test::run(rt, pipeline::run(std::move(in)));
    return receiver.drain();
  }
  // Reduces the last event to one line. A run that stops on Progress or Verifying gives "(not
  // final)", so a missing end shows up as a failed comparison.
  static std::string final_text(const std::vector<Event>& events) {
    if (events.empty()) return "(no event)";
    const Event& last = events.back();
    if (auto* f = std::get_if<pipeline::Failed>(&last))
      return "failed " + f->version + ": " + f->error;
    if (auto* m = std::get_if<pipeline::Manual>(&last))
      return "manual " + m->version + ": " + m->reason;
    if (auto* r = std::get_if<pipeline::Ready>(&last)) return "ready " + r->staged.version;
    if (std::holds_alternative<pipeline::Cancelled>(last)) return "cancelled";
    return "(not final)";
  }
  // A run whose download stalls after its first bytes, under way once this returns true.
  struct StalledRun {
    // Separate from the fixture's receiver, so that this run and a normal one can be cancelled
    // independently.
    services::update::CancelReceiver cancel;
    std::future<void> done;
  };
  // Returns false if the run ends without any progress or none is seen within 30 seconds. After a
  // true result the caller has to cancel the run and wait on done before the release server goes
  // out of scope, since the download is still using it.
  bool start_stalled_run(ReleaseServer& release, StalledRun& stalled) {
    auto reply = release.archive_reply();
    reply.stall_after = 1000;
    release.server.on("/d/" + release.name, reply);
    auto [events, receiver] = qlm_core::runtime::make_channel<Event>();
    // The first two limits are far above the 300ms used by run(), which leaves the test time to
    // act while this download hangs.
    auto in = inputs(release, "", stalled.cancel, std::move(events), {5s, 30s, 10ms});
    stalled.done = asio::co_spawn(rt.executor(), pipeline::run(std::move(in)), asio::use_future);
    // Waits for the download's first progress; the wait owns the events.
    auto first_progress = [](qlm_core::runtime::Receiver<Event> rx) -> asio::awaitable<bool> {
      // recv gives nothing once the channel has closed, so a run that fails early ends this loop
      // instead of leaving it waiting.
      while (auto e = co_await rx.recv()) {
        if (std::holds_alternative<pipeline::Progress>(*e)) co_return true;
      }
      co_return false;
    };
    auto seen =
        asio::co_spawn(rt.executor(), first_progress(std::move(receiver)), asio::use_future);
    return seen.wait_for(30s) == std::future_status::ready && seen.get();
  }
  // A missing updates folder and an empty one both count as clean. If the folder can't be read,
  // is_empty returns false and the check fails.
  bool nothing_left() const {
    std::error_code ec;
    return !std::filesystem::exists(cache / "updates") ||
           std::filesystem::is_empty(cache / "updates", ec);
  }

  qlm_core::runtime::Runtime rt;
  ToolShims shims;
  fakes::TempFolder cache;
  // inputs() hands out copies of this receiver, and a CancelSender made from it reaches the runs
  // holding them.
  services::update::CancelReceiver cancel;
  // Copied when inputs() is called, so a test that wants another kind must set it before run().
  install::InstallKind kind{install::MacApp{"/Applications/Tarvik.app"}};
};

TEST_F(Pipeline, TurnsTheLatestReleaseIntoAStagedUpdate) {
  ReleaseServer release;
  auto events = run(release);
  ASSERT_EQ(final_text(events), "ready 2.3.0");
  const auto& staged = std::get<pipeline::Ready>(events.back()).staged;
  EXPECT_EQ(staged.path, cache / "updates/2.3.0/unpacked/Tarvik.app");
  EXPECT_EQ(staged.cleanup, std::vector<std::filesystem::path>{cache / "updates/2.3.0"});
  EXPECT_TRUE(std::holds_alternative<pipeline::Progress>(events.front()));
  // The last three events are fixed: a Progress with the full size, then Verifying, then Ready.
  EXPECT_EQ(std::get<pipeline::Progress>(events[events.size() - 3]).done, release.archive.size());
  EXPECT_EQ(std::get<pipeline::Verifying>(events[events.size() - 2]).version, "2.3.0");
}

TEST_F(Pipeline, EveryRefusalHasItsTextAndLeavesNothingBehind) {
  using Change = std::function<std::string(ReleaseServer&)>;  // returns the expected outcome
  // Each entry spoils one thing in a release that would otherwise install. Calling publish() after
  // changing fields renews what is served, while server.on replaces a single reply and leaves the
  // rest as it was.
  const std::vector<Change> cases = {
      [](ReleaseServer& r) {
        r.served_archive = r.archive;
        // One flipped bit keeps the length the same, so the size check passes and the checksum has
        // to catch it.
        r.served_archive[100] ^= 1;
        r.publish();
        return "failed 2.3.0: the download does not match the signed checksum";
      },
      [](ReleaseServer& r) {
        // The signature still covers the sums without the added space, so a single extra byte is
        // enough to refuse them.
        r.server.on("/d/SHA256SUMS", fakes::HttpReply::json(r.sums + " "));
        return "failed 2.3.0: the release signature does not match its checksums";
      },
      [](ReleaseServer& r) {
        update_test::Minisign other("other");
        r.signature = other.sign(r.sums, "tarvik 2.3.0 SHA256SUMS");
        r.server.on("/latest.json", fakes::HttpReply::json(r.manifest()));
        return "failed 2.3.0: the release is signed with a key this version does not trust";
      },
      [](ReleaseServer& r) {
        // The key is the right one here; it is the legacy form of signature that is not accepted.
        r.signature = r.key.sign(r.sums, "tarvik 2.3.0 SHA256SUMS", true);
        r.server.on("/latest.json", fakes::HttpReply::json(r.manifest()));
        return "failed 2.3.0: the release signature is unreadable";
      },
      [](ReleaseServer& r) {
        // Keeps publish() from replacing the handwritten sums. Neither line names a file, and both
        // are passed over, so the run reports the package as missing from the list, not the list
        // as broken.
        r.keep_sums = true;
        r.sums = std::string(64, 'a') + "\n" + "not a line\n";
        r.publish();
        return "failed 2.3.0: Tarvik-2.3.0-macos-universal.zip is not in the signed checksums";
      },
      [](ReleaseServer& r) {
        r.extra["files"] = {{"macos-zip",
                             {{"url", r.server.url("/d/" + r.name)},
                              {"size", r.archive.size()},
                              {"sha256", std::string(64, 'A')}}}};
        r.publish();
        return "failed 2.3.0: latest.json and the signed checksums disagree";
      },
      [](ReleaseServer& r) {
        r.size = r.archive.size() - 1;
        r.publish();
        return "failed 2.3.0: download: the server sends " + std::to_string(r.archive.size()) +
               " bytes, the release says " + std::to_string(r.archive.size() - 1);
      },
      [](ReleaseServer& r) {
        // A release without a signature is no failure: the user is sent to update by hand.
        r.signed_ = false;
        r.publish();
        return "manual 2.3.0: This release is not signed for in-app updates.";
      },
      [](ReleaseServer& r) {
        r.server.on("/d/SHA256SUMS", fakes::HttpReply::json("", 404));
        return "failed 2.3.0: checksums: HTTP 404";
      },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A new server for each case keeps one change from leaking into the next. The cache folder is
    // shared, so the check after each run also shows that the next one starts from an empty
    // folder.
    ReleaseServer release;
    const std::string expected = cases[i](release);
    EXPECT_EQ(final_text(run(release)), expected) << "case " << i;
    EXPECT_TRUE(nothing_left()) << "case " << i;
  }
}

// The parser turns the manifest's checksum into small letters, so it can equal the one in the
// signed list.
TEST_F(Pipeline, AnUpperCaseManifestChecksumThatMatchesIsAccepted) {
  ReleaseServer release;
  std::string upper = ReleaseServer::sha256_hex(release.archive);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  release.extra["files"] = {{"macos-zip",
                             {{"url", release.server.url("/d/" + release.name)},
                              {"size", release.archive.size()},
                              {"sha256", upper}}}};
  release.publish();
  EXPECT_EQ(final_text(run(release)), "ready 2.3.0");
}

TEST_F(Pipeline, ARefusedVersionRemovesItsWorkFolder) {
  ReleaseServer same("2.1.0");
  // A leftover from an earlier try: refusing the version has to clear its folder even though
  // nothing was downloaded this time.
  cache.write("updates/2.1.0/old.part", "x");
  EXPECT_EQ(final_text(run(same)), "failed 2.1.0: 2.1.0 is not newer than 2.1.0");
  EXPECT_FALSE(cache.exists("updates/2.1.0"));
  // With no manifest read there is no version to name, hence the gap before the colon.
  EXPECT_EQ(final_text(run(same, "http://127.0.0.1:1/latest.json")),
            "failed : could not connect to the download server");
  // The manifest promises 2.3.0 but the packed program says 2.2.0, which can only be noticed after
  // unpacking.
  ReleaseServer wrong("2.3.0", "2.2.0");
  EXPECT_EQ(final_text(run(wrong)),
            "failed 2.3.0: the update says it is version 2.2.0, expected 2.3.0");
  EXPECT_TRUE(nothing_left());
}

// A portable Windows copy takes the release's zip and stages it next to the program.
TEST_F(Pipeline, APortableWindowsCopyStagesTheZipNextToTheProgram) {
  ReleaseServer release;
  fakes::TempFolder tree, packed, program;
  tree.write("Tarvik/tarvik.exe", "2.3.0.0|2.3.0.0");
  tree.write("Tarvik/assets/a", "x");
  ASSERT_TRUE(update_test::pack(tree.path(), packed / "zip"));
  release.archive = packed.read("zip");
  release.name = "Tarvik-2.3.0-windows-x64.zip";
  // This entry has no sha256, which is allowed: the signed list alone then vouches for the
  // package. The size can't be left out, as plan refuses a release without it.
  release.extra["files"] = {
      {"windows-zip",
       {{"url", release.server.url("/d/" + release.name)}, {"size", release.archive.size()}}}};
  release.publish();
  kind = install::InstallKind{install::WindowsPortable{program.path()}};
  auto events = run(release);
  ASSERT_EQ(final_text(events), "ready 2.3.0");
  const auto& staged = std::get<pipeline::Ready>(events.back()).staged;
  EXPECT_EQ(staged.path, program / ".update-2.3.0/Tarvik");
  // The staged copy lies outside the cache, so two folders are left for whoever finishes the
  // update to remove.
  EXPECT_EQ(staged.cleanup, (std::vector<std::filesystem::path>{program / ".update-2.3.0",
                                                                cache / "updates/2.3.0"}));
  EXPECT_TRUE(program.exists(".update-2.3.0/Tarvik/assets/a"));
  // The zip is deleted once unpacked, although its folder stays until the cleanup.
  EXPECT_FALSE(std::filesystem::exists(cache / "updates/2.3.0" / release.name));
}

TEST_F(Pipeline, AStagingJobThatBreaksDownIsReportedPlainly) {
  ReleaseServer release;
  auto [sender, receiver] = qlm_core::runtime::make_channel<Event>();
  auto in = inputs(release, "", cancel, std::move(sender), {300ms, 300ms, 10ms});
  // The return type is written out because a lambda that only throws would be deduced to return
  // void and not fit the hook. The exception must not escape the run, and its own text is not
  // shown to the user.
  in.stage = [](const install::InstallKind&, const std::string&, const std::filesystem::path&,
                const std::filesystem::path&) -> qlm_core::Result<install::Staged, std::string> {
    throw std::runtime_error("unpacker crashed");
  };
  master_test::run(rt, pipeline::run(std::move(in)));
  EXPECT_EQ(final_text(receiver.drain()), "failed 2.3.0: unpacking the update stopped");
  EXPECT_TRUE(nothing_left());
}

TEST_F(Pipeline, ACancelledRunEndsCancelledAndLeavesNothing) {
  ReleaseServer release;
  services::update::CancelSender sender(cancel);
  // Cancelled before the run starts, so the pipeline has to notice a request that is already there
  // and still send a final Cancelled event.
  sender.cancel();
  EXPECT_EQ(final_text(run(release)), "cancelled");
  EXPECT_TRUE(nothing_left());
}

// A run still winding down when a newer run of the same version has finished must leave
// the newer run's folder alone.
TEST_F(Pipeline, AnOlderRunEndingLateKeepsTheNewerRunsFolder) {
  ReleaseServer release;
  StalledRun older;
  services::update::CancelSender stop_older(older.cancel);
  ASSERT_TRUE(start_stalled_run(release, older));

  // The older run already has its stalled reply, so this one reaches only the newer run.
  release.server.on("/d/" + release.name, release.archive_reply());
  ASSERT_EQ(final_text(run(release)), "ready 2.3.0");
  stop_older.cancel();
  // The folder may be checked only after the older run has ended, since it is its late cleanup
  // that could delete the newer files.
  ASSERT_EQ(older.done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(std::filesystem::exists(cache / "updates/2.3.0/unpacked/Tarvik.app"));
}

// A run cancelled before its download began, reaching that step while a newer run of the
// same version downloads, leaves the newer run's file alone.
TEST_F(Pipeline, ACancelledRunReachingItsDownloadLateKeepsTheNewerRunsFile) {
  ReleaseServer release;
  StalledRun newer;
  services::update::CancelSender stop_newer(newer.cancel);
  ASSERT_TRUE(start_stalled_run(release, newer));
  const auto part = cache / "updates/2.3.0" / (release.name + ".part");
  // Makes sure the partial file is there first; otherwise the check after the cancelled run would
  // prove nothing.
  ASSERT_TRUE(std::filesystem::exists(part));

  // The request outlasts this temporary sender. It goes to the fixture's receiver, so the stalled
  // run, which has its own, carries on.
  services::update::CancelSender(cancel).cancel();
  EXPECT_EQ(final_text(run(release)), "cancelled");
  EXPECT_TRUE(std::filesystem::exists(part));
  stop_newer.cancel();
  ASSERT_EQ(newer.done.wait_for(10s), std::future_status::ready);
}

TEST(PipelinePlan, ChecksTheManifestBeforeAnyDownload) {
  auto policy = *services::update::UrlPolicy::for_manifest("https://dl.example.com/l");
  install::InstallKind mac{install::MacApp{"/A/Tarvik.app"}};
  // The size is taken as JSON so that a case can pass 12.5 as well as whole numbers. The text goes
  // through parse_manifest, so the parser's rules apply before plan sees it.
  auto manifest = [](const std::string& version, const std::string& name, nlohmann::json size,
                     bool sig = true) {
    nlohmann::json m = {
        {"version", version},
        {"sha256sums", "https://dl.example.com/SHA256SUMS"},
        {"files",
         {{"macos-zip",
           {{"url", "https://dl.example.com/d/" + name}, {"name", name}, {"size", size}}}}}};
    // Any text will do, because plan only asks whether a signature is present and does not verify
    // it.
    if (sig) m["sha256sums_minisig"] = "sig";
    return *services::update::parse_manifest(m.dump());
  };
  auto outcome = [&](const services::update::Manifest& m,
                     const install::InstallKind& k) -> std::string {
    auto p = pipeline::plan(m, "2.1.0", k, policy);
    if (p) return "plan " + p->name + " " + std::to_string(p->size);
    return (p.error().kind == pipeline::Stop::Kind::Manual ? "manual: " : "refused: ") +
           p.error().text;
  };
  const std::string zip = "Tarvik-2.3.0-macos-universal.zip";
  // 209715200 bytes, or 200 MiB, is the largest size accepted; one byte more is refused, and so is
  // zero.
  EXPECT_EQ(outcome(manifest("2.3.0", zip, 209715200), mac), "plan " + zip + " 209715200");
  EXPECT_EQ(outcome(manifest("2.3.0", zip, 209715201), mac),
            "refused: the package size (209715201 bytes) is not plausible");
  EXPECT_EQ(outcome(manifest("2.3.0", zip, 0), mac),
            "refused: the package size (0 bytes) is not plausible");
  // The parser leaves a fractional size unset, so plan reports it as missing and not as
  // implausible.
  EXPECT_EQ(outcome(manifest("2.3.0", zip, 12.5), mac),
            "refused: the release does not say how large the package is");
  EXPECT_EQ(outcome(manifest("2.3.0", "x.zip", 5), mac), "refused: unexpected file name x.zip");
  // The file name still says 2.3.0, so this answer also shows that the version is checked before
  // the name.
  EXPECT_EQ(outcome(manifest("2.2.0-beta+1", zip, 5), mac),
            "refused: the release has an unusual version number");
  // Six characters and 27 more make a version of 33.
  EXPECT_EQ(outcome(manifest("3.0.0-" + std::string(27, 'a'), zip, 5), mac),
            "refused: the release has an unusual version number");
  EXPECT_EQ(outcome(manifest("2.3.0", zip, 5, false), mac),
            "manual: This release is not signed for in-app updates.");
  EXPECT_EQ(outcome(manifest("2.3.0", zip, 5), install::InstallKind{install::ManualOnly{"why"}}),
            "manual: why");
  auto other = manifest("2.3.0", zip, 5);
  // The name field is still right, but the last part of the address has to agree with it.
  other.files["macos-zip"].url = "https://dl.example.com/d/other.zip";
  EXPECT_EQ(outcome(other, mac), "refused: unexpected file name " + zip);
  other = manifest("2.3.0", zip, 5);
  other.files["macos-zip"].url = "https://elsewhere.example.com/d/" + zip;
  EXPECT_EQ(outcome(other, mac), "refused: the package is not on the download server");
  other = manifest("2.3.0", zip, 5);
  other.sha256sums = "https://elsewhere.example.com/SHA256SUMS";
  EXPECT_EQ(outcome(other, mac), "refused: the checksum file is not on the download server");
  other.sha256sums.reset();
  EXPECT_EQ(outcome(other, mac), "refused: the release has no checksum file");
  // The checksum address is still unset from the step above, so this answer shows that the package
  // is looked up before the checksum file.
  other.files.clear();
  EXPECT_EQ(outcome(other, mac),
            "manual: This release has no package this copy can update itself with.");
}

}  // namespace
