#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zandolo::tool {

inline constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;

/// What a word on the command line names, so that completion offers the right files.
enum class WordKind { Track, Png, Number };

struct Option {
  std::string_view name;   ///< "--size"
  std::string_view value;  ///< the value's placeholder ("WxH"), empty for a flag
  WordKind value_kind = WordKind::Number;
  std::string_view help;  ///< one line for the command's usage, empty when the synopsis says all
};

struct Command {
  std::string_view name;
  /// The operands and options after the name, as usage and the man page write them:
  /// "FILE -o OUT.png [--size WxH]"; a trailing "..." repeats the last operand.
  std::string_view synopsis;
  std::string_view summary;  ///< for --help
  std::span<const Option> options;
  std::span<const WordKind> operands;  ///< what each operand names, in order
  int (*run)(std::span<const std::string_view> args);
};

/// Every command of the tool, in the order --help lists them; the man page's synopsis and the
/// bash completion say the same.
[[nodiscard]] std::span<const Command> commands();

/// "usage: zandolo-track NAME SYNOPSIS", then a line for each option that has help.
[[nodiscard]] std::string usage_text(std::string_view name);

/// What --help prints.
[[nodiscard]] std::string help_text();

/// The whole tool after its own name: a command and its words, or --help, --version.
int run(std::span<const std::string_view> args);

/// Writes the command's usage to standard error, `why` first when there is one; exit status 2.
int usage_error(std::string_view name, std::string_view why = {});

/// The arguments with the first "--" taken out, and how many came before it: everything after
/// it is an operand, even a word that starts with "-".
struct Words {
  std::vector<std::string_view> words;
  std::size_t options_end;
};
[[nodiscard]] Words split_at_double_dash(std::span<const std::string_view> args);

/// Prints to standard output, every byte checked; on failure one line on standard error.
bool print(std::string_view text);

}  // namespace zandolo::tool
