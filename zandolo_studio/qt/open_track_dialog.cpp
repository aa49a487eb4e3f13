/*
 * Lays out a track list above an extension filter and Open and Cancel buttons, and ends in one
 * signal carrying the chosen path. Open re-emits the list view's activated signal, so the panel
 * alone decides what a row means; its track_chosen is what gets forwarded and closes the dialog.
 */
#include "open_track_dialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "working_directory.hpp"
#include "zandolo/studio/task.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

OpenTrackDialog::OpenTrackDialog(const std::string& folder, QWidget* parent) : QDialog(parent) {
  setWindowTitle(text(open_dialog::title));
  resize(560, 420);
  auto* column = new QVBoxLayout(this);
  files_ = new WorkingDirectoryPanel(this);
  column->addWidget(files_, 1);
  filters_ = new QComboBox(this);
  for (const auto& filter : open_dialog::filters) {
    filters_->addItem(text(filter.label) + u" (*."_s + text(filter.extension) + u')',
                      text(filter.extension));
  }
  column->addWidget(filters_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
  open_ = buttons->button(QDialogButtonBox::Open);
  column->addWidget(buttons);

  const auto use_filter = [this](int index) {
    files_->model()->set_extension(QString(filters_->itemData(index).toString()).toStdString());
  };
  // The combo box selected its first item while it was being filled, before the connection below
  // exists, so that filter is applied by hand, ahead of listing the folder.
  use_filter(0);
  connect(filters_, &QComboBox::currentIndexChanged, this, use_filter);
  files_->show_folder(folder);
  connect(files_, &WorkingDirectoryPanel::track_chosen, this, [this](const std::string& path) {
    emit track_chosen(path);
    accept();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &OpenTrackDialog::choose_current);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void OpenTrackDialog::choose_current() {
  // The same as activating the selected row: a folder is entered, a track chosen.
  const QModelIndex current = files_->view()->currentIndex();
  // With no current row Open does nothing and the dialog stays.
  if (current.isValid()) emit files_->view()->activated(current);
}

}  // namespace zandolo::studio
