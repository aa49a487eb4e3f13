// Saving and exporting: the save dialogs, the questions asked before unsaved edits or part of a
// track would be lost, the writes on a worker, and the progress bar of long loads and writes.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <memory>
#include <new>
#include <utility>

#include "main_window.hpp"
#include "write_answer.hpp"
#include "zandolo/studio/application_view.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

// The explicit length matters here too: a string_view may lack a closing zero byte.
QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Work shorter than this shows no bar, so quick loads and saves do not flicker.
constexpr int busy_delay_ms = 333;
// While the bar shows, it is redrawn about 20 times a second.
constexpr int busy_tick_ms = 50;
// The bar counts in whole steps, so a share of 0.25 becomes 250 of 1000.
constexpr int busy_steps = 1000;

}  // namespace

// Prepares the bar, the two ways to cancel and the watcher that receives finished writes. Button
// and Esc send the same message, so the Application alone decides what cancelling means.
void MainWindow::set_up_file_work() {
  busy_->setRange(0, busy_steps);
  busy_->setMaximumWidth(160);
  busy_->hide();
  cancel_button_->setText(u"Cancel"_s);
  cancel_button_->setToolTip(u"Stop the load or the save (Esc)"_s);
  cancel_button_->hide();
  connect(cancel_button_, &QToolButton::clicked, this, [this] { dispatch(message::CancelWork{}); });
  // Esc cancels only while something runs, so it stays free for the canvas otherwise.
  cancel_action_ = new QAction(u"Cancel"_s, this);
  cancel_action_->setShortcut(QKeySequence(Qt::Key_Escape));
  cancel_action_->setShortcutContext(Qt::WindowShortcut);
  cancel_action_->setEnabled(false);
  // The action sits in no menu here; adding it to the window is what makes its shortcut work.
  addAction(cancel_action_);
  connect(cancel_action_, &QAction::triggered, this, [this] { dispatch(message::CancelWork{}); });

  busy_delay_.setSingleShot(true);
  busy_delay_.setInterval(busy_delay_ms);
  // Both timers lead to refresh_busy(): the first shows the bar once the delay is over, the second
  // keeps it moving.
  connect(&busy_delay_, &QTimer::timeout, this, &MainWindow::refresh_busy);
  busy_tick_.setInterval(busy_tick_ms);
  connect(&busy_tick_, &QTimer::timeout, this, &MainWindow::refresh_busy);

  connect(&write_watcher_, &QFutureWatcher<WriteResult>::finished, this, [this] {
    // The path is taken out and left empty for the next write. Together with the request number it
    // lets write_answer() name the write even if the worker gave no result.
    WriteResult done = write_answer(write_watcher_.future(), std::exchange(running_write_path_, {}),
                                    running_write_.value_or(0));
    // Cleared before the dispatch, because handling the answer may start another write, whose
    // number a later reset would wipe out.
    running_write_.reset();
    if (done) dispatch(std::move(*done));
    emit export_handled();
  });
}

// Brings bar, Cancel button and Esc in line with the Application's state. It can be called at any
// time: the first call during work only starts the delay, and later ones show or advance the bar.
void MainWindow::refresh_busy() {
  const bool busy = app_.loading() || app_.writing();
  cancel_action_->setEnabled(busy);
  // Resetting the flag gives the next piece of work its own delay. Work done after 200 ms stops
  // the timer here, so its bar never appears.
  if (!busy) {
    busy_started_ = false;
    busy_delay_.stop();
    busy_tick_.stop();
    busy_->hide();
    cancel_button_->hide();
    return;
  }
  if (!busy_started_) {
    busy_started_ = true;
    busy_delay_.start();
    return;
  }
  if (busy_delay_.isActive()) return;  // not yet longer than a moment
  // A write takes precedence when a load is under way as well; with no progress object the bar
  // stands at 0.
  const format_core::Progress* progress =
      app_.writing() ? write_progress_.get() : load_progress_.get();
  busy_->setValue(progress ? static_cast<int>(progress->share() * busy_steps) : 0);
  busy_->show();
  cancel_button_->show();
  // An already running tick is left alone, since starting it again would put off its next timeout.
  if (!busy_tick_.isActive()) busy_tick_.start();
}

// One dialog serves Save As and Export; the flag picks the title, whether the document's own
// format is preselected, and which message carries the answer.
void MainWindow::show_save_dialog(bool export_copy) {
  // On the heap and shown with open(): the window stays live while the user chooses.
  auto* dialog =
      new QFileDialog(this, text(export_copy ? export_dialog::title : save_dialog::title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const auto& filter : save_dialog::filters) {
    filters << text(filter.label) + u" (*."_s + text(filter.extension) + u')';
  }
  dialog->setNameFilters(filters);
  // A name typed without an extension takes the chosen filter's, so it names a format.
  dialog->setDefaultSuffix(text(save_dialog::filters[0].extension));
  // Keeps the default suffix in step when the user picks another format, matching the filter by
  // the label its text begins with.
  connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& selected) {
    for (const auto& filter : save_dialog::filters) {
      if (selected.startsWith(text(filter.label))) dialog->setDefaultSuffix(text(filter.extension));
    }
  });
  if (!app_.track_path().empty()) {
    const QFileInfo source(QFile::decodeName(QByteArray::fromStdString(app_.track_path())));
    dialog->setDirectory(source.absolutePath());
    // Save As starts in the document's own format; Export offers the first one.
    for (qsizetype i = 0; !export_copy && i < filters.size(); ++i) {
      if (text(save_dialog::filters[static_cast<std::size_t>(i)].extension) == source.suffix()) {
        dialog->selectNameFilter(filters[i]);
        // The suffix is set along with the filter instead of relying on filterSelected, which
        // reports the user's choice.
        dialog->setDefaultSuffix(source.suffix());
      }
    }
    // Only the last extension is dropped, so "run.v2.json" is offered as "run.v2" and the default
    // suffix completes it.
    dialog->selectFile(source.completeBaseName());
  }
  connect(dialog, &QFileDialog::fileSelected, this, [this, export_copy](const QString& path) {
    // The path travels as the file system's own bytes, the form that track_path() is decoded from
    // above.
    std::string raw = QFile::encodeName(path).toStdString();
    if (export_copy) {
      dispatch(message::ExportTrackFile{std::move(raw)});
    } else {
      dispatch(message::SaveTrackFile{std::move(raw)});
    }
  });
  // A dismissed dialog is answered too, with no path, so the Application learns that the question
  // is closed.
  connect(dialog, &QFileDialog::rejected, this, [this, export_copy] {
    if (export_copy) {
      dispatch(message::ExportTrackFile{std::nullopt});
    } else {
      dispatch(message::SaveTrackFile{std::nullopt});
    }
  });
  dialog->open();
}

