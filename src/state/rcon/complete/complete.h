#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tab completion of the first word and Up/Down recall of earlier input, for the RCON command
// input and the chat input. Plain data, no I/O, UI thread only.
namespace state::rcon::complete {

// Server commands and variables offered for completion, in ASCII order.
extern const std::array<std::string_view, 98> kWords;

// Completion candidates for the input's first word: the built-in words that extend it, then
// first words of history entries (newest first) that extend it and are not listed yet.
// Empty once the input holds any white space after its first word.
std::vector<std::string> suggestions(std::string_view input,
                                     const std::vector<std::string>& entries);

// Repeated Tab presses: one candidate completes with a blank, several complete their common
// prefix, and when that adds nothing Tab steps through them.
struct Completer {
  struct Cycle {
    std::vector<std::string> candidates;
    std::size_t position = 0;
  };
  std::optional<Cycle> cycle;  // cleared by the owner on every edit and send

  // The new input text, or none to leave it unchanged.
  std::optional<std::string> complete(std::string_view input,
                                      const std::vector<std::string>& entries);
};

// The sent lines, oldest first, at most kMaxEntries, with a browsing position.
struct History {
  static constexpr std::size_t kMaxEntries = 200;

  std::optional<std::size_t> cursor;  // present while browsing
  std::vector<std::string> entries;
  std::string saved_input;  // the input when browsing began

  // Records a trimmed, non-empty line unless it repeats the newest; ends browsing.
  void push(std::string_view line);
  // The next older entry; the first step saves the current input.
  std::optional<std::string> older(std::string_view current);
  // The next newer entry; past the newest, the saved input (and browsing ends).
  std::optional<std::string> newer();
  // The owner's reaction to an edit of the input.
  void stop_browsing() {
    cursor.reset();
    saved_input.clear();
  }
};

}  // namespace state::rcon::complete
