// The lightest Qt window, the yardstick of desktop_start_bench: one line of Chinese text, the same Qt
// and the same window size as the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("正在查找本机 Axure 预览…"));
    label.setWindowTitle(QStringLiteral("BareQt"));
    label.resize(440, 560);
    label.show();
    return app.exec();
}
