#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Offsets into UTF-8 text: grapheme cluster steps and the UTF-16 counting of the platform's
// text input. Every function returns offsets on character boundaries and clamps to the text.
namespace kit::text_input {

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  bool operator==(const ByteRange&) const = default;
};

struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Utf16Range&) const = default;
};

std::string to_utf8(const QString& text);

// Start of the last grapheme cluster starting before `offset`, or 0.
std::size_t previous_boundary(std::string_view text, std::size_t offset);
// End of the first grapheme cluster ending after `offset`, or the text's length.
std::size_t next_boundary(std::string_view text, std::size_t offset);
// The smallest cluster boundary at or after `offset`.
std::size_t boundary_at_or_after(std::string_view text, std::size_t offset);
// Number of grapheme clusters starting before `offset`.
std::size_t clusters_before(std::string_view text, std::size_t offset);
// Byte offset where cluster number `index` begins, or the length when there are fewer.
std::size_t cluster_start(std::string_view text, std::size_t index);

// UTF-16 units of the characters starting before `offset`.
std::size_t to_utf16(std::string_view text, std::size_t offset);
// The byte offset after the first characters holding at least `units` UTF-16 units; a count
// inside a surrogate pair ends after that character, one past the end gives the length.
std::size_t from_utf16(std::string_view text, std::size_t units);
Utf16Range to_utf16(std::string_view text, ByteRange range);
ByteRange from_utf16(std::string_view text, Utf16Range range);
std::size_t utf16_length(std::string_view text);

// Masked display: one U+2022 (three bytes) per cluster.
std::string mask(std::string_view text);
std::size_t to_display(std::string_view text, std::size_t offset, bool masked);
std::size_t from_display(std::string_view text, std::size_t display, bool masked);

// The text with every CR LF pair and every lone CR made one LF.
std::string normalize_line_ends(std::string_view text);

}  // namespace kit::text_input
