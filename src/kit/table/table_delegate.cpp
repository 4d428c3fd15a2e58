#include "kit/table/table_delegate.h"

#include <QFont>
#include <QPainter>
#include <QWidget>

namespace kit::table {

namespace {

// The default empty state: its title centred over the body.
class EmptyTitle : public QWidget {
 public:
  EmptyTitle(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    setObjectName("table-empty");
    setAccessibleName(title_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& s = style::kTable;
    QPainter p(this);
    p.fillRect(rect(), s.background);
    p.setFont(s.empty_font.qfont());
    p.setPen(s.empty_text);
    p.drawText(rect(), Qt::AlignCenter, title_);
  }

 private:
  QString title_;
};

}  // namespace

QWidget* TableDelegate::empty_state(QWidget* parent) {
  return new EmptyTitle(empty_title(), parent);
}

}  // namespace kit::table
