#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <string>

#include "dialogs/traceroute/report.h"
#include "kit/accessible.h"

namespace kit::button {
class Button;
}

namespace dialogs::traceroute {

class TracerouteDialog;

// The outside AS lookup site the AS links open.
inline constexpr const char* kAsSite = "bgp.tools";
std::string as_page(const std::string& asn);

// The x ranges of the table's cells in a row of `width`: hop, host, then the seven
// statistics (shared by the header and the rows).
struct Columns {
  QRect hop;
  QRect host;
  std::array<QRect, 7> stats;
};
Columns columns(int width, int height);

// The texts and colours of one row's cells, as drawn.
struct RowTexts {
  QString hop;
  QString name;     // first line: name, address or "no answer"
  QString address;  // second line, when both a name and an address exist
  QString note;     // second line: "AS…" (a link) or "private network"
  bool as_link = false;
  std::array<QString, 7> stats;
  std::array<colours::Colour, 7> colours{};
};
RowTexts row_texts(const Run& run, const HopRow& row);

// One painted row of the hop table ("traceroute-hop-{i}"); the AS link is a child button.
class HopRow_ : public QWidget, public kit::AccessibleSource {
  Q_OBJECT
 public:
  HopRow_(const TracerouteDialog& dialog, std::size_t index, const HopRow& row,
          QWidget* parent = nullptr);
  // Shows another hop in this row (rows are reused from snapshot to snapshot).
  void set(const TracerouteDialog& dialog, std::size_t index, const HopRow& row);
  const RowTexts& texts() const { return texts_; }
  kit::button::Button* as_link() const { return link_; }
  kit::A11y accessibility() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_link();

  RowTexts texts_;
  QString placed_after_;  // the address the link was placed after
  QString flag_path_;
  kit::button::Button* link_ = nullptr;
};

// The row element of the hop table for the row at `index`.
QWidget* hop_row(const TracerouteDialog& dialog, std::size_t index, const HopRow& row);

// The header above the rows.
class HopHeader : public QWidget {
  Q_OBJECT
 public:
  explicit HopHeader(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace dialogs::traceroute
