#include "panels/info/widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "panels/players/status_line.h"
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

}  // namespace

QColor colour_of(std::uint32_t rgba) {
  return kit::style::palette::rgba(rgba).toHsl();
}

QWidget* value_cell(const QString& text, std::uint32_t rgba, QWidget* parent) {
  auto* cell = new players::TextLine("info-value", kInfo.text, parent);
  cell->set(text, colour_of(rgba));
  cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  cell->setMinimumWidth(0);
  return cell;
}

// --- Link ---

Link::Link(const Piece& piece, QWidget* parent, const InfoStyle& style)
    : QWidget(parent),
      s_(style),
      text_(QString::fromStdString(piece.text)),
      accessible_(QString::fromStdString(piece.accessible)),
      action_(piece.action) {
  kit::install_accessibility();
  setObjectName(QString::fromStdString(piece.id));
  setAccessibleName(accessible_);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

QSize Link::sizeHint() const {
  const QFontMetricsF m(s_.text.qfont());
  return QSize(qCeil(m.horizontalAdvance(text_) + 2 * s_.link_padding), qCeil(m.height() + 2));
}

kit::A11y Link::accessibility() const {
  kit::A11y a;
  a.role = QAccessible::Link;
  a.name = accessible_;
  return a;
}

void Link::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(s_.text.qfont());
  p.setPen(s_.link.when(hovered_));
  p.drawText(QRectF(rect()).adjusted(s_.link_padding, 0, -s_.link_padding, 0),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
}

void Link::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void Link::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void Link::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  ui::dispatch(this, action_);
}

// --- InfoRow ---

InfoRow::InfoRow(const Line& line, QWidget* parent, const InfoStyle& style)
    : QWidget(parent), s_(style), label_(QString::fromStdString(line.label)), line_(line) {
  setObjectName(line.id.empty() ? QStringLiteral("info-row-%1").arg(label_.toLower())
                                : QString::fromStdString(line.id));
  setAccessibleName(line.accessible.empty() ? label_ : QString::fromStdString(line.accessible));
  setMinimumHeight(qRound(s_.row_min_height));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(qRound(s_.row_padding), 0, qRound(s_.row_padding), 1);
  row->setSpacing(qRound(s_.label_gap));
  auto* label = new players::TextLine("info-label", s_.text, this);
  label->set(label_, s_.label);
  label->setFixedWidth(qRound(s_.label_width));
  row->addWidget(label, 0, line.lines.empty() ? Qt::AlignVCenter : Qt::AlignTop);
  if (!line.lines.empty()) {
    auto* column = new QVBoxLayout;
    column->setSpacing(qRound(s_.notes_gap));
    column->setContentsMargins(0, qRound(s_.notes_padding), 0, qRound(s_.notes_padding));
    for (const auto& text : line.lines) {
      values_.push_back(value_cell(QString::fromStdString(text), kBright, this));
      column->addWidget(values_.back());
    }
    row->addLayout(column, 1);
    return;
  }
  auto* values = new QHBoxLayout;
  values->setSpacing(qRound(s_.value_gap));
  for (const auto& piece : line.pieces) {
    switch (piece.kind) {
      case Piece::Kind::Flag:
        values_.push_back(new FlagView(piece.flag, s_, this));
        values->addWidget(values_.back(), 0, Qt::AlignVCenter);
        break;
      case Piece::Kind::Link:
        values_.push_back(new Link(piece, this, s_));
        values->addWidget(values_.back(), 0, Qt::AlignVCenter);
        break;
      case Piece::Kind::Text: {
        auto* cell = static_cast<players::TextLine*>(
            value_cell(QString::fromStdString(piece.text), piece.colour, this));
        cell->mono(piece.mono).weight(piece.weight);
        // Only the last text of a row takes the free width.
        const bool last = &piece == &line.pieces.back();
        if (!last) cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        values_.push_back(cell);
        values->addWidget(cell, last ? 1 : 0);
        break;
      }
    }
  }
  if (line.pieces.empty() || line.pieces.back().kind != Piece::Kind::Text) values->addStretch(1);
  row->addLayout(values, 1);
}

bool InfoRow::fits(const Line& line) const {
  if (line.label != line_.label || line.id != line_.id || line.lines.size() != line_.lines.size() ||
      line.pieces.size() != line_.pieces.size()) {
    return false;
  }
  // A note row holds note lines only, a value row pieces only.
  if (line.lines.empty() != line_.lines.empty()) return false;
  for (std::size_t i = 0; i < line.pieces.size(); ++i) {
    const Piece& a = line.pieces[i];
    const Piece& b = line_.pieces[i];
    if (a.kind != b.kind) return false;
    if (a.kind == Piece::Kind::Text && (a.mono != b.mono || a.weight != b.weight)) return false;
  }
  return true;
}

void InfoRow::show_line(const Line& line) {
  if (line.accessible != line_.accessible) {
    setAccessibleName(line.accessible.empty() ? label_ : QString::fromStdString(line.accessible));
  }
  for (std::size_t i = 0; i < line.lines.size(); ++i) {
    static_cast<players::TextLine*>(values_[i])
        ->set(QString::fromStdString(line.lines[i]), colour_of(kBright));
  }
  for (std::size_t i = 0; i < line.pieces.size(); ++i) {
    const Piece& piece = line.pieces[i];
    switch (piece.kind) {
      case Piece::Kind::Flag:
        static_cast<FlagView*>(values_[i])->set(piece.flag);
        break;
      case Piece::Kind::Link:
        static_cast<Link*>(values_[i])->set(piece);
        break;
      case Piece::Kind::Text:
        static_cast<players::TextLine*>(values_[i])
            ->set(QString::fromStdString(piece.text), colour_of(piece.colour));
        break;
    }
  }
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
  const double left = s_.row_padding + s_.label_width + s_.label_gap;
  const double bottom = s_.strip_margin + s_.strip_height;
  for (std::size_t i = 0; i < strip_.samples.size(); ++i) {
    const double h = bar_height(strip_.samples[i], strip_.scale, s_.strip_height);
    const double x = left + double(i) * (s_.bar_width + s_.bar_gap);
    out.emplace_back(x, bottom - h, s_.bar_width, h);
  }
  return out;
}

void StripView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto rects = bars();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const std::uint32_t colour = strip_.ping ? ping_colour(strip_.samples[i]) : kPlayerBar;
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
  total += std::max(0, count - 1) * gap;
  const int line_height = qRound(s_.button_height);
  if (total <= inner) {
    if (apply) {
      int x = margin;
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
    if (!item || item->isHidden()) continue;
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
