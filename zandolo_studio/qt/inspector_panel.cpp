#include "inspector_panel.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "elided_item_delegate.hpp"
#include "inspector_fields.hpp"
#include "overview_widget.hpp"
#include "zandolo/studio/application_view.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// A tooltip as rich text, so Qt wraps it instead of showing one line as wide as the text, and
/// the text's own line breaks stay breaks. Qt wraps only where a word ends, so a long run
/// without spaces gets a break chance every so often.
QString wrapped_tooltip(const QString& value) {
  constexpr int longest_run = 60;
  QString broken;
  broken.reserve(value.size() + value.size() / longest_run);
  int run = 0;
  for (const QChar c : value) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > longest_run) {
      broken += QChar(0x200B);  // zero width space: a line may end here, nothing shows
      run = 1;
    }
    broken += c;
  }
  return u"<p>"_s + broken.toHtmlEscaped().replace(u'\n', u"<br>"_s) + u"</p>"_s;
}

}  // namespace

InspectorPanel::InspectorPanel(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  overview_ = new OverviewWidget(this);
  column->addWidget(overview_);
  fields_ = new InspectorFields(this);
  column->addWidget(fields_);

  facts_ = new QTreeWidget(this);
  facts_->setColumnCount(2);
  facts_->setHeaderHidden(true);
  facts_->setRootIsDecorated(false);
  facts_->setIndentation(12);
  facts_->setSelectionMode(QAbstractItemView::NoSelection);
  facts_->setFocusPolicy(Qt::NoFocus);
  facts_->setMinimumWidth(1);
  facts_->setUniformRowHeights(true);
  facts_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  facts_->header()->setStretchLastSection(true);
  // One line a value, cut at the panel's edge with "…"; the tooltip holds the whole of it.
  facts_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  facts_->setWordWrap(false);
  facts_->setTextElideMode(Qt::ElideRight);
  facts_->setItemDelegate(new ElidedItemDelegate(facts_));
  empty_ = new QLabel(this);
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  empty_->setMinimumWidth(1);
  column->addWidget(empty_);
  column->addWidget(facts_, 1);
}

void InspectorPanel::show_track(const format_core::Track& track) {
  show_track(track, canvas::summarize(track));
}

void InspectorPanel::show_track(const format_core::Track& track,
                                const canvas::TrackSummary& lines) {
  facts_->clear();
  const std::vector<InspectorRow> rows = inspector_rows(track, lines);
  // The empty document is one sentence, not a table of dashes.
  const bool empty = empty_document(track, lines);
  empty_->setVisible(empty);
  facts_->setVisible(!empty);
  if (empty) {
    empty_->setText(text(rows[0].label) + u": "_s + text(rows[0].value));
    return;
  }
  QList<QTreeWidgetItem*> top;
  QTreeWidgetItem* parent = nullptr;
  for (const InspectorRow& row : rows) {
    auto* item = new QTreeWidgetItem;
    if (row.nested && parent != nullptr) {
      parent->addChild(item);
    } else {
      top.push_back(item);
      parent = item;
    }
    item->setText(0, text(row.label));
    item->setText(1, text(row.value));
    const QString whole = row.tooltip.empty() ? item->text(1) : text(row.tooltip);
    if (!whole.isEmpty()) item->setToolTip(1, wrapped_tooltip(whole));
    if (row.heading) {
      QFont bold = item->font(0);
      bold.setBold(true);
      item->setFont(0, bold);
      item->setFont(1, bold);
    }
    if (row.swatch) {
      QPixmap swatch(12, 12);
      swatch.fill(QColor(row.swatch->r, row.swatch->g, row.swatch->b));
      item->setIcon(1, QIcon(swatch));
    }
  }
  facts_->addTopLevelItems(top);
  facts_->expandAll();
}

}  // namespace zandolo::studio
