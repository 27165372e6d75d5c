// The printed report from the desktop program: command 32783 on an open
// record window, and `pellix --print FILE --pdf OUT.pdf` without a window,
// also on a file downloaded from instrument-sim.
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_globals.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "print/print_report.h"
#include "print/print_texts.h"
#include "records/document.h"
#include "records/record_file.h"
#include "res/resource.h"
#include "res/view_ids.h"
#include "shell/main_frame.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/res_qt.h"

namespace {

QString PdfText(const QString& pdf, bool raw = true) {
  QProcess p;
  QStringList args;
  if (raw) args << QStringLiteral("-raw");
  args << pdf << QStringLiteral("-");
  p.start(QStringLiteral("pdftotext"), args);
  if (!p.waitForFinished(60000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {pdf});
  p.waitForFinished(60000);
  const QString info = QString::fromUtf8(p.readAllStandardOutput());
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QList<int> RowNumbers(const QString& text) {
  QList<int> out;
  static const QRegularExpression row(QStringLiteral("(?:^|\\n)(\\d+)\\s*20\\d\\d-\\d\\d-\\d\\d "));
  for (auto it = row.globalMatch(text); it.hasNext();) out << it.next().captured(1).toInt();
  return out;
}

// Every page says its number of the pages the PDF has.
bool PagesNumbered(const QString& pdf) {
  const int pages = PdfPages(pdf);
  const QString text = PdfText(pdf).simplified();
  for (int i = 1; i <= pages; ++i)
    if (!text.contains(QStringLiteral("第 %1 页 / 共 %2 页").arg(i).arg(pages))) return false;
  return pages > 0;
}

QList<int> Range(int from, int to) {
  QList<int> out;
  for (int i = from; i <= to; ++i) out << i;
  return out;
}

ProgramResult Pellix(const std::vector<std::string>& args) { return RunProgram(PELLIX_PATH, args); }

// The lines of a PDF's text with their blanks made single.
QStringList PdfLines(const QString& pdf) {
  QStringList lines;
  for (const QString& l : PdfText(pdf).split(QLatin1Char('\n'))) lines << l.simplified();
  return lines;
}

// The lines of one page (1-based) of a PDF's text, blanks made single.
QStringList PdfPageLines(const QString& pdf, int page) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"),
          {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page),
           QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(60000)) return {};
  QStringList lines;
  for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    lines << l.simplified();
  return lines;
}

// The paper name pdfinfo gives the first page's size ("A4", "letter").
QString PageSizeName(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {pdf});
  p.waitForFinished(60000);
  const auto m = QRegularExpression(QStringLiteral("Page size:[^\\n(]*\\((\\w+)\\)"))
                     .match(QString::fromUtf8(p.readAllStandardOutput()));
  return m.hasMatch() ? m.captured(1) : QString();
}

// A duration as the report prints it: "hh:mm:ss", days before it.
QString Duration(qint64 s) {
  QString t = QStringLiteral("%1:%2:%3")
                  .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                  .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                  .arg(s % 60, 2, 10, QLatin1Char('0'));
  return s >= 86400 ? QString::number(s / 86400) + QStringLiteral("天") + t : t;
}

std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

}  // namespace

class PrintCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QuietOffscreenWarnings();
    QVERIFY(m_dir.isValid());
    CTalvoDoc doc;
    doc.m_channelCount = 2;
    doc.m_interval = 60;
    doc.m_title = Utf8ToCp936("样品库");
    doc.m_startTime = "2024-03-05 08:00:00";
    doc.m_softwareVersion = 0x90;
    doc.m_hasRecordTimes = 1;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
      doc.m_kind[c] = 1;
      doc.m_unit[c] = 1;
      doc.m_decimals[c] = 2;
      doc.m_alarmLow[c] = -20;
      doc.m_alarmHigh[c] = 50;
    }
    const int n = 600;
    doc.m_values.assign(size_t(n) * MAX_CHANNELS, 0.0f);
    for (int k = 0; k < n; ++k) {
      doc.m_values[size_t(k) * MAX_CHANNELS] = 10 + k % 7;
      doc.m_values[size_t(k) * MAX_CHANNELS + 1] = 40 + k % 5;
      char t[32];
      std::snprintf(t, sizeof t, "2024-03-05 %02d:%02d:00", 8 + k / 60, k % 60);
      doc.m_times.push_back(t);
    }
    doc.m_count = n;
    doc.m_rangeEnd = n;
    doc.m_recordCount = n;
    m_file = m_dir.filePath(QStringLiteral("a.Pellixx")).toStdString();
    QVERIFY(SaveDocument(doc, m_file).ok());
  }

  void commandLine() {
    const std::string out = m_dir.filePath(QStringLiteral("cli.pdf")).toStdString();
    struct Case {
      std::vector<std::string> args;
      int status;
      bool table, curve, analysis;
    };
    const Case cases[] = {
        {{"--print", m_file, "--pdf", out}, 0, true, true, false},
        {{"--print", m_file, "--pdf", out, "--data", "--curve"}, 0, true, true, false},
        {{"--print", m_file, "--pdf", out, "--data"}, 0, true, false, false},
        {{"--curve", "--print", m_file, "--pdf", out}, 0, false, true, false},
        {{"--print", m_file, "--pdf", out, "--analysis"}, 0, false, false, true},
        {{"--print", m_file, "--pdf", out, "--data", "--analysis", "--paper", "Letter",
          "--landscape"},
         0,
         true,
         false,
         true},
        {{"--print", m_file, "--pdf", out, "--analysis", "--curve", "--data", "--paper", "A5"},
         0,
         true,
         true,
         true},
        {{"--print", m_file}, 2, false, false, false},
        {{"--print", m_file, "--pdf"}, 2, false, false, false},
        {{"--print", m_file, "--pdf", out, "--colour"}, 2, false, false, false},
        {{"--print", "/nonexistent/a.Pellixx", "--pdf", out}, 1, false, false, false},
        {{"--print", m_file, "--pdf", "/nonexistent-folder/x.pdf"}, 1, false, false, false},
    };
    for (const Case& c : cases) {
      std::remove(out.c_str());
      const ProgramResult r = Pellix(c.args);
      QCOMPARE(r.status, c.status);
      if (c.status != 0) {
        QVERIFY(!r.err.empty());
        continue;
      }
      QCOMPARE(r.err, std::string());  // nothing but errors on stderr
      const QString pdf = QString::fromStdString(out);
      const QString text = PdfText(pdf);
      QVERIFY(text.contains(QStringLiteral("标题:样品库")));
      // All records: the statistics of the whole range and its dates.
      QVERIFY(text.contains(QStringLiteral("开始时间:2024-03-05 08:00:00")) ||
              text.simplified().contains(QStringLiteral("开始时间:2024-03-05 08:00:00")));
      QVERIFY(text.simplified().contains(QStringLiteral("最大值:16.0 最小值:10.0")));
      QCOMPARE(text.contains(QStringLiteral("序号")), c.table);
      // The curve's time labels: a line that starts with the first record's
      // time (table rows start with their number).
      static const QRegularExpression labels(QStringLiteral("(?:^|\\n)08:00:00[ \\n]"));
      QCOMPARE(text.contains(labels), c.curve);
      // The analysis section: the alarms are off, so no excursion.
      QCOMPARE(text.contains(QStringLiteral("各通道统计")), c.analysis);
      QCOMPARE(text.contains(QStringLiteral("超限列表: 没有超限。")), c.analysis);
      if (c.table) {
        QCOMPARE(RowNumbers(text), Range(1, 600));
        QVERIFY(PdfPages(pdf) >= 2);
        QVERIFY(PagesNumbered(pdf));
      } else {
        QVERIFY(PagesNumbered(pdf));
      }
    }
  }

  // pellix --print --analysis prints the figures pellix-cli analyze gives
  // for the same file: each channel's counts, extremes with their times,
  // mean, MKT, limits and times beyond them, and the first 200 excursions
  // in start order, once each, then their number; on A4 and on Letter, alone
  // or on pages of its own after the other parts. Without --analysis the
  // report has none of it.
  void analysisAsTheCommandLineGivesIt() {
    CTalvoDoc doc;
    doc.m_channelCount = 3;
    doc.m_interval = 300;
    doc.m_title = Utf8ToCp936("冷库三号");
    doc.m_startTime = "2024-03-05 00:00:00";
    doc.m_softwareVersion = 0x90;
    doc.m_hasRecordTimes = 1;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
      doc.m_kind[c] = 1;
      doc.m_unit[c] = 1;
      doc.m_decimals[c] = 2;
    }
    // 1: ℃, alarm 2..8 on, a wave through both limits every 25 records;
    // 2: %RH without limits; 3: ℃, alarm -25..-15 on, a slow wave with gaps.
    doc.m_kind[1] = 2;
    doc.m_unit[1] = 2;
    doc.m_alarmSwitch[0] = doc.m_alarmSwitch[2] = 1;
    doc.m_alarmLow[0] = 2;
    doc.m_alarmHigh[0] = 8;
    doc.m_alarmLow[2] = -25;
    doc.m_alarmHigh[2] = -15;
    const int n = 2400;
    doc.m_values.assign(size_t(n) * MAX_CHANNELS, 0.0f);
    for (int k = 0; k < n; ++k) {
      float* v = &doc.m_values[size_t(k) * MAX_CHANNELS];
      v[0] = std::round((5 + 3.5f * std::sin(k / 4.0f) + (k % 97 == 0 ? 4 : 0)) * 10) / 10;
      v[1] = float(40 + k % 30);
      v[2] = k % 500 == 17 ? VALUE_NULL : std::round((-20 + 5.5f * std::sin(k / 40.0f)) * 10) / 10;
      const int t = k * 300;
      char text[32];
      std::snprintf(text, sizeof text, "2024-03-%02d %02d:%02d:%02d", 5 + t / 86400, t / 3600 % 24,
                    t / 60 % 60, t % 60);
      doc.m_times.push_back(text);
    }
    doc.m_count = doc.m_rangeEnd = doc.m_recordCount = n;
    const std::string file = m_dir.filePath(QStringLiteral("冷库三号.Pellixx")).toStdString();
    QVERIFY(SaveDocument(doc, file).ok());

    ProgramResult r = RunProgram(PELLIX_CLI_PATH, {"analyze", file, "--json"});
    QVERIFY2(r.status == 0, r.err.c_str());
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    QCOMPARE(json[QStringLiteral("records")].toInt(), n);
    const QString range =
        QStringLiteral("记录: %1 条 %2 ~ %3")
            .arg(n)
            .arg(json[QStringLiteral("from")].toString(), json[QStringLiteral("to")].toString());

    // Readings with the channel's one decimal, mean and MKT with two.
    auto reading = [](const QJsonValue& v) {
      return v.isNull() ? QStringLiteral("-") : QString::number(v.toDouble(), 'f', 1);
    };
    auto mean = [](const QJsonValue& v) {
      return v.isNull() ? QStringLiteral("-") : QString::number(v.toDouble(), 'f', 2);
    };
    auto duration = [](const QJsonValue& v) {
      return v.isNull() ? QStringLiteral("-") : Duration(qint64(v.toDouble()));
    };
    struct Row {
      QString start;
      int channel;
      QString line;
    };
    std::vector<Row> excursions;
    // Each channel's line of figures and its line of limits and times.
    QStringList channelLines;
    const QJsonArray channels = json[QStringLiteral("channels")].toArray();
    QCOMPARE(channels.size(), 3);
    for (const QJsonValue& cv : channels) {
      const QJsonObject c = cv.toObject();
      const int channel = c[QStringLiteral("channel")].toInt();
      const QString name = QStringLiteral("通道%1").arg(channel);
      const QJsonArray list = c[QStringLiteral("excursions")].toArray();
      qint64 longest = 0;
      for (const QJsonValue& ev : list) {
        const QJsonObject e = ev.toObject();
        longest = std::max(longest, qint64(e[QStringLiteral("duration_s")].toDouble()));
        excursions.push_back(
            {e[QStringLiteral("start")].toString(), channel,
             QStringList{name,
                         e[QStringLiteral("side")].toString() == QStringLiteral("high")
                             ? QStringLiteral("超上限")
                             : QStringLiteral("超下限"),
                         e[QStringLiteral("start")].toString(), e[QStringLiteral("end")].toString(),
                         Duration(qint64(e[QStringLiteral("duration_s")].toDouble())),
                         reading(e[QStringLiteral("peak")]),
                         e[QStringLiteral("peak_time")].toString()}
                 .join(QLatin1Char(' '))});
      }
      const bool limits = !c[QStringLiteral("high")].isNull();
      channelLines << QStringList{name,
                                  c[QStringLiteral("kind")].toString(),
                                  c[QStringLiteral("unit")].toString(),
                                  QString::number(c[QStringLiteral("count")].toInt()),
                                  QString::number(c[QStringLiteral("missing")].toInt()),
                                  reading(c[QStringLiteral("min")]),
                                  c[QStringLiteral("min_time")].toString(),
                                  reading(c[QStringLiteral("max")]),
                                  c[QStringLiteral("max_time")].toString(),
                                  mean(c[QStringLiteral("mean")]),
                                  mean(c[QStringLiteral("mkt")])}
                          .join(QLatin1Char(' '));
      channelLines << QStringList{name,
                                  reading(c[QStringLiteral("low")]),
                                  reading(c[QStringLiteral("high")]),
                                  duration(c[QStringLiteral("time_above_s")]),
                                  duration(c[QStringLiteral("time_below_s")]),
                                  limits ? QString::number(list.size()) : QStringLiteral("-"),
                                  limits && !list.isEmpty() ? Duration(longest)
                                                            : QStringLiteral("-")}
                          .join(QLatin1Char(' '));
    }
    QVERIFY(channels[0].toObject()[QStringLiteral("mkt")].isDouble());
    QVERIFY(channels[1].toObject()[QStringLiteral("mkt")].isNull());

    // Start order, the channel second.
    std::stable_sort(excursions.begin(), excursions.end(), [](const Row& a, const Row& b) {
      return a.start != b.start ? a.start < b.start : a.channel < b.channel;
    });
    const int total = int(excursions.size());
    QVERIFY2(total > 200, qPrintable(QString::number(total)));
    const QString count = QStringLiteral("共 %1 次超限, 以上列出前 200 次。").arg(total);
    static const QRegularExpression row(QStringLiteral("^通道\\d (超上限|超下限) "));

    // On A4 and on Letter, alone and after the other parts; and with the
    // analysis left out, no trace of it.
    struct Run {
      std::vector<std::string> args;
      const char* paper;  // as pdfinfo names it
      bool analysis, table, alone;
    };
    const Run runs[] = {
        {{"--analysis"}, "A4", true, false, true},
        {{"--data", "--curve", "--analysis"}, "A4", true, true, false},
        {{"--analysis", "--paper", "Letter"}, "letter", true, false, true},
        {{"--curve", "--analysis", "--paper", "Letter"}, "letter", true, false, false},
        {{"--data", "--curve"}, "A4", false, true, false},
        {{"--paper", "Letter"}, "letter", false, true, false},
    };
    const std::string out = m_dir.filePath(QStringLiteral("analysis.pdf")).toStdString();
    const QString pdf = QString::fromStdString(out);
    for (const Run& run : runs) {
      std::vector<std::string> args = {"--print", file, "--pdf", out, "--force"};
      args.insert(args.end(), run.args.begin(), run.args.end());
      QString what;
      for (const std::string& a : run.args) what += QString::fromStdString(a) + QLatin1Char(' ');
      r = Pellix(args);
      QVERIFY2(r.status == 0, r.err.c_str());
      QCOMPARE(PageSizeName(pdf), QString::fromLatin1(run.paper));
      QVERIFY(PagesNumbered(pdf));
      const QStringList lines = PdfLines(pdf);
      auto once = [&](const QString& line) { return lines.count(line) == 1; };
      QStringList printed;
      for (const QString& l : lines)
        if (row.match(l).hasMatch()) printed << l;

      if (!run.analysis) {
        QVERIFY2(!lines.contains(QStringLiteral("分析")), qPrintable(what));
        QVERIFY(!lines.contains(QStringLiteral("各通道统计")));
        QVERIFY(!lines.contains(range));
        QVERIFY(printed.isEmpty());
        QVERIFY(lines.filter(QStringLiteral("次超限")).isEmpty());
        for (const QString& l : channelLines) QVERIFY2(!lines.contains(l), qPrintable(l));
        continue;
      }
      QVERIFY2(once(range), qPrintable(what));
      for (const QString& l : channelLines)
        QVERIFY2(once(l), qPrintable(what + QLatin1Char(' ') + l));
      // The first 200 once each and in order, no more, then their number.
      QCOMPARE(printed.size(), 200);
      for (int i = 0; i < 200; ++i) QCOMPARE(printed[i], excursions[size_t(i)].line);
      QVERIFY(once(count));
      QCOMPARE(RowNumbers(PdfText(pdf)).isEmpty(), !run.table);

      // The page the section starts on holds its heading, the channel
      // table and the first excursions; after another part it is a page
      // of its own.
      const int pages = PdfPages(pdf);
      int page = 0;
      QStringList pageLines;
      for (int p = 1; p <= pages && !page; ++p) {
        pageLines = PdfPageLines(pdf, p);
        if (pageLines.contains(QStringLiteral("分析"))) page = p;
      }
      QVERIFY2(page > 0, qPrintable(what));
      QCOMPARE(page > 1, !run.alone);
      QVERIFY(pageLines.contains(QStringLiteral("各通道统计")));
      QVERIFY(pageLines.contains(channelLines.front()));
      QVERIFY(pageLines.contains(excursions.front().line));
      if (page > 1) QVERIFY(RowNumbers(pageLines.join(QLatin1Char('\n'))).isEmpty());
    }
  }

  // The output never takes the place of the record file, an existing file
  // only with --force, and a failed run leaves no PDF behind.
  void outputIsGuarded() {
    QTemporaryDir dir;
    const std::string input = dir.filePath(QStringLiteral("in.Pellixx")).toStdString();
    QVERIFY(QFile::copy(QString::fromStdString(m_file), QString::fromStdString(input)));
    const std::string original = ReadAll(input);
    const std::string link = dir.filePath(QStringLiteral("link.pdf")).toStdString();
    QCOMPARE(::symlink(input.c_str(), link.c_str()), 0);
    const std::string hard = dir.filePath(QStringLiteral("hard.pdf")).toStdString();
    QCOMPARE(::link(input.c_str(), hard.c_str()), 0);
    const std::string existing = dir.filePath(QStringLiteral("old.pdf")).toStdString();
    {
      QFile f(QString::fromStdString(existing));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("old");
    }
    struct Case {
      std::vector<std::string> args;
      int status;
      const char* says;
    } cases[] = {
        {{"--print", input, "--pdf", input}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", input, "--force"}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", link, "--force"}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", hard, "--force"}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", existing}, 1, "--force"},
        {{"--print", input, "--pdf", dir.path().toStdString(), "--force"}, 1, "文件夹"},
    };
    for (const Case& c : cases) {
      const ProgramResult r = Pellix(c.args);
      QCOMPARE(r.status, c.status);
      QVERIFY2(r.err.find(c.says) != std::string::npos, r.err.c_str());
    }
    QCOMPARE(ReadAll(input), original);
    QCOMPARE(ReadAll(existing), std::string("old"));

    // --force replaces it, as PDF/A on request.
    ProgramResult r = Pellix({"--print", input, "--pdf", existing, "--force", "--pdfa", "--data"});
    QVERIFY2(r.status == 0, r.err.c_str());
    const std::string pdf = ReadAll(existing);
    QCOMPARE(pdf.substr(0, 5), std::string("%PDF-"));
    QVERIFY(pdf.find("pdfaid:part") != std::string::npos);
    // Nothing else left in the folder: no temporary files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);

    // The first page names the file and its SHA-256, the program and who
    // printed it.
    const QString text = PdfText(QString::fromStdString(existing)).simplified();
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {QString::fromStdString(input)});
    QVERIFY(sum.waitForFinished(30000));
    const QString hash = QString::fromLatin1(sum.readAllStandardOutput()).left(64);
    QVERIFY2(text.contains(QStringLiteral("SHA-256:") + hash), qPrintable(text.left(1000)));
    QVERIFY(text.contains(QStringLiteral("源文件:in.Pellixx")));
    QVERIFY(text.contains(QStringLiteral("登录级别:未登录")));
    QVERIFY(text.contains(QStringLiteral("程序版本:PELLIX ")));
    QVERIFY(text.contains(QStringLiteral("打印时间:")));
  }

  void fromSimulator() {
    TempPortDir ports;
    SimProcess sim({"--port", "4", "--records", "300", "--channels", "3", "--title", "二号库"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    const std::string base = m_dir.filePath(QStringLiteral("sim")).toStdString();
    ProgramResult r =
        RunProgram(PELLIX_CLI_PATH, {"--wait", "60", "--port", "4", "download", "-o", base});
    QVERIFY2(r.status == 0, r.err.c_str());
    const std::string pdf = base + ".pdf";
    r = Pellix({"--print", base + ".Pellixx", "--pdf", pdf});
    QVERIFY2(r.status == 0, r.err.c_str());
    const QString text = PdfText(QString::fromStdString(pdf));
    QVERIFY(text.contains(QStringLiteral("标题:二号库")));
    QVERIFY(text.contains(QStringLiteral("开启通道数:3")));
    // Three channels: two blocks, 35 rows each on the curve page, then 105.
    QCOMPARE(RowNumbers(text), Range(1, 300));
    QVERIFY(PagesNumbered(QString::fromStdString(pdf)));
  }

  void command32783() {
    MessageRecorder messages;
    CMainFrame frame(false);
    frame.show();
    QVERIFY(frame.OpenRecordFile(QString::fromStdString(m_file)));
    QTest::qWait(50);
    const QString pdf = m_dir.filePath(QStringLiteral("command.pdf"));
    int setups = 0;
    g_printSetupHook = [&](QPrinter* printer) {
      ++setups;
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(pdf);
      return true;
    };
    auto choose = [](bool data, bool curve, bool analysis = false) {
      OnDialog(res::IDD_PRINT_CHOOSE, [=](QWidget* dlg) {
        res::FindControl<QCheckBox>(dlg, viewid::IDC_PRINT_DATA)->setChecked(data);
        res::FindControl<QCheckBox>(dlg, viewid::IDC_PRINT_CURVE)->setChecked(curve);
        dlg->findChild<QCheckBox*>(QStringLiteral("analysis"))->setChecked(analysis);
        res::FindControl<QPushButton>(dlg, res::IDOK)->click();
      });
    };

    // Neither box: nothing happens.
    choose(false, false);
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 0);
    QVERIFY(messages.Seen().empty());

    // Cancel: nothing either.
    OnDialog(res::IDD_PRINT_CHOOSE,
             [](QWidget* dlg) { res::FindControl<QPushButton>(dlg, res::IDCANCEL)->click(); });
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 0);

    choose(true, true);
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 1);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QCOMPARE(RowNumbers(PdfText(pdf)), Range(1, 600));
    QVERIFY(PagesNumbered(pdf));

    // Ctrl+P prints the same report.
    messages.Clear();
    choose(true, false);
    frame.Action(res::ID_FILE_PRINT)->trigger();
    QCOMPARE(setups, 2);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QVERIFY(PagesNumbered(pdf));
    // No curve: no time labels (a line that starts with the first time).
    QVERIFY(!PdfText(pdf).contains(QRegularExpression(QStringLiteral("(?:^|\\n)08:00:00[ \\n]"))));

    // The analysis alone, with the limit, delay and ΔH of the view's 分析
    // tab, of the range shown. Channel 1 runs 10..16: above a high limit
    // of 15 for two records (120 s) in every seven, 85 times.
    auto* limits = frame.findChild<QTableWidget*>(QStringLiteral("analysisChannels"));
    QVERIFY(limits);
    limits->item(0, 12)->setText(QStringLiteral("15"));
    frame.findChild<QSpinBox*>(QStringLiteral("analysisDelay"))->setValue(120);
    frame.findChild<QDoubleSpinBox*>(QStringLiteral("analysisEnergy"))->setValue(100);
    messages.Clear();
    choose(false, false, true);
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 3);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QStringList lines = PdfLines(pdf);
    QVERIFY(PagesNumbered(pdf));
    QVERIFY(lines.contains(QStringLiteral("分析")));
    QVERIFY2(lines.contains(QStringLiteral("记录间隔: 60秒 延时: 00:02:00 活化能ΔH: 100 kJ/mol")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.filter(QStringLiteral("通道1的上下限为分析时设定:")).size() == 1);
    QVERIFY2(lines.contains(QStringLiteral("共 85 次超限。")), qPrintable(lines.join('\n')));
    QVERIFY(RowNumbers(PdfText(pdf)).isEmpty());
    // A delay longer than the runs leaves none.
    frame.findChild<QSpinBox*>(QStringLiteral("analysisDelay"))->setValue(121);
    choose(true, false, true);
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 4);
    lines = PdfLines(pdf);
    QVERIFY(lines.contains(QStringLiteral("超限列表: 没有超限。")));
    QCOMPARE(RowNumbers(PdfText(pdf)), Range(1, 600));
    g_printSetupHook = nullptr;
    g_skipClosePrompt = 1;
  }

 private:
  QTemporaryDir m_dir;
  std::string m_file;
};

QTEST_MAIN(PrintCommandTest)
#include "print_command_test.moc"
