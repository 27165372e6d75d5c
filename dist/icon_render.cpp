// Draws an icon at the sizes of the hicolor icon theme at build time:
// pellix-icon-render DRAWING.svg OUTDIR CONTEXT NAME SIZE... writes
// OUTDIR/<SIZE>x<SIZE>/CONTEXT/NAME.png for each size (CONTEXT "apps" for
// the program, "mimetypes" for the record files). The scalable drawing is
// installed as it is; these PNGs are for menus, docks and file managers that
// want pixels.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: pellix-icon-render DRAWING.svg OUTDIR CONTEXT NAME SIZE...\n");
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "pellix-icon-render: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString outDir = QString::fromLocal8Bit(argv[2]);
  const QString context = QString::fromLocal8Bit(argv[3]);
  const QString name = QString::fromLocal8Bit(argv[4]);
  for (int i = 5; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size < 8 || size > 1024) {
      std::fprintf(stderr, "pellix-icon-render: bad size '%s'\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    const QString dir = QStringLiteral("%1/%2x%2/%3").arg(outDir).arg(size).arg(context);
    const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
    if (!QDir().mkpath(dir) || !image.save(path, "PNG")) {
      std::fprintf(stderr, "pellix-icon-render: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
