/*
 * Covers servers.json from text to disk. parse() filters and migrates the text into a Loaded,
 * serialize() turns entries and flags back into the exact file text, and load() adds the handling
 * of missing and damaged files. The second half follows Writer, which is built from a Loaded and
 * must be opened before anything is saved. It skips unchanged content, and it copies an older,
 * newer or damaged file aside before replacing it. If that copy fails, the original stays
 * untouched and the next save tries again.
 */
#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "persist/json_text.h"
#include "persist/servers/servers.h"

namespace {

using namespace persist::servers;
using model::server::Entry;
using qlm_core::a2s::Engine;
namespace fs = std::filesystem;

// Records a failure but still returns an empty Loaded, so the caller's checks go on without
// reading a value that isn't there.
Loaded parsed(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : Loaded{};
}

// Written exactly as serialize() prints it: optional fields appear only when set, and the final
// newline counts. The save tests rely on this, because only a file with this very text can count
// as unchanged.
const char* kVersion2 = R"({
  "version": 2,
  "servers": [
    {
      "address": "192.0.2.1:27015",
      "engine": "source",
      "alias": "Home",
      "group": "EU",
      "notes": "line one\nline two"
    },
    {
      "address": "play.example.org:27016",
      "engine": "goldsrc"
    }
  ],
  "qtImportOffered": true,
  "hideOffline": true,
  "qtHistoryOffered": true,
  "sort": {
    "key": "ping",
    "dir": "asc"
  }
}
)";

TEST(ServersFile, Version2RoundTripsByteForByte) {
  Loaded l = parsed(kVersion2);
  EXPECT_FALSE(l.older);
  EXPECT_EQ(l.version, 2u);
  EXPECT_FALSE(l.message);
  ASSERT_EQ(l.entries.size(), 2u);
  // The id joins engine and address, so one address can be listed once for each engine.
  EXPECT_EQ(l.entries[0].id, "source:192.0.2.1:27015");
  EXPECT_EQ(l.entries[0].alias, "Home");
  EXPECT_EQ(l.entries[0].group, "EU");
  EXPECT_EQ(l.entries[0].notes, "line one\nline two");
  EXPECT_EQ(l.entries[1].id, "goldsrc:play.example.org:27016");
  EXPECT_EQ(l.entries[1].engine, Engine::GoldSrc);
  EXPECT_FALSE(l.entries[1].alias || l.entries[1].group || l.entries[1].notes);
  // The false in Sort stands for "asc".
  EXPECT_EQ(l.flags, (Flags{true, true, true, Sort{SortKey::Ping, false}}));
  EXPECT_EQ(serialize(l.entries, l.flags), kVersion2);
}

TEST(ServersFile, EmptyListAndDemoRows) {
  EXPECT_EQ(serialize({}, {}), "{\n  \"version\": 2,\n  \"servers\": []\n}\n");
  auto demo = Entry::make("127.0.0.1:27015", Engine::Source);
  // Demo rows live only in the list in memory; a list of nothing else writes the same text as an
  // empty one.
  demo.demo = true;
  EXPECT_EQ(serialize(std::vector<Entry>{demo}, {}), serialize({}, {}));
}

// The file's text of one list as the JSON printer makes it from a tree of the whole file.
std::string printed_as_tree(const std::vector<Entry>& entries) {
  // Keys must be added in the order serialize() writes them, since the printer keeps insertion
  // order. Flags have no place here, so callers compare only with serialize(entries, {}).
  qlm_core::json::Value servers = qlm_core::json::Value::array();
  for (const Entry& s : entries) {
    qlm_core::json::Value el = qlm_core::json::Value::object();
    el["address"] = s.address;
    el["engine"] = s.engine == Engine::Source ? "source" : "goldsrc";
    if (s.alias) el["alias"] = *s.alias;
    if (s.group) el["group"] = *s.group;
    if (s.notes) el["notes"] = *s.notes;
    servers.push_back(std::move(el));
  }
  qlm_core::json::Value file = qlm_core::json::Value::object();
  file["version"] = 2;
  file["servers"] = std::move(servers);
  return persist::pretty_json(file);
}

