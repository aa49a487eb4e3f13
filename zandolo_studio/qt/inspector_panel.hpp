#pragma once

#include <QWidget>

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/track.hpp"

class QLabel;
class QTreeWidget;

namespace zandolo::studio {

class InspectorFields;
class OverviewWidget;

/// The Inspector panel's contents: the overview of the whole track on top, then the track's
/// facts, read-only, one value a row, cut to the panel's width with the whole value in a tooltip.
class InspectorPanel : public QWidget {
  Q_OBJECT

 public:
  explicit InspectorPanel(QWidget* parent = nullptr);

  /// Shows the facts of `track` as read.
  void show_track(const format_core::Track& track);
  /// Shows the document's facts: `track`'s texts, riders and layers, its lines as counted.
  void show_track(const format_core::Track& track, const canvas::TrackSummary& lines);

  [[nodiscard]] OverviewWidget* overview() const { return overview_; }
  /// The selection's fields and the track's texts, editable.
  [[nodiscard]] InspectorFields* fields() const { return fields_; }
  [[nodiscard]] QTreeWidget* facts() const { return facts_; }
  /// Shown in place of the facts while the document is empty.
  [[nodiscard]] QLabel* empty_note() const { return empty_; }

 private:
  OverviewWidget* overview_ = nullptr;
  InspectorFields* fields_ = nullptr;
  QTreeWidget* facts_ = nullptr;
  QLabel* empty_ = nullptr;
};

}  // namespace zandolo::studio
