#pragma once

// Files and waits the window tests share. Every track file here is written by the tests.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <ostream>
#include <string_view>

/// Failing checks print texts, not UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace zandolo::studio::window_test {

/// A small JSON track: two standard lines, one acceleration line, one scenery line, a rider and
/// a red layer; every line lies in x -80 to 200, y -40 to 70.
inline constexpr std::string_view hill_json = R"({
  "label": "Fixture hill", "creator": "Tester", "version": "6.1", "duration": 2400,
  "lines": [
    {"id": 1, "type": 0, "x1": -50, "y1": 0, "x2": 50, "y2": 20},
    {"id": 2, "type": 0, "x1": 50, "y1": 20, "x2": 120, "y2": 60},
    {"id": 3, "type": 1, "x1": 120, "y1": 60, "x2": 200, "y2": 70},
    {"id": 4, "type": 2, "x1": -80, "y1": -30, "x2": 0, "y2": -40}
  ],
  "riders": [{"startPosition": {"x": 0, "y": -5}, "startVelocity": {"x": 0.4, "y": 0}}],
  "layers": [{"id": 0, "name": "#ff0000Base", "visible": true}]
})";

/// One line, far from the origin, so a view that does not follow it shows nothing.
inline constexpr std::string_view far_line_json = R"({
  "version": "6.2",
  "lines": [{"id": 1, "type": 0, "x1": 5000, "y1": 5000, "x2": 5400, "y2": 5100}]
})";

/// A menu's or an entry's text as shown, without the marker of its mnemonic.
inline QString shown_text(const QAction* action) { return action->iconText(); }

inline QString write_file(const QTemporaryDir& dir, const QString& name, std::string_view bytes) {
  const QString path = dir.filePath(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

/// Runs the event loop until `done` holds or five seconds pass.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

/// Waits for the window of a started studio process to be mapped, then presses `keys` in it as
/// a person would. False when no window showed.
inline bool press_keys_in_window(const QProcess& studio, const QString& keys) {
  using namespace Qt::StringLiterals;
  QString window_id;
  const bool mapped = wait_until(
      [&] {
        QProcess search;
        search.start(u"xdotool"_s,
                     {u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                      QString::number(studio.processId()), u"--name"_s, u"Zandolo Studio"_s});
        search.waitForFinished();
        window_id =
            QString::fromUtf8(search.readAllStandardOutput()).split(u'\n').value(0).trimmed();
        return !window_id.isEmpty();
      },
      15000);
  if (!mapped) return false;
  QProcess::execute(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window_id, u"key"_s,
                                   u"--clearmodifiers"_s, keys});
  return true;
}

}  // namespace zandolo::studio::window_test