TEST(ServersFile, EveryTextIsWrittenAsTheJsonPrinterWritesIt) {
  // Besides characters that need escapes, the list has broken UTF-8: a sequence cut after \xc3, an
  // encoded surrogate and an overlong slash. The test doesn't say how these come out, only that
  // both writers agree.
  const char* texts[] = {
      "Home",      "with \"quotes\"",    "back\\slash",
      "tab\there", "line\nbreak",        "\x01\x1f",
      "del \x7f",  "caf\xc3\xa9",        "\xe2\x82\xac \xf0\x9f\x8e\xae",
      "bad \xc3",  "bad \xed\xa0\x80",   "over \xc0\xaf",
      "/slash/",   "{braces} [and] : ,",
  };
  for (const char* text : texts) {
    // The odd text goes through address, alias, group and notes, with a plain entry before it, so
    // a mistake at the border between two entries shows as well.
    std::vector<Entry> entries;
    entries.push_back(Entry::make("192.0.2.1:27015", Engine::Source));
    entries.push_back(Entry::make(std::string("odd ") + text, Engine::GoldSrc));
    entries[1].alias = text;
    entries[1].group = std::string("g ") + text;
    entries.push_back(Entry::make("192.0.2.2:27015", Engine::Source));
    entries[2].notes = text;
    EXPECT_EQ(serialize(entries, {}), printed_as_tree(entries)) << text;
  }
}

TEST(ServersFile, ElementsAreFilteredAndTrimmed) {
  // An entry needs a string address and the exact engine name "source" or "goldsrc"; otherwise it
  // is skipped without an error. An optional field of the wrong type, or one that is blank, costs
  // only that field.
  Loaded l = parsed(R"({"version": 2, "servers": [
    {"address": "a:1", "engine": "source", "alias": "   ", "group": "  G  ",
     "notes": "first\r\nsecond\rthird\n\n  "},
    {"address": "a:1", "engine": "source", "alias": "duplicate, dropped"},
    {"address": "a:1", "engine": "goldsrc", "alias": 5, "group": ""},
    {"address": "b:1", "engine": "Source"},
    {"address": "c:1", "engine": "quake"},
    {"address": "d:1"},
    {"engine": "source"},
    {"address": 7, "engine": "source"},
    "e:1",
    {"address": " f:1 ", "engine": "goldsrc", "notes": 3}
  ]})");
  // The first, third and last elements remain. The second repeats the first one's engine and
  // address, and the earlier one wins; the third differs by engine.
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[0].alias, std::nullopt);
  EXPECT_EQ(l.entries[0].group, "G");
  EXPECT_EQ(l.entries[0].notes, "first\nsecond\nthird");
  EXPECT_EQ(l.entries[1].id, "goldsrc:a:1");
  EXPECT_EQ(l.entries[1].alias, std::nullopt);
  EXPECT_EQ(l.entries[1].group, std::nullopt);
  EXPECT_EQ(l.entries[2].address, " f:1 ");  // taken unchanged
  EXPECT_EQ(l.entries[2].notes, std::nullopt);
  const std::string out = serialize(l.entries, l.flags);
  EXPECT_EQ(out.find("alias"), std::string::npos);
  // The searched text ends with a line break and no comma, so notes must also be the last key of
  // its entry.
  EXPECT_NE(out.find("\"notes\": \"first\\nsecond\\nthird\"\n"), std::string::npos);
}

TEST(ServersFile, Version1IsMigrated) {
  // Without a version the text counts as version 1, where the name is in label. Keys called alias
  // and notes are ignored there even when present.
  Loaded l = parsed(R"({"servers": [
    {"address": "a:1", "engine": "source", "label": "  Old name ", "alias": "ignored",
     "notes": "ignored", "group": "g"},
    {"address": "203.0.113.10:27015", "engine": "source", "label": "vantro test"},
    {"address": "203.0.113.11:27015", "engine": "source", "label": "vantro test"}
  ]})");
  EXPECT_TRUE(l.older);
  EXPECT_EQ(l.version, 1u);
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[0].alias, "Old name");
  EXPECT_EQ(l.entries[0].notes, std::nullopt);
  EXPECT_EQ(l.entries[1].alias, std::nullopt);  // the maker's test server
  // The same label at a different address is kept: it is dropped only together with that one
  // address.
  EXPECT_EQ(l.entries[2].alias, "vantro test");
  const std::string out = serialize(l.entries, l.flags);
  EXPECT_NE(out.find("\"alias\": \"Old name\""), std::string::npos);
  EXPECT_EQ(out.find("label"), std::string::npos);
}

