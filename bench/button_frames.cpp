// Frame times of the connect button while it animates: the button alone in
// a window of the client's size, in one state for a while, and every
// frameSwapped interval recorded. Prints "<state> <frames> <median ms>
// <worst ms> <worst ms after the first second> <over 50 ms after the first
// second>".
//
//   bench_button_frames <state> <seconds>

#include "core/bridge/provider_scope.h"
#include "core/providers/provider_container.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_button_frames <state> <seconds>\n");
        return 2;
    }
    const QString state = QString::fromLocal8Bit(argv[1]);
    const int seconds = QString::fromLocal8Bit(argv[2]).toInt();
    QQuickStyle::setStyle(QStringLiteral("Material"));

    vesk::ProviderContainer container;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    vesk::ProviderScope::attach(view.engine(), &container);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 760);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport VeskVPN\nRectangle {\n  color: Theme.screenBackground\n"
                      "  ConnectionButton { anchors.centerIn: parent; connectionState: \""
            + state.toUtf8() + "\"; stateColor: Theme.stateBusy }\n}\n",
        QUrl(QStringLiteral("qrc:/bench-button.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), nullptr, root);

    std::vector<double> intervals; // ms, with the time each frame ended
    std::vector<double> at;
    QElapsedTimer clock;
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            const double now = clock.nsecsElapsed() / 1e6;
            if (!at.empty())
                intervals.push_back(now - at.back());
            at.push_back(now);
        },
        Qt::DirectConnection);
    clock.start();
    view.show();
    QTimer::singleShot(seconds * 1000, &app, &QGuiApplication::quit);
    app.exec();

    if (intervals.empty()) {
        std::printf("%s 0 - - - -\n", qPrintable(state));
        return 0;
    }
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    double worstLater = 0;
    int overLater = 0;
    for (size_t i = 0; i < intervals.size(); ++i) {
        if (at[i + 1] < 1000)
            continue;
        worstLater = std::max(worstLater, intervals[i]);
        overLater += intervals[i] > 50 ? 1 : 0;
    }
    std::printf("%s %zu %.1f %.1f %.1f %d\n", qPrintable(state), at.size(), sorted[sorted.size() / 2], sorted.back(),
        worstLater, overLater);
    return 0;
}
