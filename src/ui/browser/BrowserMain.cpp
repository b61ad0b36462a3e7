// dialer-browser: the dialer's browser window in a process of its own, started when the
// dialer opens its first page, so that a dialer that opens none never pays for the
// browser engine. The page's address comes on standard input (it carries the user's
// credentials, which a command line would show to every local user).
//
//   dialer-browser --caption TITLE --frame X,Y,WIDTH,HEIGHT [--window-icon FILE] < address
//
// (Qt takes -title, -geometry and -icon as X11 options of its own.)

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTextStream>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the engine asks for it
    QApplication application(argc, argv);
    QApplication::setApplicationName("dialer-browser");
    QCommandLineParser parser;
    parser.addOption({"caption", "window title", "title"});
    parser.addOption({"frame", "x,y,width,height", "frame"});
    parser.addOption({"window-icon", "window icon file", "file"});
    parser.process(application);

    const QString line = QTextStream(stdin).readLine(4096).trimmed();
    const QUrl page(line, QUrl::StrictMode);
    if (!page.isValid() || (page.scheme() != "http" && page.scheme() != "https")) {
        std::fprintf(stderr, "dialer-browser: no http or https address on standard input\n");
        return 2;
    }
    QWebEngineView view;
    view.setObjectName("BrowserWindow");
    view.setWindowFlag(Qt::WindowStaysOnTopHint);
    view.setWindowTitle(parser.value("caption"));
    if (parser.isSet("window-icon")) {
        view.setWindowIcon(QIcon(parser.value("window-icon")));
    }
    const QStringList frame = parser.value("frame").split(',');
    if (frame.size() == 4) {
        view.setGeometry(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
    }
    view.load(page);
    view.show();
    return QApplication::exec();
}