TEST(ServersFile, VersionsFlagsAndSorts) {
  struct Case {
    const char* text;
    std::uint64_t version;
    bool older;
    bool message;
  };
  // In these rows a version that is missing, negative, fractional or a string counts as 1, and so
  // does a bare array. A higher number is kept and brings a message, but isn't marked older, so no
  // migration is due.
  const Case cases[] = {
      {"[]", 1, true, false},
      {"{}", 1, true, false},
      {R"({"version": 1})", 1, true, false},
      {R"({"version": 2})", 2, false, false},
      {R"({"version": 3})", 3, false, true},
      {R"({"version": -2})", 1, true, false},
      {R"({"version": 2.0})", 1, true, false},
      {R"({"version": "2"})", 1, true, false},
  };
  for (const Case& c : cases) {
    Loaded l = parsed(c.text);
    EXPECT_EQ(l.version, c.version) << c.text;
    EXPECT_EQ(l.older, c.older) << c.text;
    EXPECT_EQ(l.message.has_value(), c.message) << c.text;
  }
  EXPECT_EQ(parsed(R"({"version": 3})").message,
            "servers.json is from a newer version (v3); unknown fields are dropped on save");

  Loaded flags = parsed(R"({"version": 2, "hideOffline": "true", "qtImportOffered": 1,
                            "qtHistoryOffered": true})");
  // Only a JSON true switches a flag on; "true" and 1 read as false.
  EXPECT_EQ(flags.flags, (Flags{false, false, true, std::nullopt}));

  using qlm_core::json::Value;
  struct SortCase {
    const char* json;
    std::optional<Sort> sort;
  };
  // Both keys are required and compared exactly. A half-valid sort gives none at all instead of a
  // guessed direction.
  const SortCase sorts[] = {
      {R"({"key": "players", "dir": "desc"})", Sort{SortKey::Players, true}},
      {R"({"key": "master", "dir": "asc"})", Sort{SortKey::Master, false}},
      {R"({"key": "index", "dir": "desc"})", Sort{SortKey::Index, true}},
      {R"({"key": "ping"})", std::nullopt},
      {R"({"key": "Ping", "dir": "asc"})", std::nullopt},
      {R"({"key": "ping", "dir": "up"})", std::nullopt},
      {R"({"key": 4, "dir": "asc"})", std::nullopt},
      {R"("ping")", std::nullopt},
  };
  for (const SortCase& c : sorts) {
    Value v = Value::parse(c.json);
    EXPECT_EQ(parse_sort(&v), c.sort) << c.json;
  }
  // A null pointer stands for an absent key and is allowed.
  EXPECT_EQ(parse_sort(nullptr), std::nullopt);
  // The default sort (players, descending) is not written.
  EXPECT_EQ(serialize({}, Flags{false, false, false, Sort{SortKey::Players, true}}),
            serialize({}, {}));
}

TEST(ServersFile, JsonErrorsCarryTheirPosition) {
  auto r = parse("{\"version\": 2,\n \"servers\": [");
  ASSERT_FALSE(r.ok());
  // The text stops on its second line. The column is left open, so the test doesn't depend on how
  // the parser counts it.
  EXPECT_NE(r.error().find(" at line 2 column "), std::string::npos) << r.error();
}

TEST(ServersFile, LoadReportsUnreadableFiles) {
  fakes::TempFolder dir;
  Loaded missing = persist::servers::load(dir.path());
  // A missing file is a normal start: no message and nothing to copy aside.
  EXPECT_FALSE(missing.unreadable || missing.older || missing.message);
  EXPECT_TRUE(missing.entries.empty());

  const std::string path = (dir / "servers.json").string();
  // A cut file, invalid UTF-8 and an empty file all count as damaged. The empty one must not be
  // mistaken for a missing one.
  const std::pair<const char*, const char*> bad[] = {
      {"{\"version\": 2, \"servers\": [{\"address\": \"a:1\", \"engi", "at line 1 column"},
      {"{\"version\": 2, \"servers\": [{\"address\": \"\xff\"}]}", "not valid UTF-8"},
      {"", "at line 1 column"},
  };
  for (auto [text, error] : bad) {
    dir.write("servers.json", text);
    Loaded l = persist::servers::load(dir.path());
    EXPECT_TRUE(l.unreadable);
    // Damaged and older exclude each other here, and each leads to a different copy name later.
    EXPECT_FALSE(l.older);
    EXPECT_TRUE(l.entries.empty());
    ASSERT_TRUE(l.message);
    // rfind with position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(l.message->rfind("Could not read " + path + ": ", 0), 0u) << *l.message;
    EXPECT_NE(l.message->find(error), std::string::npos) << *l.message;
  }
}

