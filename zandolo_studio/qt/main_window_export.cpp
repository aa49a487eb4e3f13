// File ▸ Export: the save dialog and the write on a worker.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "main_window.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

void MainWindow::show_export_dialog() {
  // On the heap and shown with open(): the window stays live while the user chooses.
  auto* dialog = new QFileDialog(this, text(export_dialog::title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const auto& filter : export_dialog::filters) {
    filters << text(filter.label) + u" (*."_s + text(filter.extension) + u')';
  }
  dialog->setNameFilters(filters);
  // A name typed without an extension takes the chosen filter's, so it names a format.
  dialog->setDefaultSuffix(text(export_dialog::filters[0].extension));
  connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& selected) {
    for (const auto& filter : export_dialog::filters) {
      if (selected.startsWith(text(filter.label))) dialog->setDefaultSuffix(text(filter.extension));
    }
  });
  if (!app_.track_path().empty()) {
    const QFileInfo source(QFile::decodeName(QByteArray::fromStdString(app_.track_path())));
    dialog->setDirectory(source.absolutePath());
    dialog->selectFile(source.completeBaseName());
  }
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    dispatch(message::ExportTrackFile{QFile::encodeName(path).toStdString()});
  });
  connect(dialog, &QFileDialog::rejected, this,
          [this] { dispatch(message::ExportTrackFile{std::nullopt}); });
  dialog->open();
}

void MainWindow::start_export(std::string path, std::uint64_t request) {
  // The Application keeps this track in place until the answer comes back.
  const format_core::Track* track = &app_.state().track;
  export_watcher_.setFuture(
      QtConcurrent::run(QThreadPool::globalInstance(), [track, path = std::move(path), request] {
        return std::make_shared<message::ExportFinished>(export_track(*track, path, request));
      }));
}

}  // namespace zandolo::studio
