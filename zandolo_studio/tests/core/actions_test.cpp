#include "zandolo/studio/actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zandolo::studio;
using actions::ActionId;
using actions::Menu;

namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(ZANDOLO_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lower_first(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = char(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

/// What the man page and the README say a key does: where a menu holds it, then the tooltip.
std::string key_meaning(const actions::ActionRow& row, std::string_view arrow) {
  if (row.menu == Menu::None) return std::string(row.tooltip);
  std::string text(std::ranges::find(actions::menus(), row.menu, &actions::MenuRow::menu)->label);
  text.append(" ").append(arrow).append(" ").append(row.label).append(": ");
  return text + lower_first(row.tooltip);
}

std::string man_escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') {
      out += "\\-";
    } else if (text[i] == '\\') {
      out += "\\e";
    } else if (text.substr(i).starts_with("°")) {
      out += "\\(de";
      i += std::string_view("°").size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// The KEYS section the man page must hold, .SH line included.
std::string man_keys_section() {
  std::string section = ".SH KEYS\n";
  for (const auto& row : actions::rows()) {
    const std::string keys = actions::keys_text(row);
    if (keys.empty()) continue;
    std::string meaning = man_escaped(key_meaning(row, "\x01"));
    // The menu arrow is the one groff escape the text carries.
    if (const auto at = meaning.find('\x01'); at != std::string::npos)
      meaning.replace(at, 1, "\\(->");
    section += ".TP\n.B " + man_escaped(keys) + "\n" + meaning + ".\n";
  }
  return section;
}

/// The key table the README must hold.
std::string readme_keys_table() {
  std::string table = "| Keys | What they do |\n| --- | --- |\n";
  for (const auto& row : actions::rows()) {
    const std::string keys = actions::keys_text(row);
    if (keys.empty()) continue;
    table += "| " + keys + " | " + key_meaning(row, "▸") + " |\n";
  }
  return table;
}

/// From the line starting with `first` up to (not including) the first line for which `more`
/// is false.
std::string block(const std::string& text, std::string_view first, auto more) {
  const std::size_t start = text.find(first);
  if (start == std::string::npos) return {};
  std::size_t end = text.find('\n', start) + 1;
  while (end < text.size()) {
    const std::size_t next = text.find('\n', end);
    if (!more(std::string_view(text).substr(end, next - end))) break;
    end = next == std::string::npos ? text.size() : next + 1;
  }
  return text.substr(start, end - start);
}

}  // namespace

// The table holds every id once, in id order, and each menu's rows can be told apart by key.
TEST(ActionTable, EveryRowIsWellFormed) {
  ASSERT_EQ(actions::rows().size(), actions::action_count);
  std::map<std::string, std::string> owner_of_keys;
  std::map<Menu, std::set<char>> mnemonics;
  for (std::size_t i = 0; i < actions::rows().size(); ++i) {
    const auto& row = actions::rows()[i];
    SCOPED_TRACE(std::string(row.label));
    EXPECT_EQ(std::size_t(row.id), i);
    EXPECT_EQ(&actions::row(row.id), &row);
    EXPECT_FALSE(row.label.empty());
    EXPECT_FALSE(row.tooltip.empty());
    for (const std::string_view keys : row.shortcuts) {
      if (keys.empty()) continue;
      const auto [it, fresh] = owner_of_keys.emplace(keys, row.label);
      EXPECT_TRUE(fresh) << keys << " is also " << it->second;
    }
    if (row.menu == Menu::None) {
      EXPECT_FALSE(actions::keys_text(row).empty()) << "a row of no menu is there for Help";
      EXPECT_FALSE(row.toolbar);
      continue;
    }
    EXPECT_TRUE(row.gesture.empty());
    EXPECT_FALSE(row.icon.empty());
    const char mnemonic = char(std::tolower(static_cast<unsigned char>(row.mnemonic)));
    EXPECT_NE(actions::marked_label(row.label, row.mnemonic).find('&'), std::string::npos);
    EXPECT_TRUE(mnemonics[row.menu].insert(mnemonic).second) << "mnemonic " << mnemonic;
    EXPECT_TRUE(row.checkable || (row.group == actions::Group::None && !row.checked));
    if (row.menu_action) {
      EXPECT_EQ(row.label, menu_bar::label(*row.menu_action));
    }
  }
  std::set<char> captions;
  for (const auto& bar : actions::menus()) {
    EXPECT_NE(actions::marked_label(bar.label, bar.mnemonic).find('&'), std::string::npos);
    EXPECT_TRUE(captions.insert(bar.mnemonic).second) << bar.label;
  }
}

// The File menu offers the menu vocabulary's entries with their labels; one tool and one kind
// of line are checked at start, the Hand and Standard.
TEST(ActionTable, MenusAndGroupsStartAsTheStudioDoes) {
  std::vector<std::string_view> file;
  std::vector<std::string_view> menus;
  for (const auto& bar : actions::menus()) menus.push_back(bar.label);
  for (const auto& row : actions::rows()) {
    if (row.menu == Menu::File) file.push_back(row.label);
  }
  EXPECT_EQ(menus, (std::vector<std::string_view>{"File", "Edit", "View", "Tools", "Help"}));
  EXPECT_EQ(file,
            (std::vector<std::string_view>{"New", "Open", "Save", "Save As", "Export", "Quit"}));
  std::map<actions::Group, std::vector<ActionId>> checked;
  for (const auto& row : actions::rows()) {
    if (row.checked) checked[row.group].push_back(row.id);
  }
  EXPECT_EQ(checked[actions::Group::Tool], std::vector{ActionId::Hand});
  EXPECT_EQ(checked[actions::Group::LineKind], std::vector{ActionId::Standard});
  EXPECT_EQ(checked[actions::Group::None], std::vector{ActionId::SnapToLineEnds});
  EXPECT_EQ(actions::keys_text(actions::row(ActionId::Redo)), "Ctrl+Shift+Z or Ctrl+Y");
  EXPECT_EQ(actions::keys_text(actions::row(ActionId::SpacePan)), "Space+left drag");
  EXPECT_EQ(actions::keys_text(actions::row(ActionId::Riders)), "");
}

TEST(ActionTable, MarkedLabel) {
  EXPECT_EQ(actions::marked_label("Save As", 'A'), "Save &As");
  EXPECT_EQ(actions::marked_label("Cut", 't'), "Cu&t");
  EXPECT_EQ(actions::marked_label("Scenery", 'c'), "S&cenery");
  EXPECT_EQ(actions::marked_label("Fit to track", 'F'), "&Fit to track");
  EXPECT_EQ(actions::marked_label("Zoom in", 'I'), "Zoom &in");  // the letter in either case
  EXPECT_EQ(actions::marked_label("Lines & riders", 'R'), "Lines && &riders");
  EXPECT_EQ(actions::marked_label("Quit", 0), "Quit");
}

// The man page and the README say what the table says; on a difference the expected text is
// printed whole, ready to paste.
TEST(ActionTable, ManPageAndReadmeListEveryKey) {
  const std::string man = read_source("zandolo_studio/desktop/zandolo-studio.1.in");
  ASSERT_FALSE(man.empty());
  const std::string keys =
      block(man, ".SH KEYS\n", [](std::string_view line) { return !line.starts_with(".SH "); });
  EXPECT_EQ(keys, man_keys_section());

  if (std::getenv("ZANDOLO_PRINT_KEYS") != nullptr)
    std::cout << man_keys_section() << "@@\n" << readme_keys_table();
  const std::string readme = read_source("README.md");
  ASSERT_FALSE(readme.empty());
  const std::string table = block(readme, "| Keys | What they do |\n",
                                  [](std::string_view line) { return line.starts_with('|'); });
  EXPECT_EQ(table, readme_keys_table());
}