// The favourites list's save sequence with its copies.
class ServersWriter : public testing::Test {
 protected:
  // A test has to put its files in place before this call, because Writer starts from what load()
  // found. loaded is kept as a member so that the test can hand the same content back to save().
  Writer open() {
    loaded = persist::servers::load(dir.path());
    return Writer(dir.path(), loaded);
  }
  // Works on a copy, so loaded stays the unchanged content and repeated calls give equal lists to
  // compare with.
  std::vector<Entry> entries_plus_one() {
    auto e = loaded.entries;
    e.push_back(Entry::make("new.example.org:27015", Engine::Source));
    return e;
  }

  // GoogleTest builds a new fixture object for each test, so neither the folder nor loaded carries
  // over.
  fakes::TempFolder dir;
  Loaded loaded;
};

TEST_F(ServersWriter, CleanFileUnchangedWritesNothing) {
  dir.write("servers.json", kVersion2);
  auto w = open();
  fs::remove(dir / "servers.json");  // any write would bring it back
  ASSERT_TRUE(w.save(loaded.entries, loaded.flags).ok());
  // save() succeeds without writing: unchanged is judged against the content seen at opening, not
  // against the disk.
  EXPECT_FALSE(dir.exists("servers.json"));
  ASSERT_TRUE(w.save(entries_plus_one(), loaded.flags).ok());
  EXPECT_TRUE(dir.exists("servers.json"));
  EXPECT_EQ(dir.read("servers.json"), serialize(entries_plus_one(), loaded.flags));
  // One directory entry means no temporary file stayed behind and a readable file of the current
  // version wasn't copied.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ServersWriter, OlderFileIsCopiedOnceBeforeTheFirstWrite) {
  const char* v1 = R"({"servers": [{"address": "a:1", "engine": "source", "label": "A"}]})";
  dir.write("servers.json", v1);
  auto w = open();
  EXPECT_TRUE(w.backup_pending());
  // Unchanged content still differs from the older file: the first save migrates it.
  ASSERT_TRUE(w.save(loaded.entries, loaded.flags).ok());
  EXPECT_EQ(dir.read("servers.v1.json"), v1);
  EXPECT_EQ(dir.read("servers.json"), serialize(loaded.entries, loaded.flags));
  // The copy is due once. Another one at the next save would put the migrated text over the
  // original.
  EXPECT_FALSE(w.backup_pending());
  ASSERT_TRUE(w.save(entries_plus_one(), loaded.flags).ok());
  EXPECT_EQ(dir.read("servers.v1.json"), v1);  // never replaced
}

TEST_F(ServersWriter, ExistingVersionCopyIsKept) {
  dir.write("servers.json", "[]");
  dir.write("servers.v1.json", "earlier copy");
  auto w = open();
  ASSERT_TRUE(w.save({}, {}).ok());
  // The first version copy is the one worth keeping, so an existing one is left alone and the save
  // still goes ahead.
  EXPECT_EQ(dir.read("servers.v1.json"), "earlier copy");
  EXPECT_EQ(dir.read("servers.json"), serialize({}, {}));
}

TEST_F(ServersWriter, NewerFileIsCopiedAsideBeforeItIsReplaced) {
  const char* v3 = R"({"version": 3, "servers": [{"address": "a:1", "engine": "source",
    "future": 1}], "futureFlag": true})";
  dir.write("servers.json", v3);
  auto w = open();
  // The content equals what was read, so nothing is written and the unknown fields survive. An
  // older file differs here: it is rewritten even when unchanged.
  ASSERT_TRUE(w.save(loaded.entries, loaded.flags).ok());
  EXPECT_FALSE(dir.exists("servers.v3.json"));  // nothing written yet
  ASSERT_TRUE(w.save(entries_plus_one(), loaded.flags).ok());
  // The first real write would drop "future" and "futureFlag", so the complete text is kept beside
  // it first.
  EXPECT_EQ(dir.read("servers.v3.json"), v3);
  EXPECT_EQ(dir.read("servers.json"), serialize(entries_plus_one(), loaded.flags));
}

