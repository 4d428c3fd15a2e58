/*
 * Paints the hop table's rows and header as text in rectangles that columns() computes, which
 * keeps the cells of both aligned. HopRow_::set() turns a hop into strings and colours through
 * row_texts() and stores them, so painting only reads what is stored. The AS link is the one part
 * that is a real child widget: place_link() puts it where paintEvent() leaves room for it. Those
 * two methods work out the same offsets separately, so a change to the second line's layout
 * belongs in both.
 */
#include "dialogs/traceroute/hop_row.h"

#include <fmt/format.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include "app/links.h"
#include "dialogs/traceroute/style.h"
#include "dialogs/traceroute/traceroute_dialog.h"
#include "icons/icons.h"
#include "kit/button/button.h"
#include "kit/style/text.h"
#include "ui/qtext.h"

namespace dialogs::traceroute {

using namespace colours;
namespace st = style;

namespace {

constexpr const char* kDash = "\u2014";
// The order is shared with the indexes of RowTexts::stats and Columns::stats: moving an entry here
// alone puts a heading over the wrong numbers.
const char* kHeaders[] = {"Loss", "Sent", "Last", "Avg", "Best", "Worst", "StDev"};

QString time_text(const std::optional<double>& v) {
  return v ? ui::qtext(fmt::format("{:.1f}", *v)) : QString(kDash);
}

// The fonts of a row and what is measured with them, made once: building them for every
// row of a long trace cost more than the rows themselves.
struct RowFonts {
  // Members are initialized in the order they are declared, and the metrics below are built from
  // these fonts, so the fonts have to stay first.
  QFont normal = st::kTraceroute.text_font.qfont();
  QFont small = st::kTraceroute.small_font.qfont();
  QFont mono = st::kTraceroute.small_mono.qfont();
  QFontMetrics mono_metrics{mono};
  int line_h = QFontMetrics(normal).height();
  int small_h = QFontMetrics(small).height();
  int dot_w = QFontMetrics(small).horizontalAdvance("\u00b7");
};

// Built on the first call, which comes from a row widget, so the application object that fonts
// need already exists.
const RowFonts& row_fonts() {
  // Kept for the life of the process: fonts are not released after the application.
  static const RowFonts* fonts = new RowFonts;
  return *fonts;
}

// The cache holds the scaled picture under its path, so painting a row again neither reads nor
// scales the file while the entry lasts. A file that fails to load gives a null pixmap, which is
// not cached and which paintEvent() skips.
QPixmap flag_pixmap(const QString& path) {
  QPixmap pm;
  if (QPixmapCache::find(path, &pm)) return pm;
  pm.load(path);
  if (!pm.isNull()) {
    pm = pm.scaled(int(st::kTraceroute.flag), int(st::kTraceroute.flag), Qt::KeepAspectRatio,
                   Qt::SmoothTransformation);
    QPixmapCache::insert(path, pm);
  }
  return pm;
}

}  // namespace

std::string as_page(const std::string& asn) {
  return "https://bgp.tools/as/" + asn;
}

// The hop and statistics columns have fixed widths and the host column takes the rest. For a width
// of 880, hop starts at 10 and host at 42, the statistics need 7 * 50 + 7 * 8 = 406, and host gets
// 880 - 10 - 406 - 42 = 422. The first statistic then starts at 472 and the last ends at 870,
// leaving the side padding. The seventh gap is the one between host and the first statistic.
Columns columns(int width, int height) {
  Columns c;
  int x = int(st::kTraceroute.side_padding);
  c.hop = QRect(x, 0, int(st::kTraceroute.hop_width), height);
  x += int(st::kTraceroute.hop_width) + int(st::kTraceroute.gap);
  const int stats_width = 7 * int(st::kTraceroute.stat_width) + 7 * int(st::kTraceroute.gap);
  // Below a width of 458 nothing is left for the host column; it stays at zero instead of going
  // negative, and the statistics keep their sizes and run past the right edge.
  const int host_width = std::max(0, width - int(st::kTraceroute.side_padding) - stats_width - x);
  c.host = QRect(x, 0, host_width, height);
  x += host_width + int(st::kTraceroute.gap);
  for (auto& r : c.stats) {
    r = QRect(x, 0, int(st::kTraceroute.stat_width), height);
    x += int(st::kTraceroute.stat_width) + int(st::kTraceroute.gap);
  }
  return c;
}

RowTexts row_texts(const Run& run, const HopRow& row) {
  const auto& s = row.stats;
  RowTexts t;
  t.hop = QString::number(s.ttl);
  if (s.host)
    t.name = ui::qtext(*s.host);
  else if (s.addr)
    t.name = ui::qtext(s.addr->to_string());
  else
    t.name = "no answer";
  // Without a host name the address is already the first line, so it is not shown again on the
  // second.
  if (s.host && s.addr) t.address = ui::qtext(s.addr->to_string());
  // A known AS takes precedence over the private ranges, and as_link tells the row to show the
  // note as a button instead of painting it.
  if (s.asn) {
    t.note = ui::qtext("AS" + s.asn->first);
    t.as_link = true;
  } else if (s.addr && is_private(*s.addr)) {
    t.note = "private network";
  }
  const double loss = s.loss();
  t.stats[0] = s.sent == 0 ? QString(kDash) : ui::qtext(fmt::format("{:.0f}%", loss));
  // Loss is red only at the traced server itself; at a router on the way it may mean no more than
  // limited replies, so it is amber. Both addresses are optional, and two empty ones compare
  // equal: testing s.addr first keeps a silent hop from passing for an unresolved target.
  t.colours[0] = loss == 0 ? kDim : (s.addr && s.addr == run.resolved ? kRed : kAmber);
  t.stats[1] = QString::number(s.sent);
  t.colours[1] = kDim;
  t.stats[2] = time_text(s.last);
  t.colours[2] = kNeutral;
  t.stats[3] = time_text(s.avg);
  t.colours[3] = avg_colour(s.avg);
  t.stats[4] = time_text(s.best);
  t.colours[4] = kNeutral;
  t.stats[5] = time_text(s.worst);
  t.colours[5] = kNeutral;
  t.stats[6] = time_text(s.stddev);
  t.colours[6] = kDim;
  return t;
}

HopRow_::HopRow_(const TracerouteDialog& dialog, std::size_t index, const HopRow& row,
                 QWidget* parent)
    : QWidget(parent) {
  kit::install_accessibility();
  // Tells Qt not to clear the background, so paintEvent() has to cover the whole row with an
  // opaque colour before it draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Has to come before set(), because place_link() centres the link using the row's height.
  setFixedHeight(int(st::kTraceroute.row_height));
  setFont(st::kTraceroute.text_font.qfont());
  set(dialog, index, row);
}

void HopRow_::set(const TracerouteDialog& dialog, std::size_t index, const HopRow& row) {
  texts_ = row_texts(dialog.run(), row);
  setObjectName(QString("traceroute-hop-%1").arg(index));
  // Rows are reused, so without this a hop with no country would keep the flag of the hop shown
  // before it.
  flag_path_.clear();
  if (row.country_code && dialog.icons()) {
    if (auto path = dialog.icons()->flag(*row.country_code)) flag_path_ = ui::qtext(path->string());
  }
  // Compared before place_link() overwrites placed_after_ with the new address.
  bool moved = texts_.address != placed_after_;
  if (texts_.as_link) {
    const std::string asn = row.stats.asn->first;
    if (!link_) {
      link_ = new kit::button::Button(QString(), this);
      link_->style(kit::button::ButtonStyle::Ghost).height(18);
      // A child added to a parent that is already visible stays hidden until it is shown.
      link_->show();
      moved = true;
    }
    link_->setObjectName(QString("traceroute-as-%1").arg(index));
    // Relabelling re-measures the button: only when the AS changed.
    if (link_->caption() != texts_.note) {
      link_->label(texts_.note)
          .accessible_label(QString("%1 on %2").arg(texts_.note, kAsSite))
          .tooltip(QString("Open %1 on %2").arg(texts_.note, kAsSite))
          .on_click([asn] { app::open_link(as_page(asn)); });
      moved = true;
    }
  } else if (link_) {
    delete link_;
    link_ = nullptr;
  }
  // The link sits after the address, whatever the row's width: placed again only when
  // the address or the link changed.
  if (moved) place_link();
  update();
}
kit::A11y HopRow_::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::ListItem;
  a.name = QString("Hop %1: %2").arg(texts_.hop, texts_.name);
  return a;
}

