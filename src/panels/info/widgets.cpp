/*
 * Turns the info panel's content into widgets: label rows, links, history strips and wrapping
 * button rows. InfoRow makes one element per note line or piece of a Line and hands them to a
 * ValueFlow, which places them; when a later Line passes fits(), show_line() writes it into the
 * same elements by index. Texts and links report a height for a width, and their painting has to
 * break lines the same way. ValueFlow and WrapRow each measure and place through one function,
 * place(), so the height they ask for matches the geometry they set.
 */
#include "panels/info/widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include "kit/frame_cache.h"
#include "kit/label/label.h"
#include "kit/tooltip/hover.h"
#include "panels/players/status_line.h"
#include "panels/server_table/icons.h"
#include "ui/action.h"

namespace panels::info {

namespace {

// A country flag at 16 x 11.
class FlagView : public QWidget {
 public:
  FlagView(model::list::FlagImage flag, const InfoStyle& s, QWidget* parent)
      : QWidget(parent), flag_(std::move(flag)) {
    setFixedSize(qRound(s.flag_width), qRound(s.flag_height));
  }
  void set(model::list::FlagImage flag) {
    if (flag == flag_) return;
    flag_ = std::move(flag);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!flag_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), *flag_);
  }

 private:
  model::list::FlagImage flag_;
};

// The game icon at 16 x 16, from the icon cache's file.
class IconView : public QWidget {
 public:
  IconView(icons::SharedPath icon, const InfoStyle& s, QWidget* parent)
      : QWidget(parent), icon_(std::move(icon)) {
    setObjectName("info-game-icon");
    setFixedSize(qRound(s.game_icon), qRound(s.game_icon));
    // The picture is read off the UI thread: drawn again once it is in.
    connect(server_table::picture_notices(), &ui::Entity::changed, this, [this] { update(); });
  }
  void set(icons::SharedPath icon) {
    if (icon == icon_) return;
    icon_ = std::move(icon);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!icon_) return;
    QPainter p(this);
    p.drawPixmap(0, 0,
                 server_table::image_pixmap(*icon_, width(), height(), 1.0, devicePixelRatioF()));
  }

 private:
  icons::SharedPath icon_;
};

kit::style::Font font_of(const Piece& piece, const InfoStyle& s) {
  return {piece.mono ? kit::style::palette::kMono : s.text.family, s.text.px, piece.weight};
}