TEST_F(ServersWriter, UnreadableFileIsCopiedToBad) {
  const char* cut = "{\"version\": 2, \"servers\": [";
  dir.write("servers.json", cut);
  dir.write("servers.json.bad", "older damage");
  auto w = open();
  ASSERT_TRUE(loaded.unreadable);
  ASSERT_TRUE(w.save({}, {}).ok());
  // Unlike a version copy, an earlier .bad file is replaced, so it holds the latest damaged text.
  EXPECT_EQ(dir.read("servers.json.bad"), cut);
  EXPECT_EQ(dir.read("servers.json"), serialize({}, {}));
}

TEST_F(ServersWriter, ARepeatedTopLevelKeyMakesTheFileDamaged) {
  const std::string twice =
      R"({"version": 2, "servers": [{"address": "192.0.2.1:27015", "engine": "source"}],)"
      R"( "servers": []})";
  dir.write("servers.json", twice);
  auto w = open();
  // Taking the last "servers" would load an empty list, and the next save would lose the entry in
  // the first. Treating the file as damaged keeps the whole text in the .bad copy.
  ASSERT_TRUE(loaded.unreadable);
  ASSERT_TRUE(w.save({}, {}).ok());
  EXPECT_EQ(dir.read("servers.json.bad"), twice);
  // A key repeated inside an entry is still read, the last one winning.
  EXPECT_TRUE(
      persist::servers::parse(R"({"version": 2, "servers": [{"address": "a:1", "address": "b:2",)"
                              R"( "engine": "source"}]})")
          .ok());
}

TEST_F(ServersWriter, FailedCopyBlocksTheWriteUntilItSucceeds) {
  const char* cut = "{\"servers\": [{\"address\": \"a:1\"";
  dir.write("servers.json", cut);
  auto w = open();
  // A folder in the copy's way makes the copy fail.
  dir.write("servers.json.bad/blocker", "");
  auto r = w.save(entries_plus_one(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(save_error_text(r.error()), "Could not save server list: " + r.error().text());
  // The damaged file is still the only record of its entries, so it must not be replaced before a
  // copy exists.
  EXPECT_EQ(dir.read("servers.json"), cut);
  // The copy stays due after the failure, so the same Writer makes it on the next save, before it
  // writes the new list.
  EXPECT_TRUE(w.backup_pending());

  fs::remove_all(dir / "servers.json.bad");
  ASSERT_TRUE(w.save(entries_plus_one(), {}).ok());
  EXPECT_EQ(dir.read("servers.json.bad"), cut);
  EXPECT_EQ(dir.read("servers.json"), serialize(entries_plus_one(), {}));
}

TEST_F(ServersWriter, FailedVersionCopyBlocksTheWrite) {
  dir.write("servers.json", "[]");
  auto w = open();
  // The version copy also goes through a temporary file; a folder with that name keeps it from
  // being opened, and the save stops before servers.json is touched.
  fs::create_directories(dir / "servers.v1.json.tmp");
  ASSERT_FALSE(w.save({}, {}).ok());
  EXPECT_EQ(dir.read("servers.json"), "[]");
  fs::remove(dir / "servers.v1.json.tmp");
  ASSERT_TRUE(w.save({}, {}).ok());
  EXPECT_EQ(dir.read("servers.v1.json"), "[]");
}

TEST_F(ServersWriter, FailedWriteIsRetried) {
  dir.write("servers.json", kVersion2);
  auto w = open();
  // Here the write itself is blocked, not a copy. The folder has something in it, so a plain
  // remove can't clear it away.
  fs::create_directories(dir / "servers.json.tmp/blocker");
  ASSERT_FALSE(w.save(entries_plus_one(), loaded.flags).ok());
  EXPECT_EQ(dir.read("servers.json"), kVersion2);
  fs::remove_all(dir / "servers.json.tmp");
  // A failed write must not be remembered as saved: the same content would then count as
  // unchanged, and this second call would succeed without writing anything.
  ASSERT_TRUE(w.save(entries_plus_one(), loaded.flags).ok());
  EXPECT_EQ(dir.read("servers.json"), serialize(entries_plus_one(), loaded.flags));
}

}  // namespace
