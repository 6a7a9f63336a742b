// Writes a picture of the whole virtual screen: journey_grab <file.png>.
// Or prints the colours at screen points, one "#rrggbb" a line:
// journey_grab --pixels <x,y>...
// Runs on the journey's display beside the studio, so the picture is what an
// onlooker would see, dialogs and all.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv) {
  const bool pixels = argc >= 2 && QByteArray(argv[1]) == "--pixels";
  if (argc < 2 || (argc != 2 && !pixels)) {
    std::fprintf(stderr, "usage: journey_grab <file.png> | journey_grab --pixels <x,y>...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "journey_grab: no screen\n");
    return 1;
  }
  const QPixmap picture = screen->grabWindow(0);
  if (pixels) {
    const QImage image = picture.toImage();
    for (int i = 2; i < argc; ++i) {
      const QList<QByteArray> xy = QByteArray(argv[i]).split(',');
      if (xy.size() != 2) {
        std::fprintf(stderr, "journey_grab: not a point: %s\n", argv[i]);
        return 2;
      }
      std::printf("%s\n", qPrintable(image.pixelColor(xy[0].toInt(), xy[1].toInt()).name()));
    }
    return 0;
  }
  if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "journey_grab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