// Lays the text out in lines at most `width` wide: at word boundaries, and inside
// a word only when the word alone is wider than a line (an address, a long unbroken note).
// Gives the height taken.
qreal lay_out_lines(QTextLayout& layout, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The line takes its text when its width is set, so this comes before height() is read and
    // before the next createLine(), which goes on where this line ended. The floor of 1 covers a
    // widget that has no width yet.
    line.setLineWidth(std::max<qreal>(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

// A value text in the row's 12 px type; it wraps when the row is too narrow for it, inside
// a word when a word is wider than the row, so nothing is cut.
class ValueText : public kit::label::Label {
 public:
  using kit::label::Label::Label;
  int heightForWidth(int width) const override {
    if (text().isEmpty()) return kit::label::Label::heightForWidth(width);
    // Measured with the same text, font and line breaking as paintEvent() uses; a difference
    // between the two would cut the last line or leave a blank one.
    QTextLayout layout(laid_out_text(), font());
    return qCeil(lay_out_lines(layout, width));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (text().isEmpty()) return;
    QPainter p(this);
    p.setPen(colour());
    QTextLayout layout(laid_out_text(), font());
    lay_out_lines(layout, width());
    layout.draw(&p, QPointF(0, 0));
  }

 private:
  QString laid_out_text() const {
    QString t = text();
    // QTextLayout does not break a line at a newline character, but it does at a line separator.
    // It is swapped on a copy, so text() keeps what was set.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return t;
  }
};

kit::label::Label* text_value(const QString& text, std::uint32_t rgba, const kit::style::Font& font,
                              QWidget* parent) {
  auto* label = new ValueText("info-value", font, colour_of(rgba), parent);
  label->set_alignment(Qt::AlignLeft | Qt::AlignTop);
  label->set_word_wrap(true);
  label->set_text(text);
  return label;
}

// Where an address may break: after the colon before its port; -1 without a port.
qsizetype port_break(const QString& address) {
  const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0 || colon + 1 >= address.size()) return -1;
  for (qsizetype i = colon + 1; i < address.size(); ++i) {
    if (!address[i].isDigit()) return -1;
  }
  return colon + 1;
}

// The width an element takes on one line.
int one_line_width(const QWidget* widget) {
  if (const auto* label = qobject_cast<const kit::label::Label*>(widget)) {
    // Rounded up with one pixel to spare, so that a text given exactly this width does not wrap on
    // a fraction: 57.3 becomes 59.
    return qCeil(QFontMetricsF(label->font()).horizontalAdvance(label->text())) + 1;
  }
  // Flags and icons have a fixed size and no hint.
  const QSize hint = widget->sizeHint();
  // A plain QWidget without a layout has an invalid hint; setFixedSize() sets the minimum size
  // too, so the minimum is the real size here.
  return hint.isValid() ? hint.width() : widget->minimumWidth();
}

// Its height at `width`, which may be less than its one-line width.
int height_at(const QWidget* widget, int width) {
  if (widget->hasHeightForWidth()) return widget->heightForWidth(width);
  const QSize hint = widget->sizeHint();
  return hint.isValid() ? hint.height() : widget->minimumHeight();
}

}  // namespace

QColor colour_of(std::uint32_t rgba) {
  return kit::style::palette::rgba(rgba).toHsl();
}

// --- AddressText ---

AddressText::AddressText(const kit::style::Font& font, const QColor& colour, QWidget* parent)
    : kit::label::Label(QStringLiteral("info-value"), font, colour, parent) {
  set_alignment(Qt::AlignLeft | Qt::AlignTop);
  // Its height follows its width: one line or two.
  set_word_wrap(true);
  // The callback looks at the width of the moment: it gives the address only while that width cuts
  // it, and nothing when one or two lines show it whole.
  kit::tooltip::whole_text_tooltip(this, [this]() -> std::optional<QString> {
    if (!shown_lines().cut) return std::nullopt;
    return text();
  });
}

AddressText::Lines AddressText::lines(int width) const {
  const QString& whole = text();
  const QFontMetricsF m(font());
  // Tries one line, then host and port, then the cut line. With a text 110 px wide, its host part
  // 78 and its port 32, a width of 120 gives one line, 80 gives two and 60 gives one cut line.
  if (m.horizontalAdvance(whole) <= width) return {{whole}, false};
  if (const qsizetype at = port_break(whole); at > 0) {
    const QString host = whole.left(at);
    const QString port = whole.mid(at);
    if (m.horizontalAdvance(host) <= width && m.horizontalAdvance(port) <= width) {
      return {{host, port}, false};
    }
  }
  return {{m.elidedText(whole, Qt::ElideRight, std::max(0, width))}, true};
}

int AddressText::heightForWidth(int width) const {
  // An empty text still counts as one line, so the row keeps its height without an address.
  return qCeil(double(lines(width).texts.size()) * QFontMetricsF(font()).height());
}

void AddressText::paintEvent(QPaintEvent*) {
  if (text().isEmpty()) return;
  QPainter p(this);
  p.setFont(font());
  p.setPen(colour());
  const QFontMetricsF m(font());
  // drawText() takes the baseline at this point, not the top, so the first line starts one ascent
  // down.
  qreal y = m.ascent();
  for (const QString& line : shown_lines().texts) {
    p.drawText(QPointF(0, y), line);
    y += m.height();
  }
}

// --- Link ---

Link::Link(const Piece& piece, QWidget* parent, const InfoStyle& style)
    : kit::Interactive(parent),
      s_(style),
      text_(QString::fromStdString(piece.text)),
      accessible_(QString::fromStdString(piece.accessible)),
      action_(piece.action) {
  setObjectName(QString::fromStdString(piece.id));
  setAccessibleName(accessible_);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The action is read at the time of the click, so set() can change it without connecting again.
  set_on_click([this] { ui::dispatch(this, action_); });
}

void Link::set(const Piece& piece) {
  const QString text = QString::fromStdString(piece.text);
  const QString accessible = QString::fromStdString(piece.accessible);
  setObjectName(QString::fromStdString(piece.id));
  action_ = piece.action;
  if (accessible != accessible_) {
    accessible_ = accessible;
    setAccessibleName(accessible_);
  }
  // The id and action are taken over before this return, because two servers can have links with
  // the same text and different actions.
  if (text == text_) return;
  text_ = text;
  // The parent ValueFlow has no layout of its own, so this reaches it as a LayoutRequest, on which
  // it places its elements again.
  updateGeometry();
  update();
}

QSize Link::sizeHint() const {
  const QFontMetricsF m(s_.text.qfont());
  // The height is the same as the line unit in ValueFlow::place(), so a one-line link fills its
  // line without an offset.
  return QSize(qCeil(m.horizontalAdvance(text_) + 2 * s_.link_padding) + 1, qCeil(m.height() + 2));
}

int Link::heightForWidth(int width) const {
  const QFontMetricsF m(s_.text.qfont());
  const qreal inner = std::max<qreal>(1, width - 2 * s_.link_padding);
  // The box is made far taller than any real text, so only the width decides the wrapping. The
  // result is never less than one line, even for an empty text.
  const QRectF box = m.boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, text_);
  return qCeil(std::max(box.height(), m.height()) + 2);
}

