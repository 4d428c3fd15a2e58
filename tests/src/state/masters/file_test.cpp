/*
 * Checks how master addresses are parsed and how the list of custom and enabled masters is edited,
 * read, written and kept on disk. `parse_master` turns user text into a `Master`, whose key
 * decides whether two entries are the same. `MastersFile` holds such entries under fixed limits
 * and converts to and from JSON, skipping bad entries but refusing bad syntax. The disk tests put
 * `load_file` and `save_file` on top of that in a temporary folder, and separate a missing file
 * from a damaged one.
 */
#include <gtest/gtest.h>

#include "core/text/clean.h"
#include "core/text/utf8.h"

#include "fakes/temp_folder.h"
#include "persist/masters/masters_file.h"

namespace {

using persist::masters::Master;
using persist::masters::MasterKind;
using persist::masters::MastersFile;
using persist::masters::parse_master;

TEST(ParseMaster, AddressesAndUrls) {
  struct Case {
    std::string label, input;
    MasterKind kind;
    std::string endpoint, out_label;
  };
  const Case ok[] = {
      {"", "  MasterHost  ", MasterKind::Udp, "masterhost:27010", "masterhost:27010"},
      {"  Mine ", "Host.Example:0270", MasterKind::Udp, "host.example:270", "Mine"},
      {"", "HTTPS://MasterHost:8080/v1/servers", MasterKind::Http,
       "HTTPS://MasterHost:8080/v1/servers", "MasterHost:8080"},
      {"   ", "http://h?x", MasterKind::Http, "http://h?x", "h"},
      {"", "999.1.1.1:65535", MasterKind::Udp, "999.1.1.1:65535", "999.1.1.1:65535"},
  };
  for (const auto& c : ok) {
    auto m = parse_master(c.label, c.input);
    ASSERT_TRUE(m) << c.input << ": " << m.error();
    EXPECT_EQ(m->kind, c.kind) << c.input;
    EXPECT_EQ(m->endpoint, c.endpoint);
    EXPECT_EQ(m->label, c.out_label);
  }
  EXPECT_EQ(parse_master("", "MasterHost")->key(), "udp:masterhost:27010");
  EXPECT_EQ(parse_master("", "https://A.test/x")->key(), "url:https://A.test/x");

  const std::string use = "Use host:port, ip:port or an http(s):// URL";
  // The message depends on how far parsing gets: a port of six digits gives the general usage
  // text, while five digits out of range, such as 99999, give the port text. For the long URL, 8
  // characters of scheme plus 2041 make 2049, one over the limit.
  const std::pair<std::string, std::string> bad[] = {
      {"  ", "Enter a master address or URL"},
      {"https://", "URL has no host"},
      {"http:///path", "URL has no host"},
      {"https://" + std::string(2041, 'a'), "URL is too long"},
      {"host:", use},
      {"host:123456", use},
      {"host:0", "Port must be 1-65535"},
      {"host:99999", "Port must be 1-65535"},
      {".host:1", "Invalid host"},
      {"-host", "Invalid host"},
      {"host.:1", "Invalid host"},
      {"my_host:1", use},
      {"[::1]:27010", use},
      {"a b:1", "Address must not contain spaces"},
      {"a\tb", "Address must not contain spaces"},
  };
  for (const auto& [input, text] : bad) {
    auto m = parse_master("", input);
    ASSERT_FALSE(m) << input;
    EXPECT_EQ(m.error(), text) << input;
  }
  // 8 + 2040 = 2048 characters is the longest URL accepted. A label that is too long is cut to 64
  // characters instead of being refused.
  EXPECT_TRUE(parse_master("", "https://" + std::string(2040, 'a')));
  EXPECT_EQ(parse_master(std::string(70, 'x'), "h")->label, std::string(64, 'x'));
}

TEST(MastersFileEdits, LimitsAndRelabel) {
  MastersFile file;
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(file.add_custom(*parse_master("", "h" + std::to_string(i))));
  }
  const auto before = file;
  // A refused add must leave the file untouched, hence the comparison with the copy.
  EXPECT_FALSE(file.add_custom(*parse_master("", "h64")));
  EXPECT_EQ(file, before);
  // The same key relabels and turns on, keeping the other endpoints.
  file.custom[0].enabled = false;
  file.custom[0].http.push_back("https://x.test/");
  // This works although the list is full at 64, because `H0:27010` has the key of an existing
  // entry and adds none.
  EXPECT_EQ(file.add_custom(*parse_master("New", "H0:27010")), "custom:udp:h0:27010");
  EXPECT_EQ(file.custom[0].master.label, "New");
  EXPECT_TRUE(file.custom[0].enabled);
  EXPECT_EQ(file.custom[0].http.size(), 1u);

