#pragma once

#include <string>
#include <vector>

namespace fakes {

// The "status" replies of the fake RCON servers, in the three table forms real servers
// print: GoldSrc ("#", "name", "userid", ...), Source ("#", "userid", "name", ...) and
// name-last ("id", "time", ... "name").
enum class StatusForm { GoldSrc, Source, NameLast };

struct StatusRow {
  int user_id = 0;
  std::string name;
  std::string unique_id;  // a Steam ID, or "BOT" for a bot
  int frags = 0;
  std::string time = "05:23";
  int ping = 40;
  int loss = 0;
  std::string address = "198.51.100.20:27005";
};

// The whole reply, with host name, map and player count lines before the table.
std::string status_reply(StatusForm form, const std::vector<StatusRow>& rows,
                         const std::string& hostname = "Fake Server",
                         const std::string& map = "de_dust2");

}  // namespace fakes