kit::A11y Link::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Link;
  a.name = accessible_;
  return a;
}

void Link::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (focus_visible()) {
    p.setRenderHint(QPainter::Antialiasing);
    kit::paint_frame(p, QRectF(rect()),
                     kit::Frame{QColor(), s_.focus_ring, s_.focus_ring_width, s_.link_radius});
  }
  p.setFont(s_.text.qfont());
  p.setPen(s_.link.when(hovered()));
  // The padding and the wrap flag have to match heightForWidth(), or the painted lines would not
  // fit the height that was asked for.
  p.drawText(QRectF(rect()).adjusted(s_.link_padding, 0, -s_.link_padding, 0),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
}

// --- ValueFlow ---

ValueFlow::ValueFlow(QWidget* parent, const InfoStyle& style) : QWidget(parent), s_(style) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ValueFlow::add(QWidget* item, bool wraps, bool own_line) {
  item->setParent(this);
  items_.push_back({item, wraps, own_line});
  updateGeometry();
}

int ValueFlow::natural_width() const {
  int total = 0;
  int line = 0;
  for (const auto& item : items_) {
    // A child of a parent not yet shown is not visible but also not hidden, so testing isHidden()
    // lets the elements be measured before the panel appears.
    if (item.widget->isHidden()) continue;
    if (item.own_line && line > 0) {
      total = std::max(total, line - qRound(s_.value_gap));
      line = 0;
    }
    line += one_line_width(item.widget) + qRound(s_.value_gap);
  }
  // Each element adds a gap after it, so the last gap of a line is taken off: 16 and 80 with gaps
  // of 6 make 102. Without elements the line gives -6 and the 0 in `total` wins.
  return std::max(total, line - qRound(s_.value_gap));
}

