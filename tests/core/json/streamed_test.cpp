/*
 * Checks parsing with one top-level array streamed: its elements go to a callback one by one and
 * the returned document keeps an empty array in their place. The helper gathers both sides as
 * compact text, so a test can compare them directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/strict.h"

namespace {

using qlm_core::json::Options;
using qlm_core::json::parse;
using qlm_core::json::Streamed;
using qlm_core::json::Value;

// Reads `text` with its "list" member streamed; gives the document (or the error text) and
// the elements handed out, each as compact text.
struct Read {
  std::string doc;
  std::vector<std::string> elements;
};
Read read(const std::string& text, Options options = {}) {
  Read out;
  Streamed streamed{.member = "list",
                    .element = [&](Value&& v) { out.elements.push_back(v.dump()); }};
  auto r = parse(text, streamed, options);
  out.doc = r.ok() ? r->dump() : "error: " + r.error().text();
  return out;
}

// A member of that name deeper down, one that isn't an array, or one inside a top-level array
// stays in the document as usual.
TEST(StrictJsonStreamed, HandsOutTheNamedTopLevelArrayOnly) {
  struct Case {
    const char* text;
    const char* doc;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {R"({"v": 2, "list": [{"b": 1, "a": [2]}, 3, "x"], "z": {"list": [4]}})",
       R"({"v":2,"list":[],"z":{"list":[4]}})",
       {R"({"b":1,"a":[2]})", "3", R"("x")"}},
      {R"({"list": []})", R"({"list":[]})", {}},
      {R"({"list": {"a": [1]}})", R"({"list":{"a":[1]}})", {}},
      {R"([{"list": [1]}])", R"([{"list":[1]}])", {}},
      {R"({"other": [[1], [2]]})", R"({"other":[[1],[2]]})", {}},
  };
  for (const auto& c : cases) {
    const Read r = read(c.text);
    EXPECT_EQ(r.doc, c.doc) << c.text;
    EXPECT_EQ(r.elements, c.elements) << c.text;
  }
}

// Streaming must not change the verdict: a trailing comma, a repeated key inside an element or at
// the top, and bytes that are not UTF-8 give the same text and position as a plain read.
TEST(StrictJsonStreamed, ErrorsAndDuplicatesAreThoseOfTheWholeRead) {
  for (const char* text : {"{\"list\": [1,\n 2,]}", "{\"list\": [{\"a\": 1, \"a\": 2}]}",
                           "{\"list\": [1],\n \"list\": [2]}", "{\"list\": [\"\xff\"]}"}) {
    auto whole = parse(text);
    ASSERT_FALSE(whole.ok()) << text;
    EXPECT_EQ(read(text).doc, "error: " + whole.error().text());
  }
  std::vector<std::string> seen;
  const Read r = read(R"({"list": [{"x": 1}, {"y": 1, "y": 2}], "k": 1, "k": 2})",
                      {.reject_duplicates = false, .duplicates = &seen});
  EXPECT_EQ(r.doc, R"({"list":[],"k":2})");
  EXPECT_EQ(r.elements, (std::vector<std::string>{R"({"x":1})", R"({"y":2})"}));
  // Handed-out elements still count towards the index in the path.
  EXPECT_EQ(seen, (std::vector<std::string>{"/list/1", ""}));
}

}  // namespace
