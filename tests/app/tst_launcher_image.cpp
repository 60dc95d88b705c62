// The start screen's image is 72 logical pixels high at every display scale,
// drawn from as many device pixels as the scale gives it. CTest runs it at
// 100, 125, 150 and 200 % (QT_SCALE_FACTOR).
#include "app/initial_screen.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace brimvale;

class TestLauncherImage final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Q_INIT_RESOURCE(assets); }

    void isSeventyTwoLogicalPixelsHighAndSharp()
    {
        // Never shown, so nothing starts.
        app::InitialScreen screen{app::StartupServices{}};
        const QLabel* image = nullptr;
        for (const QLabel* label : screen.findChildren<QLabel*>()) {
            if (label->accessibleName() == "Brimvale")
                image = label;
        }
        QVERIFY(image);
        const QPixmap pixmap = image->pixmap();
        const qreal scale = qApp->devicePixelRatio();
        QCOMPARE(pixmap.devicePixelRatio(), scale);
        QCOMPARE(pixmap.deviceIndependentSize().height(), 72.0);
        QCOMPARE(pixmap.height(), qRound(72 * scale));
        QCOMPARE(image->sizeHint().height(), 72);
    }
};

QTEST_MAIN(TestLauncherImage)
#include "tst_launcher_image.moc"
