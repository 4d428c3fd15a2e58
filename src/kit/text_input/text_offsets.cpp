/*
 * Converts positions between UTF-8 bytes, UTF-16 units, grapheme clusters and the bullets of a
 * masked field. Clusters are found by Qt on a UTF-16 copy, and the results are mapped back by
 * walking the lead bytes of the UTF-8 text. Stepping to a neighbouring cluster copies only a
 * window around the offset, while counting clusters needs the whole text up from its start.
 * Offsets are expected on character boundaries; positions past the end give the end of the text.
 */
#include "kit/text_input/text_offsets.h"
#include "ui/qtext.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace kit::text_input {

namespace {

// The high bits of a lead byte give the length of its sequence: 0xC3 & 0xE0 is 0xC0, so two bytes;
// 0xE2 & 0xF0 is 0xE0, so three.
std::size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte counts alone; never produced from a QString
}

// A position between two ASCII characters is a cluster boundary, except inside CR LF.
bool ascii_break(std::string_view text, std::size_t i) {
  // Reads the bytes on both sides of i, so i must be at least 1 and below the text's size.
  const auto a = static_cast<unsigned char>(text[i - 1]);
  const auto b = static_cast<unsigned char>(text[i]);
  return a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n');
}

// Cluster rules look only at nearby text, so a long text is searched in a window around the
// offset that starts and ends on sure boundaries.
constexpr std::size_t kWindow = 256;

// Looks backwards from 256 bytes before the offset for a sure boundary, for up to 256 more. For
// offset 1000 it tries 744 down to 489; if none is found the window starts at 0, which is slower
// but still correct.
std::size_t window_start(std::string_view text, std::size_t offset) {
  if (offset <= kWindow) return 0;
  const std::size_t stop = offset > 2 * kWindow ? offset - 2 * kWindow : 0;
  for (std::size_t i = offset - kWindow; i > stop; --i) {
    if (ascii_break(text, i)) return i;
  }
  return 0;
}

std::size_t window_end(std::string_view text, std::size_t offset) {
  if (offset + kWindow >= text.size()) return text.size();
  const std::size_t stop = std::min(text.size() - 1, offset + 2 * kWindow);
  // The same search forwards: in a text of 2000 bytes, offset 1000 tries 1256 up to 1511 and
  // otherwise takes everything to the end.
  for (std::size_t i = offset + kWindow; i < stop; ++i) {
    if (ascii_break(text, i)) return i;
  }
  return text.size();
}

// Grapheme boundaries are found on the UTF-16 form of the window and mapped back.
class Clusters {
 public:
  explicit Clusters(std::string_view text) : Clusters(text, 0, text.size()) {}
  Clusters(std::string_view text, std::size_t from, std::size_t to)
      : base_(from),
        text_(text.substr(from, to - from)),
        q_(ui::qtext(text_)),
        finder_(QTextBoundaryFinder::Grapheme, q_) {}

  // Around `offset` of the whole text.
  static Clusters around(std::string_view text, std::size_t offset) {
    return Clusters(text, window_start(text, offset), window_end(text, offset));
  }

  // The finder works in UTF-16 units within the window, so base_ is taken off before the
  // conversion and added back after. In "a", a four-byte emoji, "b", byte 5 is unit 3; the
  // previous boundary is unit 1, which is byte 1. No earlier boundary gives the window's start.
  std::size_t previous(std::size_t offset) {
    finder_.setPosition(static_cast<qsizetype>(to_utf16(text_, offset - base_)));
    const qsizetype p = finder_.toPreviousBoundary();
    return base_ + (p <= 0 ? 0 : from_utf16(text_, static_cast<std::size_t>(p)));
  }
  std::size_t next(std::size_t offset) {
    finder_.setPosition(static_cast<qsizetype>(to_utf16(text_, offset - base_)));
    const qsizetype p = finder_.toNextBoundary();
    return base_ + (p < 0 ? text_.size() : from_utf16(text_, static_cast<std::size_t>(p)));
  }
  std::size_t at_or_after(std::size_t offset) {
    finder_.setPosition(static_cast<qsizetype>(to_utf16(text_, offset - base_)));
    // An offset already on a boundary comes back unchanged. Between "e" and a combining accent of
    // two bytes, offset 1 moves on to 3.
    if (finder_.isAtBoundary()) return offset;
    const qsizetype p = finder_.toNextBoundary();
    return base_ + (p < 0 ? text_.size() : from_utf16(text_, static_cast<std::size_t>(p)));
  }
  // Cluster starts below `units` UTF-16 units.
  std::size_t count_before(std::size_t units) {
    std::size_t count = 0;
    finder_.toStart();
    qsizetype pos = 0;
    // A cluster counts as soon as its start lies below the limit, so one cut by the limit is
    // included. The finder returns -1 when it runs out, which also ends the loop.
    while (pos >= 0 && pos < q_.size() && static_cast<std::size_t>(pos) < units) {
      ++count;
      pos = finder_.toNextBoundary();
    }
    return count;
  }
  std::size_t start_of(std::size_t index) {
    finder_.toStart();
    qsizetype pos = 0;
    for (std::size_t i = 0; i < index; ++i) {
      pos = finder_.toNextBoundary();
      // An index at or past the number of clusters gives the end of the text: index 2 in "ab"
      // returns 2.
      if (pos < 0 || pos >= q_.size()) return text_.size();
    }
    return from_utf16(text_, static_cast<std::size_t>(pos));
  }