  for (int i = 0; i < 512; ++i) ASSERT_TRUE(file.set_enabled("d" + std::to_string(i), true));
  // `set_enabled` returns true only when something changes. Here `d512` would be the 513th id,
  // `d0` is already on, `nope` is already off, and the custom id belongs to no entry.
  EXPECT_FALSE(file.set_enabled("d512", true));
  EXPECT_FALSE(file.set_enabled("d0", true));
  EXPECT_FALSE(file.set_enabled("nope", false));
  EXPECT_FALSE(file.set_enabled("custom:udp:unknown:1", true));
  EXPECT_EQ(file.enabled_masters.size(), 512u);
  EXPECT_TRUE(file.remove_custom("custom:udp:h1:27010"));
  EXPECT_FALSE(file.remove_custom("custom:udp:h1:27010"));
  EXPECT_EQ(file.custom.size(), 63u);
  // Removal keeps the order of the others, so `h2` moves up to index 1.
  EXPECT_EQ(file.custom[1].id(), "custom:udp:h2:27010");
}

TEST(MastersFileText, ReadsLeniently) {
  // Only two of the five entries survive. The number is no object, `Dup` has the key of `Mixed`,
  // and `bad host` contains a space, so `Nothing` is left without an address.
  const auto file = MastersFile::parse(R"({
    "version": 7,
    "first": {"a": 1},
    "masters": [
      3,
      {"label": "Mixed", "url": "mixed.host", "address": ["https://m.test/list", "MIXED.host"],
       "zeta": 1, "alpha": [2]},
      {"label": "Dup", "url": "https://m.test/list", "enabled": true},
      {"label": "Many", "address": ["a1","a2","a3","a4","a5","a6","a7","a8","a9","a10"],
       "enabled": "yes"},
      {"label": "Nothing", "address": "bad host"}
    ],
    "enabledMasters": [" x ", "", 4, "x", "custom:udp:zz:1", "%s"],
    "last": null
  })");
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->custom.size(), 2u);
  const auto& mixed = file->custom[0];
  // The HTTP address becomes the main one even though a UDP host was named first. `MIXED.host`
  // equals `mixed.host` once lower-cased, so one UDP endpoint remains.
  EXPECT_EQ(mixed.master.endpoint, "https://m.test/list");
  EXPECT_EQ(mixed.udp, std::vector<std::string>{"mixed.host:27010"});
  EXPECT_FALSE(mixed.enabled);
  ASSERT_EQ(mixed.extra.size(), 2u);
  EXPECT_EQ(mixed.extra[0].first, "zeta");
  // Ten addresses are cut to eight, and `"yes"` is not a boolean, so the entry stays off.
  EXPECT_EQ(file->custom[1].udp.size(), 8u);
  EXPECT_FALSE(file->custom[1].enabled);
  // `" x "` and `"x"` end up as one id, while the empty string and the number are dropped. A
  // custom id without a matching entry is kept.
  EXPECT_EQ(file->enabled_masters, (std::set<std::string>{"%s", "custom:udp:zz:1", "x"}));

  // Unknown keys survive in their order; version 1 is written.
  const auto text = file->serialize();
  EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
  EXPECT_LT(text.find("\"zeta\""), text.find("\"alpha\""));
  EXPECT_LT(text.find("\"first\""), text.find("\"last\""));
  EXPECT_LT(text.find("\"enabledMasters\""), text.find("\"first\""));
  EXPECT_EQ(text.back(), '\n');
  auto again = MastersFile::parse(text);
  ASSERT_TRUE(again);
  // Reading back what was written must give an equal file and the same text, so repeated saves
  // change nothing.
  EXPECT_EQ(*again, *file);
  EXPECT_EQ(again->serialize(), text);

  EXPECT_EQ(MastersFile::parse("[]").error(), "not a JSON object");
  EXPECT_EQ(MastersFile::parse("null").error(), "not a JSON object");
  const std::pair<std::string, std::string> bad[] = {
      {"{\"a\": 1, \"a\": 2}", "duplicate field `a`"},
      {"{} x", "syntax error"},
  };
  for (const auto& [text, starts] : bad) {
    auto r = MastersFile::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with(starts)) << r.error();
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  }
}