void HopRow_::resizeEvent(QResizeEvent*) {
  // The link's place does not depend on the row's size (the host column starts at a fixed x
  // and the height is fixed): set() placed it.
}

void HopRow_::place_link() {
  // Recorded even when there is no link; one created later sets moved itself and so is still
  // placed.
  placed_after_ = texts_.address;
  if (!link_) return;
  const RowFonts& f = row_fonts();
  const auto c = columns(width(), height());
  // Only the host column's left edge is used, which is the same for any width, so this works
  // before the row has been laid out.
  int x = c.host.left() + int(st::kTraceroute.host_padding) + int(st::kTraceroute.second_indent);
  if (!texts_.address.isEmpty()) {
    x += f.mono_metrics.horizontalAdvance(texts_.address) + int(st::kTraceroute.second_item_gap);
    x += f.dot_w + int(st::kTraceroute.second_item_gap);
  }
  // Centred on the second line as paintEvent lays it out.
  const int line_h = f.line_h;
  const int small_h = f.small_h;
  // With line heights of 15 and 14 in a row of 44, the block is 15 + 2 + 14 = 31 high and starts
  // at 6, so the second line's top is 6 + 15 + 2 = 23. The button, 18 high, then goes to 23 + 7 -
  // 9 = 21.
  const int top = (height() - (line_h + int(st::kTraceroute.line_gap) + small_h)) / 2 + line_h +
                  int(st::kTraceroute.line_gap);
  const QSize hint = link_->sizeHint();
  // Moved left by the button's own padding so that its caption, not its edge, follows the dot.
  link_->setGeometry(x - static_cast<int>(link_->padding()) - 1, top + small_h / 2 - 9,
                     hint.width(), 18);
}

