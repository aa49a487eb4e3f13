#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QPushButton;

namespace zandolo::studio {

class WorkingDirectoryPanel;

/// File ▸ Open's chooser: a folder's tracks under the two filters, JSON first, then .trk.
/// The studio's own rather than QFileDialog, which writes ~/.config/QtProject.conf whenever it
/// is destroyed and hands back names that are not UTF-8 with their bytes lost.
class OpenTrackDialog : public QDialog {
  Q_OBJECT

 public:
  /// Starts in `folder` (raw bytes).
  OpenTrackDialog(const std::string& folder, QWidget* parent);

  [[nodiscard]] QComboBox* filters() const { return filters_; }
  [[nodiscard]] WorkingDirectoryPanel* files() const { return files_; }
  [[nodiscard]] QPushButton* open_button() const { return open_; }

 signals:
  /// The user chose a track: its raw path. The dialog then closes.
  void track_chosen(const std::string& path);

 private:
  void choose_current();

  QComboBox* filters_ = nullptr;
  WorkingDirectoryPanel* files_ = nullptr;
  QPushButton* open_ = nullptr;
};

}  // namespace zandolo::studio