// Runs one write on a worker. Request, path, stop source and progress are set before the job
// starts, since the finished handler, stop_unwanted_write() and refresh_busy() read them.
void MainWindow::start_write(const Task& task) {
  running_write_ = task.request;
  running_write_path_ = task.path;
  // A stop source cannot be un-stopped, so each write gets a new one; otherwise a cancelled write
  // would stop the next at once.
  write_stop_ = std::stop_source();
  write_progress_ = std::make_shared<format_core::Progress>();
  const std::stop_token stop = write_stop_.get_token();
  // The worker shares the Application's copy of the track; the document is free to change.
  // A WriteTrack may come back unwritten, with losses to ask about; a WriteAgreed writes.
  const bool agreed = task.kind == Task::Kind::WriteAgreed;
  // The job holds its own shares of the track and the progress, so both outlive any replacement in
  // the window. The second function turns a failed job into an ordinary WriteFinished for the same
  // path and request.
  const QFuture<WriteResult> future = run_guarded(
      [track = app_.write_snapshot(), path = task.path, request = task.request, stop,
       progress = write_progress_, agreed] {
        return std::make_shared<message::WriteFinished>(
            agreed ? write_agreed(*track, path, request, stop, progress.get())
                   : write_track(*track, path, request, stop, progress.get()));
      },
      [path = task.path, request = task.request](JobFailure why) {
        return failed_write(path, request, why);
      });
  write_watcher_.setFuture(future);
}

// Asks the worker to stop once the Application's write request differs from the running one: with
// 7 running, anything but 7 stops it. This is only a request; running_write_ stays set until the
// finished handler runs.
void MainWindow::stop_unwanted_write() {
  if (running_write_ && app_.write_request() != running_write_) write_stop_.request_stop();
}

// Lists what the chosen format cannot keep and asks whether to write all the same. The box is not
// modal to the code: the function returns at once and the answer arrives as a message.
void MainWindow::ask_losses(const Task& task) {
  const QString name = text(visible_text(file_name(task.path), shown_characters));
  QString lines;
  for (const std::string& loss : app_.losses()) {
    lines += u"• "_s + text(visible_text(loss, tooltip_characters)) + u'\n';
  }
  auto* box = new QMessageBox(QMessageBox::Warning, u"Part of the track would be lost"_s,
                              name + u" cannot hold all of this track:"_s,
                              QMessageBox::Save | QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Plain text keeps a file name or loss containing markup from being read as formatting.
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(lines.trimmed());
  box->button(QMessageBox::Save)->setText(u"Write anyway"_s);
  // Enter and Esc both lead to Cancel, so losing part of a track takes a deliberate click.
  box->setDefaultButton(QMessageBox::Cancel);
  box->setEscapeButton(QMessageBox::Cancel);
  // The request number is captured with the question, so the answer names the write it belongs to.
  // Anything but the Save button counts as no.
  connect(box, &QMessageBox::finished, this, [this, box, request = task.request] {
    const bool write = box->clickedButton() == box->button(QMessageBox::Save);
    dispatch(message::LossesAnswered{request, write});
  });
  box->open();
}

void MainWindow::ask_unsaved() {
  const std::string& path = app_.track_path();
  const QString name =
      path.empty() ? u"the new track"_s : text(visible_text(file_name(path), shown_characters));
  auto* box = new QMessageBox(QMessageBox::Warning, u"Unsaved changes"_s,
                              u"Save the changes to "_s + name + u'?',
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(u"Changes that are not saved are lost."_s);
  // Enter saves and Esc cancels, so neither key throws edits away.
  box->setDefaultButton(QMessageBox::Save);
  box->setEscapeButton(QMessageBox::Cancel);
  connect(box, &QMessageBox::finished, this, [this, box] {
    using Answer = message::UnsavedAnswered::Answer;
    const QAbstractButton* clicked = box->clickedButton();
    // Whatever is neither Save nor Discard counts as Cancel, including no button at all.
    const Answer answer = clicked == box->button(QMessageBox::Save)      ? Answer::Save
                          : clicked == box->button(QMessageBox::Discard) ? Answer::Discard
                                                                         : Answer::Cancel;
    dispatch(message::UnsavedAnswered{answer});
  });
  box->open();
}

}  // namespace zandolo::studio
