#pragma once

#include <QAbstractListModel>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListView;

namespace zandolo::studio {

class ElidedLabel;

/// One folder's tracks and subfolders, listed on a worker and followed as the folder changes.
/// Names keep the bytes the system gave, so a name that is not UTF-8 still opens; what is shown
/// is made visible (bad bytes as U+FFFD, bidirectional marks escaped) and never reversed.
class DirectoryModel : public QAbstractListModel {
  Q_OBJECT

 public:
  struct Entry {
    std::string name;  ///< raw bytes; ".." for the folder above
    bool folder = false;
    QString shown;
  };

  explicit DirectoryModel(QObject* parent = nullptr);
  ~DirectoryModel() override;

  /// Lists `folder` (raw bytes, absolute) from now on.
  void set_folder(std::string folder);
  [[nodiscard]] const std::string& folder() const { return folder_; }
  /// The folder the rows now shown were listed from (the last listing may be of another).
  [[nodiscard]] const std::string& listed_folder() const { return listed_folder_; }
  /// Which extensions count as tracks here: both ("trk" and "json") when empty.
  void set_extension(std::string extension);
  /// The loaded track's path (raw bytes), shown in bold.
  void set_highlighted(std::string path);

  [[nodiscard]] const Entry& entry(int row) const { return entries_[std::size_t(row)]; }
  /// The full raw path of a row's entry.
  [[nodiscard]] std::string path_of(int row) const;
  /// The row of the entry with this raw name, or an invalid index.
  [[nodiscard]] QModelIndex index_of(std::string_view name) const;
  /// Why the folder shows nothing but "..": it is gone or cannot be read; empty otherwise.
  [[nodiscard]] const QString& problem() const { return problem_; }
  /// True while a listing is under way.
  [[nodiscard]] bool listing() const { return running_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  /// A listing finished and the rows were replaced.
  void listed();

 private:
  struct Listing {
    std::string folder;
    std::vector<Entry> entries;
    QString problem;
  };
  static std::shared_ptr<Listing> list(std::string folder, std::string extension);
  void relist();
  void take(std::shared_ptr<Listing> listing);
  void watch();

  std::string folder_;
  std::string listed_folder_;
  std::string extension_;
  std::string highlighted_;
  std::vector<Entry> entries_;
  QString problem_;
  bool running_ = false;
  bool again_ = false;
  QFileSystemWatcher watcher_;
  QTimer settle_;   // changes come in bursts; one listing follows each burst
  QTimer missing_;  // a vanished folder is looked for again now and then
  QFutureWatcher<std::shared_ptr<Listing>> listing_;
};

/// The Working Directory panel: the folder's path, a note when it cannot be read, and its
/// subfolders and tracks. Activating a folder enters it; activating a track asks to open it.
class WorkingDirectoryPanel : public QWidget {
  Q_OBJECT

 public:
  explicit WorkingDirectoryPanel(QWidget* parent = nullptr);

  void show_folder(std::string folder);
  [[nodiscard]] DirectoryModel* model() const { return model_; }
  [[nodiscard]] QListView* view() const { return view_; }
  [[nodiscard]] QLabel* problem_note() const { return problem_; }
  /// Marks the loaded track and shows its folder.
  void show_loaded(const std::string& path);

 signals:
  /// A track was activated: its raw path.
  void track_chosen(const std::string& path);

 private:
  void activate(const QModelIndex& index);
  void select_highlighted();

  ElidedLabel* path_ = nullptr;
  QLabel* problem_ = nullptr;
  QListView* view_ = nullptr;
  DirectoryModel* model_ = nullptr;
  std::string loaded_;
  std::string kept_folder_;  // what the view showed before the rows were replaced
  std::string kept_current_;
  int kept_scroll_ = 0;
};

/// The raw bytes of a path Qt decoded. A name that is not UTF-8 came back from Qt with
/// replacement characters; its bytes are found again by listing the folders along the path.
[[nodiscard]] std::string raw_path(const QString& path);

}  // namespace zandolo::studio
