/*
 * Lists one folder off the main thread and shows the result in a panel that follows the folder as
 * it changes. A new folder, a new extension, a watcher signal or a timer leads to relist(), which
 * starts a job; when the job finishes, take() swaps the rows in and emits listed(). The running_
 * and again_ flags keep a model to one listing at a time. The panel saves its current row just
 * before the swap and puts it back on listed(), or selects the loaded track instead. Paths stay
 * raw bytes throughout and become QString only for display, the watcher and name comparison.
 */
#include "working_directory.hpp"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "elided_label.hpp"
#include "guarded_run.hpp"
#include "zandolo/studio/application_view.hpp"
#include "zandolo/studio/folder_listing.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

namespace fs = std::filesystem;

// For display only: the raw bytes cannot be had back from this text, which is why an Entry keeps
// its name beside it.
QString shown_name(std::string_view raw) {
  const std::string visible = visible_text(raw, shown_characters);
  return QString::fromUtf8(visible.data(), qsizetype(visible.size()));
}

QString watched(const std::string& raw) {
  return QFile::decodeName(QByteArray::fromStdString(raw));
}

// Changes arrive in bursts (a copy of many files); one listing follows each burst.
constexpr int settle_ms = 150;
// How often a folder whose listing reported a problem is listed again.
constexpr int look_again_ms = 1000;

}  // namespace

std::string raw_path(const QString& path) {
  if (!path.contains(QChar(QChar::ReplacementCharacter)))
    return QFile::encodeName(path).toStdString();
  // Each part with a replacement character is looked up among its folder's entries.
  std::string raw = path.startsWith(u'/') ? "/" : "";
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
    std::string found = QFile::encodeName(part).toStdString();
    if (part.contains(QChar(QChar::ReplacementCharacter))) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(raw.empty() ? "." : raw, error)) {
        const std::string name = entry.path().filename().native();
        if (QFile::decodeName(QByteArray::fromStdString(name)) == part) {
          found = name;
          break;
        }
      }
    }
    // raw is empty only before the first part of a relative path, which must not gain a leading
    // slash.
    raw = raw.empty() ? found : joined_path(raw, found);
  }
  return raw;
}

DirectoryModel::DirectoryModel(QObject* parent) : QAbstractListModel(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(settle_ms);
  connect(&settle_, &QTimer::timeout, this, &DirectoryModel::relist);
  missing_.setInterval(look_again_ms);
  connect(&missing_, &QTimer::timeout, this, &DirectoryModel::relist);
  // A running timer is not started again, so a folder that changes without pause is still listed,
  // instead of the listing being put off for as long as the changes last.
  const auto changed = [this] {
    if (!settle_.isActive()) settle_.start();
  };
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  connect(&listing_, &QFutureWatcherBase::finished, this,
          [this] { take(result_of(listing_.future())); });
}

// Cut first, so that no finished listing reaches take() while the members are being destroyed. A
// job still running holds its own copies of the folder and extension and does not touch the model.
DirectoryModel::~DirectoryModel() { listing_.disconnect(this); }

void DirectoryModel::set_folder(std::string folder) {
  folder_ = normal_path(std::move(folder));
  watch();
  relist();
}

void DirectoryModel::set_extension(std::string extension) {
  extension_ = std::move(extension);
  relist();
}

void DirectoryModel::set_highlighted(std::string path) {
  highlighted_ = path.empty() ? std::string() : normal_path(std::move(path));
  // Both the row losing the bold font and the one gaining it may be on show, so all rows are
  // announced, for the font alone. With no rows, rowCount() - 1 would be -1.
  if (!entries_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {Qt::FontRole});
}

std::string DirectoryModel::path_of(int row) const {
  const Entry& e = entry(row);
  return e.name == ".." ? parent_folder(folder_) : joined_path(folder_, e.name);
}

QModelIndex DirectoryModel::index_of(std::string_view name) const {
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    if (entries_[row].name == name) return index(int(row));
  }
  return {};
}

int DirectoryModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: no row has children.
  return parent.isValid() ? 0 : int(entries_.size());
}

QVariant DirectoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Entry& e = entries_[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return e.shown;
    case Qt::ToolTipRole:
      return e.name == ".." ? u"The folder above"_s : e.shown;
    case Qt::DecorationRole:
      return QApplication::style()->standardIcon(e.folder ? QStyle::SP_DirIcon
                                                          : QStyle::SP_FileIcon);
    case Qt::FontRole: {
      // Whole paths are compared, so a file of the same name in another folder is not shown in
      // bold.
      if (e.folder || highlighted_.empty() || joined_path(folder_, e.name) != highlighted_)
        return {};
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    default:
      return {};
  }
}

// Static and given its arguments by value, because it runs on a worker while the model may change.
// The shown text is made here too, which spares data() that work for each paint.
std::shared_ptr<DirectoryModel::Listing> DirectoryModel::list(std::string folder,
                                                              std::string extension) {
  FolderListing found = list_folder(std::move(folder), extension);
  auto listing = std::make_shared<Listing>();
  listing->folder = std::move(found.folder);
  listing->problem = QString::fromStdString(found.problem);
  listing->entries.reserve(found.entries.size());
  for (FolderEntry& entry : found.entries) {
    // Made before entry.name is moved from on the next line.
    QString shown = shown_name(entry.name);
    listing->entries.push_back({std::move(entry.name), entry.folder, std::move(shown)});
  }
  return listing;
}