int ValueFlow::place(int width, bool apply) const {
  // With `apply` false this only measures. At width 200, a flag of 16, a text of 90 and a link of
  // 120 go like this: the flag at 0, the text at 22, and the link, which would end at 118 + 120 =
  // 238, at 0 on the next line.
  const int gap = qRound(s_.value_gap);
  const int line_gap = qRound(s_.notes_gap);
  // Elements smaller than a line of text sit in its middle.
  const int unit = qCeil(QFontMetricsF(s_.text.qfont()).height() + 2);
  width = std::max(width, 1);
  int x = 0;
  int y = 0;
  int line = 0;
  bool first = true;
  for (const auto& item : items_) {
    if (item.widget->isHidden()) continue;
    const int natural = one_line_width(item.widget);
    // `first` keeps an own-line element at the top from leaving an empty line above itself.
    if (!first && (item.own_line || (x > 0 && x + natural > width))) {
      y += line + line_gap;
      x = 0;
      line = 0;
    }
    first = false;
    // An element wider than the area has just started a line, so x is 0 and a wrapping one gets
    // the whole width. Flags and icons keep their size, as they cannot wrap.
    const int w = item.wraps ? std::min(natural, width - x) : natural;
    const int h = height_at(item.widget, w);
    // In a unit of 18 a flag 11 high is moved down by 3; a text of several lines is taller than
    // the unit and starts at the top.
    const int top = std::max(0, (unit - h) / 2);
    if (apply) item.widget->setGeometry(x, y + top, w, h);
    x += w + gap;
    line = std::max(line, top + h);
  }
  // The last line counts as at least one unit, so a flow with no visible elements is still as high
  // as a line of text.
  return y + std::max(line, unit);
}

QSize ValueFlow::sizeHint() const {
  const int w = natural_width();
  return QSize(w, place(w, false));
}

QSize ValueFlow::minimumSizeHint() const {
  // The least width is 0, so long values do not keep the pane from getting narrower; they wrap
  // instead. The height is that of the unwrapped elements, the least they can need.
  return QSize(0, place(natural_width(), false));
}

bool ValueFlow::event(QEvent* event) {
  // An element's text changed: place them again and let the row take the new height.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    // The new text may need the same height as the old one; then no resize follows, so the
    // elements are placed here as well.
    place(width(), true);
  }
  return QWidget::event(event);
}

void ValueFlow::resizeEvent(QResizeEvent*) {
  place(width(), true);
}

// --- InfoRow ---

InfoRow::InfoRow(const Line& line, QWidget* parent, const InfoStyle& style)
    : QWidget(parent), s_(style), label_(QString::fromStdString(line.label)), line_(line) {
  setObjectName(line.id.empty() ? QStringLiteral("info-row-%1").arg(label_.toLower())
                                : QString::fromStdString(line.id));
  setAccessibleName(line.accessible.empty() ? label_ : QString::fromStdString(line.accessible));
  setMinimumHeight(qRound(s_.row_min_height));
  const bool notes = !line.lines.empty();
  // One line of values fills the row's least height; more lines make the row taller.
  const int unit = qCeil(QFontMetricsF(s_.text.qfont()).height() + 2);
  // The 1 is the rule that paintEvent() draws along the bottom edge. With a unit of 17 the space
  // is (24 - 1 - 17) / 2 = 3, and 3 + 17 + 4 fills the 24 exactly; notes get 4 more above and
  // below.
  const int space = std::max(0, (qRound(s_.row_min_height) - 1 - unit) / 2) +
                    (notes ? qRound(s_.notes_padding) : 0);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(qRound(s_.row_padding), space, qRound(s_.row_padding), space + 1);
  row->setSpacing(qRound(s_.label_gap));
  auto* label = new players::TextLine("info-label", s_.text, this);
  label->set(label_, s_.label);
  label->setFixedWidth(qRound(s_.label_width));
  label->setFixedHeight(unit);
  // The label is one unit high and stays at the top, so it lines up with the first line of values
  // when the row grows.
  row->addWidget(label, 0, Qt::AlignTop);
  auto* values = new ValueFlow(this, s_);
  // The order of values_ is the order of the note lines or pieces, and show_line() relies on it.
  // It counts both from 0, so a Line may fill only one of the two lists.
  for (const auto& text : line.lines) {
    values_.push_back(text_value(QString::fromStdString(text), kBright, s_.text, values));
    values->add(values_.back(), true, true);
  }
  for (const auto& piece : line.pieces) {
    switch (piece.kind) {
      case Piece::Kind::Flag:
        values_.push_back(new FlagView(piece.flag, s_, values));
        values->add(values_.back(), false);
        break;
      case Piece::Kind::Icon:
        values_.push_back(new IconView(piece.icon, s_, values));
        values->add(values_.back(), false);
        break;
      case Piece::Kind::Link:
        values_.push_back(new Link(piece, values, s_));
        values->add(values_.back(), true);
        break;
      case Piece::Kind::Text:
        if (piece.address) {
          auto* address = new AddressText(font_of(piece, s_), colour_of(piece.colour), values);
          address->set_text(QString::fromStdString(piece.text));
          values_.push_back(address);
        } else {
          values_.push_back(text_value(QString::fromStdString(piece.text), piece.colour,
                                       font_of(piece, s_), values));
        }
        values->add(values_.back(), true);
        break;
    }
  }
  row->addWidget(values, 1);
}

