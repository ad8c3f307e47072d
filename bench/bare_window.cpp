// The reference for start-up time: the smallest Qt Widgets program that shows a window and
// draws it once, then says so on standard output and ends.
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QTabWidget(&window));
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();
    std::puts("started");
    std::fflush(stdout);
    return 0;
}
