#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zandolo::studio::menu_bar {

/// Every entry the menu knows by name. Only New, Open, Export As and Quit are offered, under the
/// File caption; the rest have a label and nothing else.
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
  ExportAs = 16,
};

inline constexpr std::size_t action_count = 17;

/// The text form of an action, wherever it is shown: "File", "Save As", "Onion Skinning", ...
[[nodiscard]] std::string_view label(Action action);

/// The entries of the File menu, in order: New, Open, Export As, Quit.
[[nodiscard]] std::span<const Action> offered();

/// The entry the user picked.
struct Message {
  Action action = Action::File;
  bool operator==(const Message&) const = default;
};

}  // namespace zandolo::studio::menu_bar