bool InfoRow::fits(const Line& line) const {
  // The label and object name are set once in the constructor and show_line() leaves them alone,
  // so they have to be equal already. The counts have to match because no element is added or
  // removed later.
  if (line.label != line_.label || line.id != line_.id || line.lines.size() != line_.lines.size() ||
      line.pieces.size() != line_.pieces.size()) {
    return false;
  }
  // A note row holds note lines only, a value row pieces only.
  if (line.lines.empty() != line_.lines.empty()) return false;
  for (std::size_t i = 0; i < line.pieces.size(); ++i) {
    const Piece& a = line.pieces[i];
    const Piece& b = line_.pieces[i];
    // show_line() casts each element by the kind of the new piece without checking, so a differing
    // kind must be refused here.
    if (a.kind != b.kind) return false;
    // The font and the choice between AddressText and ValueText are fixed when the row is built.
    // Text and colour may differ, as show_line() sets both.
    if (a.kind == Piece::Kind::Text &&
        (a.mono != b.mono || a.weight != b.weight || a.address != b.address)) {
      return false;
    }
  }
  return true;
}

void InfoRow::show_line(const Line& line) {
  if (line.accessible != line_.accessible) {
    setAccessibleName(line.accessible.empty() ? label_ : QString::fromStdString(line.accessible));
  }
  for (std::size_t i = 0; i < line.lines.size(); ++i) {
    static_cast<kit::label::Label*>(values_[i])->set_text(QString::fromStdString(line.lines[i]));
  }
  for (std::size_t i = 0; i < line.pieces.size(); ++i) {
    const Piece& piece = line.pieces[i];
    switch (piece.kind) {
      case Piece::Kind::Flag:
        static_cast<FlagView*>(values_[i])->set(piece.flag);
        break;
      case Piece::Kind::Icon:
        static_cast<IconView*>(values_[i])->set(piece.icon);
        break;
      case Piece::Kind::Link:
        static_cast<Link*>(values_[i])->set(piece);
        break;
      case Piece::Kind::Text: {
        // AddressText and ValueText are both Labels, so one cast serves either.
        auto* label = static_cast<kit::label::Label*>(values_[i]);
        label->set_text(QString::fromStdString(piece.text));
        label->set_colour(colour_of(piece.colour));
        break;
      }
    }
  }
  // Stored last, because the accessible name above is compared with the line shown before.
  line_ = line;
}

void InfoRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, height() - 1, width(), 1), s_.row_rule);
}

// --- StripView ---

StripView::StripView(Strip strip, QWidget* parent, const InfoStyle& style)
    : QWidget(parent), s_(style), strip_(std::move(strip)) {
  kit::install_accessibility();
  setObjectName(strip_.ping ? "info-ping-strip" : "info-player-strip");
  setAccessibleName(QString::fromStdString(strip_.accessible));
  setFixedHeight(qRound(s_.strip_height + 2 * s_.strip_margin));
}

void StripView::set_strip(Strip strip) {
  if (strip == strip_) return;
  if (strip.accessible != strip_.accessible) {
    setAccessibleName(QString::fromStdString(strip.accessible));
  }
  strip_ = std::move(strip);
  update();
}

QSize StripView::sizeHint() const {
  return QSize(200, qRound(s_.strip_height + 2 * s_.strip_margin));
}