// Requests that come during a listing only set again_, so ten of them cost one further listing,
// started by take().
void DirectoryModel::relist() {
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  listing_.setFuture(run_guarded(
      [folder = folder_, extension = extension_] { return list(folder, extension); },
      [folder = folder_](JobFailure why) {
        // Only ".." and the reason, so the panel says why and its user can still climb out.
        auto listing = std::make_shared<Listing>();
        listing->folder = folder;
        // The root has no folder above it.
        if (folder != "/") listing->entries.push_back({"..", true, u".."_s});
        const std::string_view words = failure_text(why);
        listing->problem = u"This folder could not be listed: "_s +
                           QString::fromUtf8(words.data(), qsizetype(words.size())) + u'.';
        return listing;
      }));
}

void DirectoryModel::take(std::shared_ptr<Listing> listing) {
  // Cleared before anything else: the relist() calls below would otherwise only set again_ and no
  // job would start.
  running_ = false;
  if (!listing) {
    // Not even the failure could be told: the folder shows nothing, and is looked at again.
    listing =
        std::make_shared<Listing>(Listing{folder_, {}, u"This folder could not be listed."_s});
  }
  if (listing->folder != folder_) {
    relist();  // another folder was asked for meanwhile
    return;
  }
  // A folder that keeps changing still shows each listing; the next one follows at once.
  if (std::exchange(again_, false)) relist();
  // This signals the panel to note its current row and scroll position, so listed_folder_ and
  // entries_ must still be the old ones here.
  beginResetModel();
  listed_folder_ = listing->folder;
  entries_ = std::move(listing->entries);
  problem_ = std::move(listing->problem);
  endResetModel();
  watch();  // a folder made again is a new one to the watcher
  // The timer repeats until a listing comes back without a problem.
  if (problem_.isEmpty()) {
    missing_.stop();
  } else if (!missing_.isActive()) {
    missing_.start();
  }
  emit listed();
}

// The parent is watched as well, since a folder that is deleted and made again shows up as a
// change there. Paths already watched are left alone, and one that does not exist is skipped until
// a later listing calls this again.
void DirectoryModel::watch() {
  const QStringList wanted{watched(folder_), watched(parent_folder(folder_))};
  const QStringList current = watcher_.directories();
  for (const QString& path : current) {
    if (!wanted.contains(path)) watcher_.removePath(path);
  }
  for (const QString& path : wanted) {
    if (!current.contains(path) && QFile::exists(path)) watcher_.addPath(path);
  }
}

WorkingDirectoryPanel::WorkingDirectoryPanel(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  path_ = new ElidedLabel(this);
  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  // Lets the panel be made narrower than the text would ask for.
  problem_->setMinimumWidth(1);
  problem_->hide();
  model_ = new DirectoryModel(this);
  view_ = new QListView(this);
  view_->setModel(model_);
  view_->setMinimumWidth(1);
  view_->setUniformItemSizes(true);
  view_->setIconSize(QSize(16, 16));  // 50,000 names lay out without measuring each
  view_->setTextElideMode(Qt::ElideMiddle);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  column->addWidget(path_);
  column->addWidget(problem_);
  column->addWidget(view_, 1);
  connect(view_, &QListView::activated, this, &WorkingDirectoryPanel::activate);
  // A listing of the same folder replaces every row; the row the user was on and the scroll
  // position come back by name.
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    const QModelIndex current = view_->currentIndex();
    kept_folder_ = model_->listed_folder();
    kept_current_ = current.isValid() ? model_->entry(current.row()).name : std::string();
    kept_scroll_ = view_->verticalScrollBar()->value();
  });
  connect(model_, &DirectoryModel::listed, this, [this] {
    problem_->setText(model_->problem());
    problem_->setVisible(!model_->problem().isEmpty());
    // Entering "/a/b" from "/a" leaves kept_folder_ at "/a", so the old row is not looked for. If
    // the kept name has gone from the same folder, index_of() gives an invalid index and no row is
    // current.
    if (kept_folder_ == model_->folder() && !kept_current_.empty()) {
      view_->setCurrentIndex(model_->index_of(kept_current_));
      // Comes after the current row is set, as that can scroll the view by itself.
      view_->verticalScrollBar()->setValue(kept_scroll_);
    } else {
      select_highlighted();
    }
  });
}

void WorkingDirectoryPanel::show_folder(std::string folder) {
  model_->set_folder(std::move(folder));
  // Read back from the model, so the label shows the normalized path.
  path_->set_full_text(shown_name(model_->folder()));
}

void WorkingDirectoryPanel::show_loaded(const std::string& path) {
  loaded_ = path;
  model_->set_highlighted(path);
  // With no track loaded the mark is cleared and the folder stays as it is.
  if (path.empty()) return;
  std::string folder = parent_folder(normal_path(path));
  if (folder != model_->folder()) {
    show_folder(std::move(folder));  // selected once listed
  } else {
    // No new listing is started for the same folder, so the row is selected here.
    select_highlighted();
  }
}

void WorkingDirectoryPanel::select_highlighted() {
  if (loaded_.empty()) return;
  const std::string loaded = normal_path(loaded_);
  if (parent_folder(loaded) != model_->folder()) return;
  // "/runs/a.json" is looked up as "a.json". A track not among the rows leaves the current row
  // alone.
  const QModelIndex row = model_->index_of(loaded.substr(loaded.rfind('/') + 1));
  if (row.isValid()) view_->setCurrentIndex(row);
}

void WorkingDirectoryPanel::activate(const QModelIndex& index) {
  if (!index.isValid()) return;
  const std::string path = model_->path_of(index.row());
  if (model_->entry(index.row()).folder) {
    show_folder(path);
  } else {
    emit track_chosen(path);
  }
}

}  // namespace zandolo::studio
