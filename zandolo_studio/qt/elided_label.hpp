#pragma once

#include <QLabel>
#include <QResizeEvent>

namespace zandolo::studio {

/// A one-line label that cuts its text with "…" to the width it is given, and offers the whole
/// text as its tooltip, above the exact line behind it when there is one (a failed load's).
/// Its width never follows the text, so a long line cannot widen the window.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent = nullptr) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(1);
    setTextFormat(Qt::PlainText);
  }

  void set_full_text(const QString& text, const QString& detail = {}) {
    full_ = text;
    detail_ = detail;
    relayout();
  }
  [[nodiscard]] const QString& full_text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    relayout();
  }

 private:
  void relayout() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, width());
    setText(shown);
    const QString cut = shown == full_ ? QString() : full_;
    setToolTip(detail_.isEmpty() ? cut : cut.isEmpty() ? detail_ : cut + u'\n' + detail_);
  }

  QString full_;
  QString detail_;
};

}  // namespace zandolo::studio
