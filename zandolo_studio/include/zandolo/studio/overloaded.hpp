#pragma once

namespace zandolo::studio {

/// Visits a variant with one lambda per alternative.
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;  // clang 16 does not deduce aggregates yet

}  // namespace zandolo::studio
