#include <gtest/gtest.h>

#include "services/query/targets.h"

namespace {

using qlm_core::a2s::Engine;
using services::query::Target;
using services::query::Targets;

TEST(Targets, KeepEveryTargetAsGiven) {
  // Row ids that end in their address and ones that do not (a ping round names rows by
  // address alone), side by side.
  const std::vector<Target> given = {
      {"goldsrc:192.0.2.1:27015", "192.0.2.1:27015", Engine::GoldSrc},
      {"198.51.100.7:27016", "198.51.100.7:27016", Engine::Source},
      {"source:a:1", "other:2", Engine::Source},
      {"", "", Engine::GoldSrc},
      {"x", "longer than x", Engine::Source},
  };
  Targets packed(given);
  ASSERT_EQ(packed.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    EXPECT_EQ(packed.row_id(i), given[i].row_id) << i;
    EXPECT_EQ(packed.address(i), given[i].address) << i;
    EXPECT_EQ(packed.engine(i), given[i].engine) << i;
    const Target one = packed.at(i);
    EXPECT_EQ(one.row_id, given[i].row_id) << i;
    EXPECT_EQ(one.address, given[i].address) << i;
    EXPECT_EQ(one.engine, given[i].engine) << i;
  }
  EXPECT_TRUE(Targets().empty());
}

}  // namespace
