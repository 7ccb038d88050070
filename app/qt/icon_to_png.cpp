// SPDX-License-Identifier: MIT
// Build tool: converts the program's .ico file into the PNG files of the
// icon theme, one per size, OUTPUT_DIR/NxN/skelvane.png.
// Usage: skelvane_icon_png INPUT.ico OUTPUT_DIR SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s INPUT.ico OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "%s: '%s' is no size\n", argv[0], argv[i]);
            return 2;
        }
        // The picture is drawn pixel by pixel: whole multiples keep its
        // pixels sharp, other sizes are resampled.
        const bool multiple = size % icon.width() == 0;
        const QImage scaled =
            size == icon.width()
                ? icon
                : icon.scaled(size, size, Qt::IgnoreAspectRatio,
                              multiple ? Qt::FastTransformation : Qt::SmoothTransformation);
        const QString dir = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1").arg(size);
        if (!QDir().mkpath(dir) || !scaled.save(dir + QStringLiteral("/skelvane.png"), "PNG")) {
            std::fprintf(stderr, "%s: cannot write the %dx%d icon in %s\n", argv[0], size, size,
                         argv[2]);
            return 1;
        }
    }
    return 0;
}
