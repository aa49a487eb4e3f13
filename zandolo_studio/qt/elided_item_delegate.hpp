#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace zandolo::studio {

/// Cuts an item's text with "…" where the view's viewport ends, not only where its column does:
/// a column reaching past the edge (a scrollbar came up, the panel is narrow) would otherwise
/// lose the end of a value with nothing to show it.
class ElidedItemDelegate : public QStyledItemDelegate {
 public:
  explicit ElidedItemDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    fit_to_viewport(shown);
    style_of(shown)->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
  }

  /// The text the item at `index` shows, as `paint` cuts it.
  [[nodiscard]] QString shown_text(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.initFrom(view_);
    option.widget = view_;
    option.rect = view_->visualRect(index);
    option.textElideMode = view_->textElideMode();
    const int icon = view_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view_);
    option.decorationSize = view_->iconSize().isValid() ? view_->iconSize() : QSize(icon, icon);
    initStyleOption(&option, index);
    fit_to_viewport(option);
    return option.text;
  }

 private:
  static QStyle* style_of(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
  }

  void fit_to_viewport(QStyleOptionViewItem& option) const {
    option.rect.setRight(std::min(option.rect.right(), view_->viewport()->width() - 1));
    QStyle* style = style_of(option);
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    // The style keeps this much room on either side of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    option.text = option.fontMetrics.elidedText(option.text, option.textElideMode,
                                                std::max(0, text.width() - 2 * margin));
  }

  QAbstractItemView* view_;
};

}  // namespace zandolo::studio
