#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zandolo::format_core {

/// A layer colour, one byte a channel.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Layer {
  std::uint32_t id = 0;
  std::optional<std::string> name;  ///< without any colour prefix
  std::optional<std::uint32_t> folder_id;
  std::optional<Rgb> color;
  std::optional<bool> visible;
  std::optional<bool> editable;
  bool operator==(const Layer&) const = default;
};

/// Starts from an id with every other field absent; a built layer is these values unchanged.
struct LayerBuilder {
  std::uint32_t id = 0;
  std::optional<std::string> name;
  std::optional<std::uint32_t> folder_id;
  std::optional<Rgb> color;
  std::optional<bool> visible;
  std::optional<bool> editable;

  explicit LayerBuilder(std::uint32_t layer_id) : id(layer_id) {}
  // C++ cannot name a field and its setter alike, so setters carry `set_`.
  LayerBuilder& set_name(std::string text) & {
    name = std::move(text);
    return *this;
  }
  LayerBuilder&& set_name(std::string text) && { return std::move(set_name(std::move(text))); }
  [[nodiscard]] Layer build() && {
    return Layer{id, std::move(name), folder_id, color, visible, editable};
  }
};

}  // namespace zandolo::format_core
