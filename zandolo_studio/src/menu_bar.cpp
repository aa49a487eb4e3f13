/*
 * Holds the menu texts and the short list of actions on offer. Texts are found by using the
 * action's number as an index, so the table must keep the order of the Action values.
 */
#include "zandolo/studio/menu_bar.hpp"

namespace zandolo::studio::menu_bar {

namespace {

// Indexed by the action's value; the one place an action's text comes from.
constexpr std::array<std::string_view, action_count> labels = {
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
    "Export As…",
};

// The order here is the order callers receive.
constexpr std::array<Action, 4> offered_actions = {Action::New, Action::Open, Action::ExportAs,
                                                   Action::Quit};

}  // namespace

// A value past the table gives an empty text and no read out of bounds.
std::string_view label(Action action) {
  const auto index = static_cast<std::size_t>(action);
  return index < labels.size() ? labels[index] : std::string_view{};
}

std::span<const Action> offered() { return offered_actions; }

}  // namespace zandolo::studio::menu_bar
