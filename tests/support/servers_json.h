#pragma once

#include <string>
#include <vector>

namespace test_support {

// A servers.json (version 2) holding Source servers at these addresses.
inline std::string servers_json(const std::vector<std::string>& addresses) {
  std::string text = "{\n  \"version\": 2,\n  \"servers\": [";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    text += (i ? ",\n" : "\n") + std::string("    {\"address\": \"") + addresses[i] +
            "\", \"engine\": \"source\"}";
  }
  text += "\n  ]\n}\n";
  return text;
}

}  // namespace test_support
