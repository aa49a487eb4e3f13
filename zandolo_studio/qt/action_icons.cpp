/*
 * Turns an action row into the icon and shortcuts that Qt menus and toolbars show. Rows for a line
 * kind get a stroke painted here; other rows look their icon name up in the desktop theme, with
 * the bundled SVG as the fallback. Bundled drawings are reached through `bundled_path`, whose
 * first call registers the resource they live in.
 */
#include "action_icons.hpp"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <optional>

#include "zandolo/canvas/draw_list.hpp"

using namespace Qt::StringLiterals;

// Q_INIT_RESOURCE must be called outside any namespace.
static void init_action_icons() { Q_INIT_RESOURCE(action_icons); }

namespace zandolo::studio {

namespace {

QString text(std::string_view utf8) {
  // The size is passed along because a string_view need not end in a null.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString bundled_path(std::string_view name) {
  // The drawings are linked in from a static library: nothing would pull them in otherwise.
  static const bool registered = [] {
    init_action_icons();
    return true;
  }();
  (void)registered;
  return u":/icons/"_s + text(name) + u".svg"_s;
}

std::optional<canvas::LineKind> line_kind(actions::ActionId id) {
  switch (id) {
    case actions::ActionId::Standard:
      return canvas::LineKind::Standard;
    case actions::ActionId::Acceleration:
      return canvas::LineKind::Acceleration;
    case actions::ActionId::Scenery:
      return canvas::LineKind::Scenery;
    // No line kind: `action_icon` goes on to the row's icon name.
    default:
      return std::nullopt;
  }
}

/// A thick diagonal stroke in the kind's canvas colour, at the sizes toolbars and menus ask for.
QIcon line_kind_icon(canvas::LineKind kind) {
  const canvas::Colour colour = canvas::colour_of(kind);
  const QColor pen_colour = QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a);
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen and inset scale with the size: at 24 pixels the pen is 4 wide and the stroke runs from
    // (4.8, 19.2) to (19.2, 4.8), so its round caps stay inside the pixmap.
    painter.setPen(QPen(pen_colour, size / 6.0, Qt::SolidLine, Qt::RoundCap));
    const double inset = size / 5.0;
    painter.drawLine(QPointF(inset, size - inset), QPointF(size - inset, inset));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

bool has_bundled_icon(std::string_view name) {
  return !name.empty() && QFile::exists(bundled_path(name));
}

QIcon action_icon(const actions::ActionRow& row) {
  // A line kind wins over any icon name the row carries.
  if (const auto kind = line_kind(row.id)) return line_kind_icon(*kind);
  if (row.icon.empty()) return {};
  const QIcon fallback = has_bundled_icon(row.icon) ? QIcon(bundled_path(row.icon)) : QIcon();
  return QIcon::fromTheme(text(row.icon), fallback);
}

QList<QKeySequence> key_sequences(const actions::ActionRow& row) {
  QList<QKeySequence> keys;
  for (const std::string_view shortcut : row.shortcuts) {
    // Empty entries are skipped and the row's order is kept; PortableText reads the same text
    // alike in every locale.
    if (!shortcut.empty())
      keys << QKeySequence::fromString(text(shortcut), QKeySequence::PortableText);
  }
  return keys;
}

}  // namespace zandolo::studio
