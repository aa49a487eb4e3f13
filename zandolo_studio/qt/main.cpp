#include <QApplication>
#include <QLabel>

// Placeholder window until the studio shell lands.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Zandolo Studio"));
  label.resize(1024, 768);
  label.show();
  return app.exec();
}