kit::A11y StripView::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Graphic;
  a.name = QString::fromStdString(strip_.accessible);
  return a;
}

std::vector<QRectF> StripView::bars() const {
  std::vector<QRectF> out;
  // The bars start where the values of an InfoRow start: 12 + 96 + 10 = 118.
  const double left = s_.row_padding + s_.label_width + s_.label_gap;
  const double bottom = s_.strip_margin + s_.strip_height;
  // A pane too narrow for every bar shows the newest that fit inside its right padding.
  const double room = width() - left - s_.row_padding + s_.bar_gap;
  const std::size_t n = strip_.samples.size();
  // A negative double must not be converted to an unsigned count, so a pane without room gives 0
  // bars.
  const std::size_t fit = room > 0 ? std::size_t(room / (s_.bar_width + s_.bar_gap)) : 0;
  const std::size_t first = n > fit ? n - fit : 0;
  for (std::size_t i = first; i < n; ++i) {
    const double h = bar_height(strip_.samples[i], strip_.scale, s_.strip_height);
    const double x = left + double(i - first) * (s_.bar_width + s_.bar_gap);
    out.emplace_back(x, bottom - h, s_.bar_width, h);
  }
  return out;
}

void StripView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto rects = bars();
  // bars() leaves samples out at the front, so the difference in size is the index of the sample
  // behind the first bar.
  const std::size_t first = strip_.samples.size() - rects.size();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const std::uint32_t colour = strip_.ping ? ping_colour(strip_.samples[first + i]) : kPlayerBar;
    p.fillRect(rects[i], colour_of(colour));
  }
}

// --- WrapRow ---

WrapRow::WrapRow(QWidget* parent, const InfoStyle& style) : QWidget(parent), s_(style) {
  setObjectName("info-buttons");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrapRow::add(QWidget* item) {
  if (item) item->setParent(this);
  items_.push_back(item);
}

int WrapRow::place(int width, bool apply) const {
  const int margin = qRound(s_.button_margin);
  const int gap = qRound(s_.button_gap);
  const int inner = std::max(0, width - 2 * margin);
  // Everything on one line: the spacer pushes what follows to the right.
  int total = 0;
  int count = 0;
  for (auto* item : items_) {
    if (!item || item->isHidden()) continue;
    total += item->sizeHint().width();
    ++count;
  }
  // Gaps lie between visible buttons only; with none visible the count would go to -1 without the
  // floor.
  total += std::max(0, count - 1) * gap;
  const int line_height = qRound(s_.button_height);
  if (total <= inner) {
    if (apply) {
      int x = margin;
      // At a width of 300 the inner width is 280. Buttons of 80 and 60 with a gap take 146, so a
      // spacer between them adds 134 and the second runs from 230 to 290, the right margin.
      const int free = inner - total;
      for (auto* item : items_) {
        if (!item) {
          x += free;
          continue;
        }
        if (item->isHidden()) continue;
        const int w = item->sizeHint().width();
        item->setGeometry(x, margin, w, line_height);
        x += w + gap;
      }
    }
    return line_height + 2 * margin;
  }
  int x = margin;
  int y = margin;
  for (auto* item : items_) {
    // Once the buttons take several lines there is no free width to share out, so the spacer is
    // skipped.
    if (!item || item->isHidden()) continue;
    // A button wider than the pane is narrowed to the inner width. The test on x below keeps the
    // first button of a line where it is, so no line stays empty.
    const int w = std::min(item->sizeHint().width(), inner);
    if (x > margin && x + w > margin + inner) {
      x = margin;
      y += line_height + gap;
    }
    if (apply) item->setGeometry(x, y, w, line_height);
    x += w + gap;
  }
  return y + line_height + margin;
}

int WrapRow::heightForWidth(int width) const {
  return place(width, false);
}

QSize WrapRow::sizeHint() const {
  return QSize(300, place(300, false));
}

void WrapRow::resizeEvent(QResizeEvent*) {
  place(width(), true);
}

}  // namespace panels::info
