#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace zandolo::format_core {

/// Formats items [0, count) in chunks of `chunk` on up to `workers` tasks at once and hands each
/// chunk's result to `deliver` in order, so a million-line track streams out without a second
/// copy of it in memory. `format(begin, Buffer)` formats the chunk starting at `begin` into the
/// buffer it is given (empty the first time); `deliver(Result&)` takes the result and hands back
/// its buffer, which goes out again so no page is touched twice. `go_on()` is asked before each
/// chunk and stops the run when false; chunks already started are still delivered.
template <class Buffer, class Format, class Deliver, class GoOn>
void format_chunks_in_order(std::size_t count, std::size_t chunk, std::size_t workers,
                            const Format& format, Deliver&& deliver, GoOn&& go_on) {
  using Result = std::invoke_result_t<const Format&, std::size_t, Buffer>;
  std::deque<std::future<Result>> pending;
  std::vector<Buffer> spare;
  const auto deliver_oldest = [&] {
    Result done = pending.front().get();
    pending.pop_front();
    spare.push_back(deliver(done));
  };
  for (std::size_t begin = 0; begin < count && go_on(); begin += chunk) {
    Buffer buffer{};
    if (!spare.empty()) {
      buffer = std::move(spare.back());
      spare.pop_back();
    }
    try {
      pending.push_back(std::async(
          std::launch::async, [&format, begin](Buffer b) { return format(begin, std::move(b)); },
          std::move(buffer)));
    } catch (const std::system_error&) {  // no thread to be had: format it here
      std::promise<Result> done;
      done.set_value(format(begin, Buffer{}));
      pending.push_back(done.get_future());
    }
    while (pending.size() > workers) deliver_oldest();
  }
  while (!pending.empty()) deliver_oldest();
}

}  // namespace zandolo::format_core
