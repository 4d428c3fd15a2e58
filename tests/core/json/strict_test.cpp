/*
 * Checks the strict JSON parser's everyday behaviour: members keep their written order, errors
 * carry a description and a position, and repeated keys are refused unless the options allow them.
 */
#include <gtest/gtest.h>

#include "core/json/strict.h"

namespace {

using qlm_core::json::parse;

TEST(StrictJson, ReadsAndKeepsMemberOrderOfValues) {
  auto r = parse(R"({"b": [1, 2.5, "x", null, true], "a": {"c": -3}})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)["b"][1].get<double>(), 2.5);
  EXPECT_EQ((*r)["a"]["c"].get<int>(), -3);
  EXPECT_EQ(r->begin().key(), "b");
  EXPECT_EQ(r->dump(), R"({"b":[1,2.5,"x",null,true],"a":{"c":-3}})");
}

TEST(StrictJson, ErrorsCarryDescriptionAndPosition) {
  struct Case {
    const char* text;
    const char* starts;
    std::size_t line;
  };
  for (const Case& c : {Case{"{\"top\": 1,\n \"top\": 2}", "duplicate field `top`", 2},
                        Case{"[1, 2,]", "syntax error", 1}, Case{"{\n\n", "syntax error", 3},
                        Case{"\"\xff\"", "syntax error", 1}, Case{"", "syntax error", 1}}) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // Finding the text at position 0 means that the description starts with it; what follows may
    // vary.
    EXPECT_EQ(r.error().description.rfind(c.starts, 0), 0u) << r.error().text();
    EXPECT_EQ(r.error().line, c.line) << r.error().text();
    EXPECT_NE(r.error().text().find(" at line "), std::string::npos);
  }
}

TEST(StrictJson, DuplicatesAllowedWhenAsked) {
  auto r = parse(R"({"a": 1, "b": 3, "a": 2})", {.reject_duplicates = false});
  ASSERT_TRUE(r.ok());
  // The later value, in the place of the first.
  EXPECT_EQ(r->dump(), R"({"a":2,"b":3})");
}

TEST(StrictJson, FloatsInShortestFormWithPointZero) {
  // A whole number keeps ".0", so it still reads as a float.
  EXPECT_EQ(qlm_core::json::format_float(240), "240.0");
  EXPECT_EQ(qlm_core::json::format_float(0.1), "0.1");
  EXPECT_EQ(qlm_core::json::format_float(0.35), "0.35");
}

}  // namespace
