#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "zandolo/studio/message.hpp"

namespace zandolo::studio {

/// Runs each read and parse on a thread of its own that nobody waits for. A superseded load is
/// asked to stop and lets go within a chunk of work; closing the window never waits for a load,
/// not even one stuck in a read that never returns (a named pipe nobody writes). A thread pool
/// would not do: Qt waits for the pool's threads when the program ends.
class LoadRunner : public QObject {
 public:
  using Done = std::function<void(message::ParseTrackFile)>;

  /// `done` gets each finished load on the UI thread, a stopped one as an interrupted read.
  LoadRunner(Done done, QObject* parent);
  /// Stops every load and abandons it: its result goes nowhere.
  ~LoadRunner() override;

  /// `progress`, when given, follows the parse; the load thread shares it.
  void start(std::string path, std::uint64_t request,
             std::shared_ptr<format_core::Progress> progress = nullptr);
  /// Asks every load except `keep` to stop; their results are no longer wanted.
  void stop_all_but(std::optional<std::uint64_t> keep);
  /// Loads started and not yet delivered nor stopped.
  [[nodiscard]] std::size_t running() const { return running_.size(); }

 private:
  struct Mailbox;
  void launch(std::string path, std::uint64_t request, std::stop_token stop,
              std::shared_ptr<format_core::Progress> progress);

  Done done_;
  std::shared_ptr<Mailbox> mailbox_;  // shared with every load thread
  std::map<std::uint64_t, std::stop_source> running_;
};

}  // namespace zandolo::studio
