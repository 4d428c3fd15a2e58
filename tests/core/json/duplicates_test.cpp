/*
 * Checks that, when repeated keys are allowed, the parser lists the object that holds each repeat
 * as a JSON Pointer; a slash in a name becomes ~1 and a tilde ~0.
 */
#include <gtest/gtest.h>

#include "core/json/strict.h"

namespace {

TEST(StrictJsonDuplicates, ReportsWhereKeysCameTwice) {
  std::vector<std::string> seen;
  qlm_core::json::Options options;
  options.reject_duplicates = false;
  options.duplicates = &seen;
  auto doc = qlm_core::json::parse(
      R"({"a":1,"a":2,"list":[{"x":1},{"y":1,"y":2,"z":{"k":0,"k":1}}],"s/t~":{"q":1,"q":2}})",
      options);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_EQ((*doc)["a"], 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "/list/1", "/list/1/z", "/s~1t~0"}));
}

}  // namespace
