#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <cstdint>
#include <memory>

#include "zandolo/canvas/line_index.hpp"

namespace zandolo::studio {

class Application;

/// Keeps the document's line index cheap: when the Application asks for a fresh grid (a big
/// track just loaded, or many lines edited since the last grid), builds it on a worker and
/// hands it back. Call `poll` after anything that may change the document.
class LineIndexKeeper : public QObject {
  Q_OBJECT

 public:
  LineIndexKeeper(Application& app, QObject* parent);
  ~LineIndexKeeper() override;

  void poll();
  /// A grid is being built.
  [[nodiscard]] bool busy() const { return request_ != 0; }

 signals:
  /// The Application holds the fresh grid: the canvas takes `line_index()` again.
  void rebuilt();

 private:
  void finished();

  Application* app_;
  std::uint64_t request_ = 0;
  QFutureWatcher<std::shared_ptr<const canvas::LineIndex>> watcher_;
};

}  // namespace zandolo::studio
