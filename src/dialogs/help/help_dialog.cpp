/*
 * Shows the shortcut tables as two columns of key labels and descriptions. The rows are computed
 * from the tables each time a column is built, so a new table entry in one of the two sections
 * appears without a change here. Each column asks section_rows() for its merged lines and turns
 * them into text widgets, and the dialog places both columns in one focusable body.
 */
#include "dialogs/help/help_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/editing_style.h"
#include "keys/label.h"
#include "keys/shortcuts.h"
#include "kit/focus_ring.h"
#include "kit/style/text.h"
#include "ui/focus.h"
#include "ui/qtext.h"

namespace dialogs::help {

namespace {

const EditingStyle& S = kEditing;

// Visits the keyboard table before the mouse table, which fixes the order of rows and of joined
// labels. The callable is invoked once per entry, so it is used as an lvalue and not forwarded.
template <typename F>
void walk(F&& fn) {
  for (const auto& row : keys::SHORTCUTS) fn(row);
  for (const auto& row : keys::MOUSE_SHORTCUTS) fn(row);
}

// The dialog's one focus stop: named for assistive technology, ringed while the keyboard holds
// it.
class HelpBody : public QWidget {
 public:
  HelpBody() {
    setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    setFocusPolicy(Qt::StrongFocus);
    new kit::FocusRing(this, QStringLiteral("help-focus-ring"), S.help_focus_ring_width,
                       S.help_focus_ring);
  }
};

QWidget* section_column(std::string_view section) {
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("help-section-%1").arg(ui::qtext(section)));
  // The ignored width, with the equal stretch given by the dialog, makes both columns equally wide
  // whatever their texts.
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(S.help_column_gap));
  auto* header = text_block(ui::qtext(section), S.muted, false);
  header->setContentsMargins(0, 0, 0, qRound(S.help_header_bottom));
  // The text's size hint is the bare line height without contents margins, so the extra room is
  // added by hand: a 15 px line with 8 px extra gives 23.
  header->setMinimumHeight(header->sizeHint().height() + qRound(S.help_header_bottom));
  layout->addWidget(header);
  const QFont mono = S.mono_font.qfont();
  for (const auto& row : section_rows(section)) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(qRound(S.gap));
    auto* keys_cell = text_block(ui::qtext(row.keys), S.figure, false, &mono);
    // Fixed, not the text's ignored width: the cell keeps its 120 px beside a long text.
    keys_cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    keys_cell->setFixedWidth(qRound(S.help_key_width));
    keys_cell->setObjectName(QStringLiteral("help-keys"));
    auto* text = text_block(ui::qtext(row.description), S.neutral, false);
    text->setObjectName(QStringLiteral("help-description"));
    h->addWidget(keys_cell);
    h->addWidget(text, 1);
    layout->addWidget(line);
  }
  layout->addStretch(1);
  return column;
}

}  // namespace

std::vector<HelpRow> section_rows(std::string_view section) {
  std::vector<HelpRow> rows;
  std::vector<std::string_view> seen;
  // The first entry with a description creates the row; later ones are skipped here, as the inner
  // walk has already collected their keystrokes. Two entries labelled A and B with one description
  // give a single row "A / B".
  walk([&](const keys::Shortcut& row) {
    if (row.section != section) return;
    if (std::find(seen.begin(), seen.end(), row.description) != seen.end()) return;
    seen.push_back(row.description);
    std::string joined;
    walk([&](const keys::Shortcut& other) {
      if (other.section != section || other.description != row.description) return;
      if (!joined.empty()) joined += " / ";
      joined += keys::label(other.keystroke);
    });
    rows.push_back({std::move(joined), std::string(row.description)});
  });
  return rows;
}

HelpDialog::HelpDialog(QWidget* layer)
    : DialogView(QStringLiteral("help"), QStringLiteral("Keyboard shortcuts"), S.help_width,
                 layer) {
  content_ = new HelpBody;
  content_->setObjectName(QStringLiteral("help-content"));
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(qRound(S.help_columns_gap));
  row->addWidget(section_column("Global"), 1);
  row->addWidget(section_column("Server list"), 1);
  children({content_});
  fields({ui::FocusHandle(content_)});
  show();
  // Comes after show(), since a hidden widget cannot hold the keyboard focus.
  content_->setFocus(Qt::OtherFocusReason);
}

}  // namespace dialogs::help
