#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zandolo::studio::menu_bar {

/// Every entry the menu vocabulary knows by name. The action table (actions.hpp) says which of
/// them the window offers and where; the rest have a label and nothing else.
enum class Action : std::uint8_t {
  File = 0,
  New = 1,
  Open = 2,
  Save = 3,
  SaveAs = 4,
  Export = 5,
  Record = 6,
  Quit = 7,
  View = 8,
  RiderSkeletons = 9,
  LineHitboxes = 10,
  LineExtensions = 11,
  OnionSkinning = 12,
  Settings = 13,
  KeyboardShortcuts = 14,
  Preferences = 15,
};

inline constexpr std::size_t action_count = 16;

namespace detail {
// Indexed by the action's value; the one place an action's text comes from.
inline constexpr std::array<std::string_view, action_count> labels = {
    "File",
    "New",
    "Open",
    "Save",
    "Save As",
    "Export",
    "Record",
    "Quit",
    "View",
    "Rider Skeletons",
    "Line Hitboxes",
    "Line Extensions",
    "Onion Skinning",
    "Settings",
    "Keyboard Shortcuts",
    "Preferences",
};
}  // namespace detail

/// The text form of an action, wherever it is shown: "File", "Save As", "Onion Skinning", ...
[[nodiscard]] constexpr std::string_view label(Action action) {
  const auto index = static_cast<std::size_t>(action);
  return index < detail::labels.size() ? detail::labels[index] : std::string_view{};
}

/// The entry the user picked.
struct Message {
  Action action = Action::File;
  bool operator==(const Message&) const = default;
};

}  // namespace zandolo::studio::menu_bar
