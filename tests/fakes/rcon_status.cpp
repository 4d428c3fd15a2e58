/*
 * Builds a whole status reply as one string: a fixed header with the host name, map and player
 * count, then a table whose columns, quoting and closing line depend on the requested form. It
 * keeps no state, so the same rows give the same text.
 */
#include "fakes/rcon_status.h"

#include <fmt/format.h>

namespace fakes {

std::string status_reply(StatusForm form, const std::vector<StatusRow>& rows,
                         const std::string& hostname, const std::string& map) {
  std::string out = fmt::format("hostname: {}\nversion : 1.0.0/13 1 secure\n", hostname);
  out += fmt::format("map     : {} at: 0 x, 0 y, 0 z\n", map);
  out += fmt::format("players : {} humans, 0 bots (32 max)\n\n", rows.size());
  // Numbers the rows from 1 in the GoldSrc and Source tables; the name-last table has no such
  // column.
  int slot = 1;
  switch (form) {
    case StatusForm::GoldSrc:
      out += "#      name userid uniqueid frag time ping loss adr\n";
      for (const auto& r : rows) {
        // A bot has no address, and the space before it goes too, so the line ends right after the
        // loss value.
        const bool bot = r.unique_id == "BOT";
        out +=
            fmt::format("#{:2} \"{}\" {} {} {} {} {} {}{}\n", slot++, r.name, r.user_id,
                        r.unique_id, r.frags, r.time, r.ping, r.loss, bot ? "" : " " + r.address);
      }
      out += fmt::format("{} users\n", rows.size());
      break;
    case StatusForm::Source:
      out += "# userid name                uniqueid            connected ping loss state  adr\n";
      for (const auto& r : rows) {
        // A bot line leaves out the slot, but the counter still advances: a player listed after
        // one bot gets slot 2.
        if (r.unique_id == "BOT") {
          out += fmt::format("#{:7} \"{}\" BOT active\n", r.user_id, r.name);
        } else {
          out += fmt::format("#{:7} {} \"{}\" {} {} {} {} active {}\n", r.user_id, slot, r.name,
                             r.unique_id, r.time, r.ping, r.loss, r.address);
        }
        ++slot;
      }
      out += "#end\n";
      break;
    case StatusForm::NameLast:
      out += "---------players--------\n  id     time ping loss      state   rate adr name\n";
      for (const auto& r : rows) {
        if (r.unique_id == "BOT") {
          out += fmt::format("{:4}      BOT {:4} {:4}     active      0 '{}'\n", r.user_id, r.ping,
                             r.loss, r.name);
        } else {
          out += fmt::format("{:4} {:8} {:4} {:4}     active 786432 {} '{}'\n", r.user_id, r.time,
                             r.ping, r.loss, r.address, r.name);
        }
      }
      // This closing row is not taken from rows and is not in the header's player count, so a
      // parser has to tell it from a real player.
      out += "65535 [NoChan]    0    0 challenging      0unknown ''\n#end\n";
      break;
  }
  return out;
}

}  // namespace fakes