void HopRow_::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), st::row_fill());
  p.setRenderHint(QPainter::Antialiasing);
  const auto c = columns(width(), height());
  const RowFonts& f = row_fonts();
  const QFont& normal = f.normal;
  const QFont& small = f.small;
  const QFont& mono = f.mono;
  p.setFont(normal);
  p.setPen(st::kTraceroute.hop_number);
  p.drawText(c.hop, Qt::AlignCenter, texts_.hop);

  const bool two_lines = !texts_.address.isEmpty() || !texts_.note.isEmpty();
  const int line_h = f.line_h;
  const int small_h = f.small_h;
  // A hop that never answered has neither address nor note, so its single line is centred alone.
  const int block = two_lines ? line_h + int(st::kTraceroute.line_gap) + small_h : line_h;
  int y = (height() - block) / 2;
  const QRect host = c.host.adjusted(int(st::kTraceroute.host_padding), 0, 0, 0);
  p.save();
  // Keeps long names and the very wide text rectangles below out of the statistics; restore()
  // lifts the clip before those are drawn.
  p.setClipRect(host);
  int x = host.left();
  if (!flag_path_.isEmpty()) {
    const QPixmap pm = flag_pixmap(flag_path_);
    if (!pm.isNull()) {
      p.drawPixmap(x, y + (line_h - pm.height()) / 2, pm);
    }
  }
  // Advanced even without a flag, so names line up from row to row. The sum, 16 + 6, equals
  // second_indent, which puts the second line under the name.
  x += int(st::kTraceroute.flag) + int(st::kTraceroute.flag_gap);
  p.setPen(st::colour(kNeutral));
  p.drawText(QRect(x, y, host.right() - x, line_h), Qt::AlignLeft | Qt::AlignVCenter, texts_.name);
  if (two_lines) {
    int sx = host.left() + int(st::kTraceroute.second_indent);
    const int sy = y + line_h + int(st::kTraceroute.line_gap);
    p.setPen(st::kTraceroute.second_line);
    if (!texts_.address.isEmpty()) {
      p.setFont(mono);
      p.drawText(QRect(sx, sy, 10000, small_h), Qt::AlignLeft | Qt::AlignVCenter, texts_.address);
      sx += f.mono_metrics.horizontalAdvance(texts_.address) + int(st::kTraceroute.second_item_gap);
      // The dot is drawn for a link too: the button stands right after it.
      if (!texts_.note.isEmpty()) {
        p.setFont(small);
        p.drawText(QRect(sx, sy, 100, small_h), Qt::AlignLeft | Qt::AlignVCenter, "\u00b7");
        sx += f.dot_w + int(st::kTraceroute.second_item_gap);
      }
    }
    if (!texts_.note.isEmpty() && !texts_.as_link) {
      p.setFont(small);
      p.drawText(QRect(sx, sy, 10000, small_h), Qt::AlignLeft | Qt::AlignVCenter, texts_.note);
    }
  }
  p.restore();
  p.setFont(normal);
  for (std::size_t i = 0; i < 7; ++i) {
    p.setPen(st::colour(texts_.colours[i]));
    p.drawText(c.stats[i], Qt::AlignRight | Qt::AlignVCenter, texts_.stats[i]);
  }
}

// Created without a parent, so the caller has to give it one or delete it.
QWidget* hop_row(const TracerouteDialog& dialog, std::size_t index, const HopRow& row) {
  return new HopRow_(dialog, index, row);
}

HopHeader::HopHeader(QWidget* parent) : QWidget(parent) {
  setObjectName("traceroute-header");
  setFixedHeight(int(st::kTraceroute.header_height));
}

void HopHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Its cells stand over the rows' columns, which end where the contents do.
  const auto c = columns(contentsRect().width(), height());
  p.setPen(st::kTraceroute.table_border);
  p.drawLine(0, height() - 1, width(), height() - 1);
  p.setFont(st::kTraceroute.small_font.qfont());
  p.setPen(st::kTraceroute.header_text);
  p.drawText(c.hop, Qt::AlignCenter, "#");
  // The padding of 28 is the rows' host_padding 6, flag 16 and flag_gap 6, so the heading starts
  // where the names do.
  p.drawText(c.host.adjusted(int(st::kTraceroute.header_host_padding), 0, 0, 0),
             Qt::AlignLeft | Qt::AlignVCenter, "Host");
  for (std::size_t i = 0; i < 7; ++i) {
    p.drawText(c.stats[i], Qt::AlignRight | Qt::AlignVCenter, kHeaders[i]);
  }
}

}  // namespace dialogs::traceroute
