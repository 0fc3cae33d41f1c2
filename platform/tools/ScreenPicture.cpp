// Saves what the display shows, the whole screen, as a PNG picture.
//
//   DISPLAY=:99 kymar_screen_picture screen.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kymar_screen_picture <file.png>\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "kymar_screen_picture: no screen\n");
        return 1;
    }
    if (!screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kymar_screen_picture: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
