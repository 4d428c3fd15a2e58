#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A servers.json (version 2) holding servers at these addresses with these engines
// ("source", "goldsrc").
inline std::string servers_json_engines(
    const std::vector<std::pair<std::string, std::string>>& servers) {
  std::string text = "{\n  \"version\": 2,\n  \"servers\": [";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    text += (i ? ",\n" : "\n") + std::string("    {\"address\": \"") + servers[i].first +
            "\", \"engine\": \"" + servers[i].second + "\"}";
  }
  text += "\n  ]\n}\n";
  return text;
}

// Source servers at these addresses.
inline std::string servers_json(const std::vector<std::string>& addresses) {
  std::vector<std::pair<std::string, std::string>> servers;
  for (const auto& a : addresses) servers.emplace_back(a, "source");
  return servers_json_engines(servers);
}

}  // namespace test_support
