#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zandolo::format_core {

struct LayerFolder {
  std::uint32_t id = 0;  ///< matched by Layer::folder_id
  std::optional<std::string> name;
  std::optional<bool> visible;
  std::optional<bool> editable;
  bool operator==(const LayerFolder&) const = default;
};

/// Starts from an id with every other field absent; a built folder is these values unchanged.
struct LayerFolderBuilder {
  std::uint32_t id = 0;
  std::optional<std::string> name;
  std::optional<bool> visible;
  std::optional<bool> editable;

  explicit LayerFolderBuilder(std::uint32_t folder_id) : id(folder_id) {}
  LayerFolderBuilder& set_name(std::string text) & {
    name = std::move(text);
    return *this;
  }
  LayerFolderBuilder&& set_name(std::string text) && {
    return std::move(set_name(std::move(text)));
  }
  [[nodiscard]] LayerFolder build() && {
    return LayerFolder{id, std::move(name), visible, editable};
  }
};

}  // namespace zandolo::format_core