TEST(MastersFileDisk, LoadAndSave) {
  fakes::TempFolder dir;
  auto missing = persist::masters::load_file(dir.path());
  // A missing file is a normal start, with no error; the empty file below counts as damaged.
  EXPECT_FALSE(missing.error);
  EXPECT_FALSE(missing.damaged);

  dir.write("masters.json", "");
  auto empty = persist::masters::load_file(dir.path());
  ASSERT_TRUE(empty.error);
  EXPECT_TRUE(empty.error->starts_with("Could not read " + (dir / "masters.json").string() + ": "));
  EXPECT_TRUE(empty.damaged);
  dir.write("masters.json", "[]");
  EXPECT_EQ(*persist::masters::load_file(dir.path()).error,
            "Could not read " + (dir / "masters.json").string() + ": not a JSON object");

  MastersFile file;
  file.add_custom(*parse_master("Mine", "mine.host"));
  file.enabled_masters.insert("dir");
  ASSERT_TRUE(persist::masters::save_file(dir.path(), file));
  EXPECT_EQ(dir.read("masters.json"), file.serialize());
  auto loaded = persist::masters::load_file(dir.path());
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.file, file);
}

// What the file holds never reaches a message as raw bytes, and a file past the cap is
// refused unread; either way the file stays as it is.
TEST(MastersFileDisk, MessagesQuoteNoRawBytesAndAFileOverTheCapIsRefused) {
  fakes::TempFolder dir;
  const std::string prefix = "Could not read " + (dir / "masters.json").string() + ": ";
  std::string big = R"({"masters": []})";
  // Padding with spaces keeps the JSON valid, so size is the only ground for refusing it.
  big.resize(persist::masters::kMaxFileBytes + 1, ' ');
  struct Case {
    std::string bytes;
    std::string error;  // how the message begins
  } cases[] = {
      {"{\"masters\": \xa5}", prefix + "the file is not valid UTF-8"},
      {"{\"a\": 1, \"\\u001b[31m\\u202e\": 2, \"\\u001b[31m\\u202e\": 3}",
       prefix + "duplicate field `[31m` at line 1 column "},
      {"{\"masters\": \u202e\x01}", ""},
      {big, prefix + "the file is larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    dir.write("masters.json", c.bytes);
    const auto loaded = persist::masters::load_file(dir.path());
    ASSERT_TRUE(loaded.error);
    EXPECT_TRUE(loaded.damaged);
    // The third case has an empty prefix, so its wording is left open and only the checks on clean
    // text apply to it.
    EXPECT_TRUE(loaded.error->starts_with(c.error)) << *loaded.error;
    EXPECT_TRUE(qlm_core::text::valid_utf8(*loaded.error)) << *loaded.error;
    EXPECT_EQ(qlm_core::text::strip_unsafe(*loaded.error), *loaded.error) << *loaded.error;
    EXPECT_EQ(dir.read("masters.json"), c.bytes);
  }
}

}  // namespace
