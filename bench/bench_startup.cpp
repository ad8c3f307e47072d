// Start-up time: from launching the program in an empty application folder until its log says
// "Application started successfully", beside the bare Qt window program of the same folder.
// With a book file as argument (the million-order book of bench_scale, say), the program is
// also started on that book: the window is up before the book's figures and rows are read.
//
// usage: bench_startup [book file]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kRuns = 9;

QProcessEnvironment offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// One start of the order book in a fresh folder (on `book` when given); milliseconds until it
// reports being up.
double time_kelwick(const QString& app_dir, const QString& book = QString()) {
    QTemporaryDir dir;
    QFile::copy(app_dir + QStringLiteral("/kelwick"), dir.filePath(QStringLiteral("kelwick")));
    QFile::setPermissions(dir.filePath(QStringLiteral("kelwick")),
                          QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QDir().mkpath(dir.filePath(QStringLiteral("i18n")));
    for (const QString& name : QDir(app_dir + QStringLiteral("/i18n")).entryList(QDir::Files)) {
        QFile::copy(app_dir + QStringLiteral("/i18n/") + name,
                    dir.filePath(QStringLiteral("i18n/") + name));
    }
    QProcess process;
    process.setProcessEnvironment(offscreen());
    process.setWorkingDirectory(dir.path());
    QElapsedTimer timer;
    timer.start();
    process.start(dir.filePath(QStringLiteral("kelwick")),
                  book.isEmpty() ? QStringList() : QStringList{QStringLiteral("--database"), book});
    double elapsed = -1;
    while (timer.elapsed() < 20000) {
        process.waitForReadyRead(1);
        // The log goes to standard error as well as to the file.
        if (process.readAllStandardError().contains("Application started successfully")) {
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.terminate();
    process.waitForFinished(10000);
    return elapsed;
}

double time_bare(const QString& program) {
    QProcess process;
    process.setProcessEnvironment(offscreen());
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    double elapsed = -1;
    QByteArray out;
    while (timer.elapsed() < 20000) {
        process.waitForReadyRead(1);
        out += process.readAllStandardOutput();
        if (out.contains("started")) {
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.waitForFinished(10000);
    return elapsed;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString bench_dir = QCoreApplication::applicationDirPath();
    const QString app_dir = QDir(bench_dir + QStringLiteral("/../app")).absolutePath();
    std::vector<double> ours;
    std::vector<double> bare;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(time_kelwick(app_dir));
        bare.push_back(time_bare(bench_dir + QStringLiteral("/bare_window")));
    }
    if (std::min(*std::min_element(ours.begin(), ours.end()),
                 *std::min_element(bare.begin(), bare.end())) < 0) {
        std::puts("start-up: a program did not report being up within 20 s");
        return 1;
    }
    const double a = kel::bench::median(ours);
    const double b = kel::bench::median(bare);
    std::printf(
        "start-up (empty folder, %d runs): kelwick %.1f ms vs bare Qt window %.1f ms: ratio "
        "%.2f (bar 1.50)\n",
        kRuns, a, b, a / b);
    if (argc > 1) {
        const QString book = QString::fromLocal8Bit(argv[1]);
        std::vector<double> on_book;
        for (int i = 0; i < kRuns; ++i) {
            on_book.push_back(time_kelwick(app_dir, book));
        }
        const double c = kel::bench::median(on_book);
        std::printf(
            "start-up on %s (%d runs): kelwick %.1f ms vs bare Qt window %.1f ms: ratio "
            "%.2f (bar 1.50)\n",
            qPrintable(book), kRuns, c, b, c / b);
    }
    return 0;
}
