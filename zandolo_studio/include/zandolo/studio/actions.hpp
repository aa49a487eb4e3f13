#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zandolo/studio/menu_bar.hpp"

/// Everything a person can do in the studio, in one table: the menus, the toolbar, Help ▸
/// Keyboard Shortcuts, the man page and the README all say what this table says.
namespace zandolo::studio::actions {

/// The window's menus, in the order the menu bar shows them; `None` for keys and gestures
/// that no menu holds.
enum class Menu : std::uint8_t { None, File, Edit, View, Tools, Help };

/// Checkable rows of one group exclude each other: one tool, one kind of new line.
enum class Group : std::uint8_t { None, Tool, LineKind };

enum class ActionId : std::uint8_t {
  // File
  New,
  Open,
  Save,
  SaveAs,
  Export,
  Quit,
  // Edit
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  Delete,
  SelectAll,
  Flip,
  // View
  FitToTrack,
  ZoomIn,
  ZoomOut,
  ResetZoom,
  Hairlines,
  Riders,
  // Tools
  Hand,
  Select,
  Line,
  Pencil,
  Eraser,
  Standard,
  Acceleration,
  Scenery,
  SnapToLineEnds,
  // Help
  KeyboardShortcuts,
  About,
  // Keys and gestures the canvas reads itself: told in Help, never a menu entry.
  Nudge,
  EraserRadius,
  Escape,
  KeepAngle,
  SpacePan,
  MiddlePan,
  WheelZoom,
  HandPan,
  OverviewCentre,
};

inline constexpr std::size_t action_count = std::size_t(ActionId::OverviewCentre) + 1;

struct ActionRow {
  ActionId id;
  std::string_view label;
  /// The letter underlined in the menu (Alt and it picks the entry); 0 for none.
  char mnemonic = 0;
  /// Key sequences in their portable text form ("Ctrl+Shift+S"), the first the main one.
  std::array<std::string_view, 2> shortcuts{};
  /// Keys or a gesture said in words, for a row the canvas reads itself ("Space+left drag").
  std::string_view gesture{};
  /// A freedesktop icon name; the studio carries a drawing of its own for a theme without it.
  std::string_view icon{};
  /// What the row does, as a tooltip and in Help.
  std::string_view tooltip{};
  Menu menu = Menu::None;
  bool separator_before = false;  ///< starts a new section of its menu
  bool toolbar = false;           ///< a button on the toolbar strip too
  bool checkable = false;
  bool checked = false;  ///< at every start; nothing is remembered
  Group group = Group::None;
  /// The value of the menu vocabulary this row offers, if it is one of them.
  std::optional<menu_bar::Action> menu_action{};
};

struct MenuRow {
  Menu menu;
  std::string_view label;
  char mnemonic;
};

/// Every row, menus' rows in menu order, then the keys the canvas reads itself.
[[nodiscard]] std::span<const ActionRow> rows();
[[nodiscard]] const ActionRow& row(ActionId id);
/// The menus of the menu bar, left to right.
[[nodiscard]] std::span<const MenuRow> menus();

/// What a person presses, as Help says it: "Ctrl++ or Ctrl+=", "Space+left drag"; empty for a
/// row reached only through its menu.
[[nodiscard]] std::string keys_text(const ActionRow& row);

/// The label with its mnemonic marked the way menus mark it: "Save &As".
[[nodiscard]] std::string marked_label(std::string_view label, char mnemonic);

}  // namespace zandolo::studio::actions
