// Writes a picture of the whole virtual screen: journey_grab <file.png>.
// Runs on the journey's display beside the studio, so the picture is what an
// onlooker would see, dialogs and all.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: journey_grab <file.png>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "journey_grab: no screen\n");
    return 1;
  }
  if (!screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "journey_grab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
