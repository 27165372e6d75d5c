// The MIME definition of the record files as a desktop reads it: names in
// either case, and content for files whose name says nothing. The content
// cases are files the program itself writes.
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "records/record_file.h"

namespace {

QString WriteBytes(const QString& path, const std::string& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes.data(), qint64(bytes.size()));
  return path;
}

std::string RecordFileBytes(RecordLayout layout, int channels) {
  InstrumentInfo info;
  info.m_channelCount = channels;
  info.m_address = 7;
  auto history = std::make_unique<HistoryBuffer>();
  history->count = 3;
  return StoreRecordFile(info, *history, layout);
}

}  // namespace

class DistMimeTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_data;  // XDG data folder with mime/packages/pellix.xml

 private slots:
  void initTestCase() {
    QVERIFY(m_data.isValid());
    QVERIFY(QDir().mkpath(m_data.filePath("mime/packages")));
    QVERIFY(
        QFile::copy(QStringLiteral(PELLIX_MIME_XML), m_data.filePath("mime/packages/pellix.xml")));
    // Our definition beside the system's, as after an install; no user
    // definitions. Must be set before the first database query.
    qputenv("XDG_DATA_HOME", m_data.filePath("home").toUtf8());
    qputenv("XDG_DATA_DIRS", (m_data.path() + ":/usr/share").toUtf8());
  }

  void byName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("saved") << "仓库一号2024年03月05日14点07分.Pellixx"
                           << "application/x-pellixx";
    QTest::newRow("capitals") << "A.PELLIXX"
                              << "application/x-pellixx";
    QTest::newRow("lower") << "a.pellixx"
                           << "application/x-pellixx";
    QTest::newRow("older") << "b.Pellix"
                           << "application/x-pellix";
    QTest::newRow("older capitals") << "B.PELLIX"
                                    << "application/x-pellix";
    QTest::newRow("export beside") << "b.Pellixx.csv"
                                   << "text/csv";
  }
  void byName() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name(), type);
  }

  void byContent_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ours");
    auto bytes = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
    QTest::newRow("saved, 2 channels") << bytes(RecordFileBytes(RecordLayout::Pellixx, 2)) << true;
    QTest::newRow("saved, 8 channels") << bytes(RecordFileBytes(RecordLayout::Pellixx, 8)) << true;
    QTest::newRow("older layout, 0 channels")
        << bytes(RecordFileBytes(RecordLayout::Pellix, 0)) << true;
    std::string nine = RecordFileBytes(RecordLayout::Pellixx, 2);
    nine[15] = 9;  // no instrument has nine channels
    QTest::newRow("nine channels") << bytes(nine) << false;
    QTest::newRow("zeros") << QByteArray(200, '\0') << false;
    QTest::newRow("text") << QByteArray("COM1\tCommunications Port (COM1)\n") << false;
  }
  void byContent() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ours);
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.filePath("record"), bytes.toStdString());
    QVERIFY(!path.isEmpty());
    const QString type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent).name();
    QCOMPARE(type == "application/x-pellixx", ours);
  }

  // A file manager asks the type for its icon: the installed one of the
  // hicolor theme's mimetypes, never the blank generic one alone.
  void iconOfEachType() {
    for (const char* name : {"application/x-pellixx", "application/x-pellix"}) {
      const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(name));
      QVERIFY2(type.isValid(), name);
      QCOMPARE(type.iconName(), QString::fromLatin1(name).replace('/', '-'));
    }
  }
};

QTEST_GUILESS_MAIN(DistMimeTest)
#include "dist_mime_test.moc"
