#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>

#include "zandolo/studio/actions.hpp"

namespace zandolo::studio {

/// The row's icon: the desktop theme's, else the drawing the studio carries. A line kind's
/// icon is a stroke in the colour the canvas draws that kind in.
[[nodiscard]] QIcon action_icon(const actions::ActionRow& row);

/// Whether the studio carries a drawing of its own for this icon name.
[[nodiscard]] bool has_bundled_icon(std::string_view name);

/// The row's key sequences, the main one first; empty for a row with no keys.
[[nodiscard]] QList<QKeySequence> key_sequences(const actions::ActionRow& row);

}  // namespace zandolo::studio
