// The preview pane with real mouse events on the offscreen platform: its two faces and Stop, the
// frame gestures, when the processed crop is computed and where it shows, and the scale that
// follows the pane's size and the preview.
#include "gui_test.h"
#include "image_settings.h"
#include "preview_image_view.h"
#include "preview_images.h"
#include "scan_frame_crop.h"
#include "scan_manager.h"
#include "scan_settings.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>

#include <chrono>
#include <functional>
#include <memory>

using namespace lumenfield;

namespace {

using namespace std::chrono_literals;

// Whether two grabs differ only inside `inside`, and in more than `atLeast` pixels.
bool differOnlyInside(const QImage& a, const QImage& b, const QRect& inside, int atLeast)
{
    // Loops over a's size and reads b at the same coordinates; any differing pixel outside
    // `inside` ends the check at once with false, without counting further.
    int differing = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            if (!inside.contains(x, y)) return false;
            differing++;
        }
    // Strictly more: a change of exactly `atLeast` pixels still fails.
    return differing > atLeast;
}

// An absolute tolerance on position and size, for frames rescaled through fractions such as 80/11
// that do not compare exactly.
bool near(const QRectF& a, const QRectF& b)
{
    const QRectF d(a.topLeft() - b.topLeft(), a.size() - b.size());
    return std::max({std::abs(d.x()), std::abs(d.y()), std::abs(d.width()), std::abs(d.height())}) <= 1e-9;
}

} // namespace

