#pragma once

#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>

#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/canvas/viewport.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/studio/track_edits.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zandolo::studio {

/// One selected line as the inspector shows it.
struct ShownLineFields {
  canvas::LineKind kind = canvas::LineKind::Standard;
  canvas::Point a;
  canvas::Point b;
  double multiplier = 0.0;  ///< solid lines only, like the three below
  bool flipped = false;
  bool left_extended = false;
  bool right_extended = false;
};

/// What the inspector shows of several selected lines.
struct ShownSelection {
  std::size_t standard = 0;
  std::size_t acceleration = 0;
  std::size_t scenery = 0;
  std::optional<canvas::Box> bounds;
};

/// The inspector's editable part: the selected line's fields or a summary of several, and the
/// track's texts. Each finished change is handed on once, as one edit.
class InspectorFields : public QWidget {
  Q_OBJECT

 public:
  explicit InspectorFields(QWidget* parent = nullptr);

  void show_nothing_selected();
  void show_line(const ShownLineFields& line);
  void show_lines(const ShownSelection& lines);
  /// The track's title, artist, description, song name and offset; nothing is copied but what
  /// the fields show.
  void show_texts(const format_core::Track& track);

  [[nodiscard]] QLineEdit* multiplier_field() const { return multiplier_; }
  [[nodiscard]] QCheckBox* flipped_box() const { return flipped_; }
  [[nodiscard]] QCheckBox* left_box() const { return left_; }
  [[nodiscard]] QCheckBox* right_box() const { return right_; }
  [[nodiscard]] QLineEdit* title_field() const { return title_; }
  [[nodiscard]] QLineEdit* artist_field() const { return artist_; }
  [[nodiscard]] QLineEdit* description_field() const { return description_; }
  [[nodiscard]] QLineEdit* song_field() const { return song_; }
  [[nodiscard]] QLineEdit* offset_field() const { return offset_; }
  [[nodiscard]] QLabel* selection_summary() const { return summary_; }

 signals:
  /// The selected solid line's fields as the person left them.
  void line_fields_edited(double multiplier, bool flipped, bool left_extended, bool right_extended);
  /// One of the track's texts as the person left it; an emptied field clears it.
  void text_edited(zandolo::studio::TrackText which, std::optional<std::string> text);
  void offset_edited(std::optional<double> offset);

 private:
  void line_field_done();
  void text_field_done(QLineEdit* field);
  void offset_field_done();

  QLabel* summary_ = nullptr;
  QWidget* solid_fields_ = nullptr;
  QLineEdit* multiplier_ = nullptr;
  QCheckBox* flipped_ = nullptr;
  QCheckBox* left_ = nullptr;
  QCheckBox* right_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* artist_ = nullptr;
  QLineEdit* description_ = nullptr;
  QLineEdit* song_ = nullptr;
  QLineEdit* offset_ = nullptr;
  std::optional<ShownLineFields> line_;
  QString shown_texts_[4];  // what the text fields were filled with, in TrackText order
  std::optional<double> offset_shown_;
  bool filling_ = false;  // fields being filled from the document are not edits
};

}  // namespace zandolo::studio
