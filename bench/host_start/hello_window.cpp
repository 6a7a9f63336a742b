// The baseline: a bare Qt window of the studio's size that reports its
// first frame as the host program does.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class HelloWindow : public QWidget {
protected:
  void paintEvent(QPaintEvent *) override {
    if (_drawn)
      return;
    _drawn = true;
    QTimer::singleShot(0, this, [] {
      std::fprintf(stderr, "First frame drawn.\n");
      std::fflush(stderr);
    });
  }

private:
  bool _drawn = false;
};

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  HelloWindow window;
  window.resize(1280, 800);
  window.show();
  return app.exec();
}