// Each test gets fresh settings and a fresh pane from init(). The pane is built on references to
// the manager and the three settings objects, so cleanup() destroys them in a set order.
class PreviewPaneTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScanManager> manager;
    std::unique_ptr<ScanSettings> scan;
    std::unique_ptr<ImageSettings> image;
    std::unique_ptr<ScanFrameCrop> crop;
    // The preview area of the main window: a dark fill with the pane 16 points inside.
    std::unique_ptr<QWidget> host;
    // Owned by `host` as its parent and destroyed with it; init() assigns a new one for each test.
    PreviewImageView* pane = nullptr;

    // The host is 32 points larger, so the pane has a 16-point margin on every side. processEvents
    // lets the resize reach the pane before the caller checks the scale or the frame.
    void place(QSize size)
    {
        host->resize(size + QSize(32, 32));
        pane->setGeometry(QRect(QPoint(16, 16), size));
        QCoreApplication::processEvents();
    }
    QWidget* face() const { return pane->findChild<QWidget*>(QStringLiteral("imageFace")); }
    // Assumes the pane's layout is a QStackedLayout; its current widget is either the image face
    // or the progress face.
    QWidget* shownFace() const { return static_cast<QStackedLayout*>(pane->layout())->currentWidget(); }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // Sent straight to the face, not queued. The position is local and the global one is
        // mapped from it, so the face sees the press exactly where the test puts it.
        QMouseEvent event(type, at, face()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(face(), &event);
    }
    // Presses `button` at `from`, moves in four steps to `to` with it held, runs `during`, releases.
    void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton,
              const std::function<void()>& during = {})
    {
        mouse(QEvent::MouseButtonPress, from, button, button);
        for (int step = 1; step <= 4; step++) {
            // Each move carries Qt::NoButton as its button and the held button in its buttons, as
            // a real move does. From (50, 40) to (80, 80) the steps land on (57.5, 50), (65, 60),
            // (72.5, 70) and (80, 80).
            mouse(QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::NoButton, button);
            QCoreApplication::processEvents();
        }
        // Runs while the button is still down, so the checks see the gesture's state in mid-drag.
        if (during) during();
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    // Divides the frame by previewResolution times the current scale, which gives units that do
    // not change when the scale is recomputed.
    QRectF frameInches() const
    {
        const double k = ScanSettings::previewResolution * scan->previewImageScale();
        const QRectF r = scan->previewRect();
        return QRectF(r.x() / k, r.y() / k, r.width() / k, r.height() / k);
    }

private Q_SLOTS:
    // libvips returns 0 from VIPS_INIT on success.
    void initTestCase() { QVERIFY(VIPS_INIT("test_preview_pane") == 0); }

    // An 800 × 600 pixel preview in a 400 × 300 pane: scale 0.5, frame (10, 20, 100, 50).
    void init()
    {
        manager = std::make_unique<ScanManager>();
        scan = std::make_unique<ScanSettings>();
        image = std::make_unique<ImageSettings>();
        crop = std::make_unique<ScanFrameCrop>();
        host = std::make_unique<QWidget>();
        host->setPalette(QPalette(QColor::fromRgbF(0.19f, 0.19f, 0.21f)));
        host->setAutoFillBackground(true);
        pane = new PreviewImageView(*manager, *scan, *image, *crop, host.get());
        // Ready shows the image face, which the gestures and grabs need.
        manager->setScanStatus(rawValue(VekScanStatus::ready));
        // 0.5 is the scale that place() will compute for 800 × 600 pixels in 400 × 300 points, so
        // the frame set next is not rescaled.
        scan->setPreviewImageScale(0.5);
        scan->setPreviewRect(QRectF(10, 20, 100, 50));
        pane->setPreviewImage(gradientPreview(800, 600));
        place(QSize(400, 300));
        host->show();
        QCoreApplication::processEvents();
    }
    void cleanup()
    {
        // The host goes first: it owns the pane, which holds references to the objects reset after
        // it.
        host.reset();
        crop.reset();
        image.reset();
        scan.reset();
        manager.reset();
    }

    void facesFollowTheStatusAndStopEndsTheScan()
    {
        // Each of these idle statuses shows the image face.
        for (VekScanStatus status : {VekScanStatus::ready, VekScanStatus::stopped, VekScanStatus::notConnected}) {
            manager->setScanStatus(rawValue(status));
            QCOMPARE(shownFace(), face());
        }
        auto* title = pane->findChild<QLabel*>(QStringLiteral("progressTitle"));
        auto* bar = pane->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        auto* percent = pane->findChild<QLabel*>(QStringLiteral("progressPercent"));
        auto* stop = pane->findChild<QPushButton*>(QStringLiteral("stopButton"));
        place(QSize(500, 300));
        // Set before the statuses below, so the reading card has a count to show.
        manager->setScanProgress(0.426);
        for (auto [status, text, name] : {std::tuple{VekScanStatus::starting, "Scanning...", "card-starting"},
                                          {VekScanStatus::reading, "Scanning...", "card-reading"},
                                          {VekScanStatus::processingImage, "Image Processing...", "card-processing"},
                                          {VekScanStatus::writingFile, "Writing Image File...", "card-writing"}}) {
            manager->setScanStatus(rawValue(status));
            QCOMPARE(shownFace()->objectName(), QStringLiteral("progressFace"));
            QCOMPARE(title->text(), QString::fromLatin1(text));
            const bool scanning = status == VekScanStatus::starting || status == VekScanStatus::reading;
            QCOMPARE(bar->isVisible() && stop->isVisible(), scanning);
            QCOMPARE(percent->isVisible(), status == VekScanStatus::reading);
            // A maximum of 0 while starting gives Qt's busy bar; reading counts in thousandths.
            if (scanning) QCOMPARE(bar->maximum(), status == VekScanStatus::reading ? 1000 : 0);
            QVERIFY(!saveSnapshot(host.get(), QString::fromLatin1(name)).isEmpty());
        }

        manager->setScanStatus(rawValue(VekScanStatus::reading));
        // The percentage is rounded: 0.426 gives 42.6, shown as 43%, while the bar holds
        // qRound(426) = 426. Likewise 0.999 shows 100%.
        for (auto [value, text] : {std::pair{0.426, "43%"}, {0.999, "100%"}, {0.0, "0%"}}) {
            manager->setScanProgress(value);
            QCOMPARE(percent->text(), QString::fromLatin1(text));
            QCOMPARE(bar->value(), qRound(value * 1000));
        }

        // No data for a while: the card says so, keeps the count current, and Stop stays.
        auto* noData = pane->findChild<QLabel*>(QStringLiteral("noDataNotice"));
        QVERIFY(!noData->isVisible());
        // A default-constructed time point, returned by the injected clock, so only the test
        // advances time.
        std::chrono::steady_clock::time_point now;
        manager->setClock([&] { return now; });
        QSignalSpy counted(manager.get(), &ScanManager::secondsWithoutDataChanged);
        for (const int seconds : {12, 13}) {
            // 12 s on the first pass, then 1 s more, so the notice should read 12 and then 13.
            now += seconds == 12 ? 12s : 1s;
            // Waits for the manager's own timer to notice the new time and emit.
            QVERIFY(counted.wait(10000));
            QVERIFY(noData->isVisible());
            QCOMPARE(noData->text(),
                     QStringLiteral("The scanner has not sent data for %1 s. Check that it is switched on "
                                    "and connected; Stop ends the scan.")
                         .arg(seconds));
        }
        QVERIFY(stop->isVisible() && stop->isEnabled());
        QVERIFY(!saveSnapshot(host.get(), QStringLiteral("card-no-data")).isEmpty());
        QTest::mouseClick(stop, Qt::LeftButton);
        // QTRY, because the stop need not land within the click.
        QTRY_COMPARE(manager->scanStatus(), rawValue(VekScanStatus::stopped));
        QCOMPARE(shownFace(), face());
        QVERIFY(!noData->isVisible());
    }

    void dragsMoveOrDrawTheFrame()
    {
        scan->setScanFrameType(VekScanFrameType::a4);
        QCoreApplication::processEvents();
        // Taken after processEvents, so the crop for the new frame type is already counted.
        const int computed = pane->processedCropCount();
        QVERIFY(computed >= 1);

        // Begun on the frame: moves it, keeps its type, and computes no crop until the end.
        drag(QPointF(50, 40), QPointF(80, 80), Qt::LeftButton, [&] {
            // The offset is the last point minus the press, (80, 80) − (50, 40).
            QCOMPARE(pane->gestures().dragOffset(), QPointF(30, 40));
            QCOMPARE(pane->processedCropCount(), computed);
        });
        // The press at (50, 40) lay inside the frame (10..110, 20..70), so the frame moved by the
        // offset instead of a new one being drawn.
        QCOMPARE(scan->previewRect(), QRectF(40, 60, 100, 50));
        QCOMPARE(scan->scanFrameType(), VekScanFrameType::a4);
        QCOMPARE(pane->processedCropCount(), computed + 1);

        // Begun elsewhere: draws a new frame, live.
        drag(QPointF(200, 150), QPointF(300, 250), Qt::LeftButton, [&] {
            // Drawn from the press to the current point: (200, 150) to (300, 250). No crop is
            // computed until the release.
            QCOMPARE(scan->previewRect(), QRectF(200, 150, 100, 100));
            QCOMPARE(pane->processedCropCount(), computed + 1);
            QVERIFY(!saveSnapshot(host.get(), QStringLiteral("face-drawing")).isEmpty());
        });
        QCOMPARE(scan->scanFrameType(), VekScanFrameType::customized);
        QCOMPARE(pane->processedCropCount(), computed + 2);
        QCOMPARE(crop->image()->height(), 100);

        // Nine points, or the right button: nothing.
        drag(QPointF(20, 20), QPointF(29, 20));
        drag(QPointF(20, 20), QPointF(120, 120), Qt::RightButton);
        QCOMPARE(scan->previewRect(), QRectF(200, 150, 100, 100));

        // A scan that begins mid-drag hides the face: the drag ends there, as a release would end it.
        mouse(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, QPointF(120, 100), Qt::NoButton, Qt::LeftButton);
        QVERIFY(pane->gestures().isDrag());
        manager->setScanStatus(rawValue(VekScanStatus::starting));
        QVERIFY(!pane->gestures().isDrag());
        // The frame drawn so far, (20, 20) to (120, 100), is kept as it would be on a release.
        QCOMPARE(scan->previewRect(), QRectF(20, 20, 100, 80));

        pane->setPreviewImage(std::nullopt);
        // Without a preview there is no crop.
        QVERIFY(!crop->image());
    }

    void processedCropFollowsTheSettingsInsideTheFrameOnly()
    {
        scan->setPreviewRect(QRectF(120, 60, 200, 150));
        // Lets the crop for the new frame be computed before the count is read.
        QCoreApplication::processEvents();
        const int computed = pane->processedCropCount();
        const QImage before = face()->grab().toImage();
        face()->repaint();
        scan->setResolution(600); // settings the processing does not read
        image->setBrightness(0.5);
        QCoreApplication::processEvents();
        QCOMPARE(pane->processedCropCount(), computed);

        image->setExposure(1.0);
        QCoreApplication::processEvents();
        QCOMPARE(pane->processedCropCount(), computed + 1);
        // The dashes march between the grabs: their band around the frame may differ too.
        const QRect frame = scan->previewRect().toAlignedRect();
        // Most of the frame must change: more than half of its 200 × 150 points, plus a 3-point
        // band for the dashes.
        QVERIFY(differOnlyInside(before, face()->grab().toImage(), frame.adjusted(-3, -3, 3, 3),
                                 frame.width() * frame.height() / 2));
        QVERIFY(!saveSnapshot(host.get(), QStringLiteral("face-processed-crop")).isEmpty());
    }

    void scaleStaysInStepWithTheDrawnPreview()
    {
        host->hide();
        scan->setPreviewImageScale(0.5);
        scan->setPreviewRect(QRectF(10, 20, 100, 50));
        // The pane is 800 × 600 and the preview 1275 × 1650: the height limits, since 600/1650 =
        // 4/11 is less than 800/1275. The frame, set at 0.5, is scaled by (4/11)/0.5 = 8/11, so x
        // 10 becomes 80/11.
        pane->setPreviewImage(gradientPreview(1275, 1650));
        place(QSize(800, 600));
        host->show();
        QCoreApplication::processEvents();
        QCOMPARE(scan->previewImageScale(), 600.0 / 1650);
        QVERIFY(near(scan->previewRect(), QRectF(80.0 / 11, 160.0 / 11, 800.0 / 11, 400.0 / 11)));

        // A film preview of another shape, then another pane size: the frame stays on the document.
        const QRectF inches = frameInches();
        // 225 × 1350 is also height-limited, at 600/1350; at 800 × 300 it becomes 300/1350.
        pane->setPreviewImage(gradientPreview(225, 1350));
        QCOMPARE(scan->previewImageScale(), 600.0 / 1350);
        QVERIFY(near(frameInches(), inches));
        pane->resize(800, 300);
        QCOMPARE(scan->previewImageScale(), 300.0 / 1350);
        QVERIFY(near(frameInches(), inches));

        // A pane without area changes nothing, nor does getting the old size back.
        const QRectF frame = scan->previewRect();
        // The frame would collapse at a scale of zero. That this does not happen shows an empty
        // pane is ignored.
        pane->resize(0, 0);
        pane->resize(800, 300);
        QCoreApplication::processEvents();
        QCOMPARE(scan->previewImageScale(), 300.0 / 1350);
        QCOMPARE(scan->previewRect(), frame);

        // A settings load sets a scale and a frame in its units: brought back to the drawn scale.
        scan->setPreviewImageScale(0.5);
        scan->setPreviewRect(QRectF(10, 20, 100, 50));
        QCoreApplication::processEvents();
        QCOMPARE(scan->previewImageScale(), 300.0 / 1350);
        QVERIFY(near(frameInches(), QRectF(10.0 / 75, 20.0 / 75, 100.0 / 75, 50.0 / 75)));
    }

    // A frame over the whole of a letter-size preview in a pane of about 570 × 780 points.
    void timesTheProcessedCropOfAFullPaneFrame()
    {
        pane->setPreviewImage(gradientPreview(1275, 1755));
        place(QSize(570, 780));
        // The frame covers the whole preview at the scale the pane chose. For 570 × 780, that is
        // min(570/1275, 780/1755), the height's.
        scan->setPreviewRect(QRectF(QPointF(), QSizeF(1275, 1755) * scan->previewImageScale()));
        QCoreApplication::processEvents();
        const int computed = pane->processedCropCount();
        QElapsedTimer timer;
        timer.start();
        for (int i = 1; i <= 10; i++) {
            // Each pass sets a different exposure, so each computes one crop; the count checked
            // below grows by 10.
            image->setExposure(0.1 * i);
            QCoreApplication::processEvents();
            // Paints synchronously, so the timing includes the drawing.
            face()->repaint();
        }
        qInfo("processing and painting the crop of a %d x %d frame: %.1f ms each",
              scan->previewRect().toAlignedRect().width(), scan->previewRect().toAlignedRect().height(),
              timer.nsecsElapsed() / 1e7);
        QCOMPARE(pane->processedCropCount(), computed + 10);
    }
};

LF_GUI_TEST_MAIN(PreviewPaneTest)
#include "test_preview_pane.moc"
