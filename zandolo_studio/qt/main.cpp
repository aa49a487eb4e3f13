#include <unistd.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "main_window.hpp"
#include "zandolo/version.hpp"

using namespace Qt::StringLiterals;

namespace {

constexpr int exit_ok = 0, exit_failed = 1;

constexpr std::string_view help_text =
    "usage: zandolo-studio [OPTION]... [FILE]\n\n"
    "Opens .trk and .json tracks and shows their lines.\n\n"
    "arguments:\n"
    "  FILE           a track to open at start\n\n"
    "options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "  Qt's own options are taken too: -platform NAME, -display DISPLAY, -style STYLE, ...\n\n"
    "Exit status: 0 when the window is closed, 1 when the studio cannot start.\n";

/// --help and --version answer before the QApplication exists, so they work where no display
/// does: on a build machine, over ssh, in a package check.
std::optional<int> answer_without_display(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;  // what follows is a file name, even "--help"
    if (arg == "-h" || arg == "--help" || arg == "--help-all") {
      std::cout << help_text << std::flush;
      return exit_ok;
    }
    if (arg == "-v" || arg == "--version") {
      std::cout << "zandolo-studio " << zandolo::version << std::endl;
      return exit_ok;
    }
  }
  return std::nullopt;
}

// What Qt said before the application stood; it becomes the reason if start-up fails.
std::string early_messages;
QtMessageHandler default_handler = nullptr;

/// Until the QApplication stands, a fatal message (no display, no platform plugin) is a
/// start-up failure: one "Error: " line on standard error and status 1, not an abort.
void start_up_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (!early_messages.empty()) early_messages += "; ";
    early_messages += message.simplified().toStdString();
    return;
  }
  // Qt's own text runs on over several sentences of advice; the first one says what failed.
  std::string reason = message.simplified().toStdString();
  if (const auto stop = reason.find(". "); stop != std::string::npos) reason.resize(stop);
  if (!early_messages.empty()) reason += " (" + early_messages + ")";
  const std::string line = "Error: " + reason + "\n";
  (void)context;
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(exit_failed);
}

/// The file argument's own bytes. Qt's decoded copy turns a name that is not UTF-8 into
/// replacement characters, and such a file could then neither be read nor judged by its
/// extension; argv still holds the bytes once Qt has taken out its own options.
std::string raw_argument(int argc, char** argv, const QString& decoded) {
  for (int i = 1; i < argc; ++i) {
    if (QString::fromLocal8Bit(argv[i]) == decoded) return argv[i];
  }
  return QFile::encodeName(decoded).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = answer_without_display(argc, argv)) return *status;
  default_handler = qInstallMessageHandler(start_up_handler);
  QApplication app(argc, argv);
  qInstallMessageHandler(default_handler);
  // Start-up chatter only explains a failure; a studio that started writes nothing.
  early_messages.clear();

  QApplication::setOrganizationName(u"Zandolo"_s);
  QApplication::setApplicationName(u"Zandolo Studio"_s);
  QApplication::setApplicationVersion(
      QString::fromUtf8(zandolo::version.data(), qsizetype(zandolo::version.size())));
  QApplication::setDesktopFileName(u"org.zandolo.studio"_s);
  QApplication::setWindowIcon(QIcon::fromTheme(u"zandolo-studio"_s));

  QCommandLineParser parser;
  parser.setApplicationDescription(u"Opens .trk and .json tracks and shows their lines."_s);
  parser.addPositionalArgument(u"file"_s, u"A track to open at start."_s, u"[FILE]"_s);
  parser.process(app);
  if (parser.positionalArguments().size() > 1) {
    std::cerr << "Error: give at most one track file\n";
    return exit_failed;
  }

  zandolo::studio::MainWindow window(std::cout);
  window.show();
  if (!parser.positionalArguments().isEmpty()) {
    window.dispatch(zandolo::studio::message::OpenTrackFile{
        raw_argument(argc, argv, parser.positionalArguments().front())});
  }
  return app.exec();
}