 private:
  // Members are initialised in this order, and it matters: q_ is made from text_, and finder_ from
  // q_.
  std::size_t base_;
  std::string_view text_;
  QString q_;
  QTextBoundaryFinder finder_;
};

}  // namespace

std::string to_utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The size is passed explicitly so that a NUL inside the text does not cut it short.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::size_t previous_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || text.empty()) return 0;
  offset = std::min(offset, text.size());
  return Clusters::around(text, offset).previous(offset);
}

std::size_t next_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  return Clusters::around(text, offset).next(offset);
}

std::size_t boundary_at_or_after(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  if (offset == 0) return 0;
  return Clusters::around(text, offset).at_or_after(offset);
}

std::size_t clusters_before(std::string_view text, std::size_t offset) {
  if (offset == 0 || text.empty()) return 0;
  // Counts from the start of the text, so the cost grows with its length; no window can be used.
  return Clusters(text).count_before(to_utf16(text, offset));
}

std::size_t cluster_start(std::string_view text, std::size_t index) {
  if (index == 0) return 0;
  return Clusters(text).start_of(index);
}

std::size_t to_utf16(std::string_view text, std::size_t offset) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < offset && pos < text.size()) {
    const std::size_t len = char_length(static_cast<unsigned char>(text[pos]));
    // A four-byte sequence lies outside the basic plane and takes a surrogate pair, two units; any
    // shorter one takes a single unit.
    units += len == 4 ? 2 : 1;
    pos += len;
  }
  return units;
}

std::size_t from_utf16(std::string_view text, std::size_t units) {
  std::size_t count = 0;
  std::size_t pos = 0;
  // A position inside a surrogate pair moves to the end of that character: for "a" and an emoji,
  // unit 2 gives byte 5.
  while (count < units && pos < text.size()) {
    const std::size_t len = char_length(static_cast<unsigned char>(text[pos]));
    count += len == 4 ? 2 : 1;
    pos += len;
  }
  // Keeps the result in range when the last sequence is cut short and its stated length runs past
  // the end.
  return std::min(pos, text.size());
}

Utf16Range to_utf16(std::string_view text, ByteRange range) {
  return {to_utf16(text, range.start), to_utf16(text, range.end)};
}

ByteRange from_utf16(std::string_view text, Utf16Range range) {
  ByteRange out{from_utf16(text, range.start), from_utf16(text, range.end)};
  // Ends given in reverse are put in order, so callers can subtract start from end without
  // wrapping below zero.
  if (out.end < out.start) std::swap(out.start, out.end);
  return out;
}

std::size_t utf16_length(std::string_view text) {
  return to_utf16(text, text.size());
}

std::string mask(std::string_view text) {
  const std::size_t n = clusters_before(text, text.size());
  std::string out;
  // The bullet takes three bytes in UTF-8, the same factor that to_display and from_display use.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

std::size_t to_display(std::string_view text, std::size_t offset, bool masked) {
  // In a masked "aéb", byte 3 has two clusters before it and becomes display byte 6.
  return masked ? 3 * clusters_before(text, offset) : offset;
}

std::size_t from_display(std::string_view text, std::size_t display, bool masked) {
  // The way back rounds down to a whole bullet: display byte 7 is index 2, which in "aéb" starts
  // at byte 3.
  return masked ? cluster_start(text, display / 3) : std::min(display, text.size());
}

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair so that it yields one line end: "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace kit::text_input
