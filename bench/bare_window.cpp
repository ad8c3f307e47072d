// The reference for start-up time: the smallest Qt Widgets program that shows a window and
// draws it once (a tab with a line of text, so fonts are loaded as in any real window), then
// says so on standard output and ends.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(new QLabel(QStringLiteral("Orders"), tabs), QStringLiteral("Orders"));
    window.setCentralWidget(tabs);
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();
    std::puts("started");
    std::fflush(stdout);
    return 0;
}
