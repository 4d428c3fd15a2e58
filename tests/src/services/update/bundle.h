#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "fakes/temp_folder.h"
#include "services/update/install.h"

namespace update_test {

inline std::string info_plist(const std::string& id, const std::string& version) {
  return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n"
         "  <key>CFBundleIdentifier</key>\n  <string>" +
         id +
         "</string>\n"
         "  <key>CFBundleShortVersionString</key> <string> " +
         version +
         " </string>\n"
         "</dict></plist>\n";
}

// Writes an app bundle below the folder: Info.plist and its program.
inline void write_bundle(const fakes::TempFolder& dir, const std::string& app,
                         const std::string& version, const std::string& id = "com.vantro.tarvik") {
  dir.write(app + "/Contents/Info.plist", info_plist(id, version));
  dir.write(app + "/Contents/MacOS/tarvik", "#!/bin/sh\n");
}

// Stand-ins for the platform tools, as small scripts in a folder of their own: ditto and tar
// unpack a tar file, PlistBuddy reads a text Info.plist, open and codesign record their
// arguments, PowerShell answers a version query with the file's content.
class ToolShims {
 public:
  ToolShims() {
    script("xattr", "exit 1\n");
    script("ditto", "[ \"$1\" = -x ] && [ \"$2\" = -k ] && tar -xf \"$3\" -C \"$4\"\n");
    script("PlistBuddy",
           "export LC_ALL=C\nkey=\"${2#Print :}\"\n"
           "v=$(tr -d '\\n' < \"$3\" | sed -n \"s|.*<key>$key</key>[[:space:]]*<string>\\([^<]*\\)"
           "</string>.*|\\1|p\" | sed 's/^ *//; s/ *$//')\n"
           "[ -n \"$v\" ] || exit 1\necho \"$v\"\n");
    script("open", "echo \"$@\" >> " + (dir_ / "open.calls").string() + "\n");
    script("codesign", "echo \"$@\" >> " + (dir_ / "codesign.calls").string() + "\n");
    // tar.exe reads a tar file; PowerShell's version query answers with the file's content,
    // and records the command it was given.
    script("tar", "[ \"$1\" = -xf ] && [ \"$3\" = -C ] && tar -xf \"$2\" -C \"$4\"\n");
    script("powershell",
           "[ \"$1 $2 $3\" = '-NoProfile -NonInteractive -Command' ] || exit 9\n"
           "printf '%s\\n' \"$4\" >> " +
               (dir_ / "powershell.calls").string() + "\ncat \"$TV_FILE\"\n");
    services::update::install::Tools t;
    t.xattr = (dir_ / "xattr").string();
    t.ditto = (dir_ / "ditto").string();
    t.codesign = (dir_ / "codesign").string();
    t.plist_buddy = (dir_ / "PlistBuddy").string();
    t.open = (dir_ / "open").string();
    t.tar = (dir_ / "tar").string();
    t.powershell = (dir_ / "powershell").string();
    services::update::install::set_tools(t);
  }
  ~ToolShims() { services::update::install::set_tools({}); }
  std::string calls(const std::string& tool) const { return dir_.read(tool + ".calls"); }
  void script(const std::string& name, const std::string& body) {
    dir_.write(name, "#!/bin/sh\n" + body);
    ::chmod((dir_ / name).c_str(), 0755);
  }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

 private:
  fakes::TempFolder dir_;
};

// A release archive as the ditto stand-in reads it: the entries below `root`, tarred.
inline bool pack(const std::filesystem::path& root, const std::filesystem::path& archive) {
  const std::string cmd = "tar -cf '" + archive.string() + "' -C '" + root.string() + "' .";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace update_test
