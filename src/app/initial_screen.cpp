#include "app/initial_screen.h"

#include "app/busy_indicator.h"
#include "app/format.h"
#include "app/launcher_image.h"
#include "app/message_bar.h"
#include "app/navigator.h"
#include "app/route_names.h"
#include "app/screen_state.h"
#include "app/transfer_rate.h"
#include "core/log.h"
#include "style/widgets.h"
#include "update/pending_swap.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace brimvale::app {

// The screen's mutable fields and the widgets built from them.
class InitialScreen::State final : public ScreenState {
public:
    State(InitialScreen* screen, StartupServices services);

    QCoro::Task<> startLauncher();
    void rebuild() override;

    // Fields.
    std::optional<QString> status;
    std::optional<update::UpdateProgress> progress;
    TransferRate rate;
    QElapsedTimer clock;
    bool applyingUpdate = false;

    QLabel* statusLabel;
    QStackedWidget* progressArea;
    QWidget* busyPage;
    // The bar and the applying pages are made when first shown: most starts
    // show neither, and the first frame need not wait for them.
    QWidget* barPage = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* percentLabel = nullptr;
    QLabel* bytesLabel = nullptr;
    QLabel* rateLabel = nullptr;
    QWidget* applyingPage = nullptr;
    QLabel* applyingLabel = nullptr;

private:
    void showBarPage();
    void showApplyingPage();

    InitialScreen* m_screen;
    StartupServices m_services;
};

namespace {
QLabel* centredLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

InitialScreen::State::State(InitialScreen* screen, StartupServices services)
    : m_screen(screen), m_services(std::move(services))
{
    QVBoxLayout* layout = style::middleColumn(screen);
    QWidget* column = layout->parentWidget();

    auto* image = new QLabel(column);
    // The highest scale of any display: sharp there, and drawn down smoothly
    // where a display's scale is lower. The screen is not on one yet.
    image->setPixmap(launcherImage(QSize(style::formColumnWidth, 72), qApp->devicePixelRatio()));
    image->setAlignment(Qt::AlignCenter);
    image->setAccessibleName(QString::fromUtf8("Brimvale"));
    layout->addWidget(image);

    statusLabel = centredLabel(column);
    layout->addWidget(statusLabel);

    progressArea = new QStackedWidget(column);
    busyPage = new QWidget(progressArea);
    auto* busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addWidget(new BusyIndicator(busyPage), 0, Qt::AlignHCenter | Qt::AlignTop);
    progressArea->addWidget(busyPage);
    progressArea->setFixedHeight(132);
    layout->addWidget(progressArea);
    rebuild();
}

void InitialScreen::State::showBarPage()
{
    if (!barPage) {
        barPage = new QWidget(progressArea);
        auto* barLayout = new QVBoxLayout(barPage);
        bar = new QProgressBar(barPage);
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        bar->setAccessibleName(QString::fromUtf8("Ход загрузки"));
        percentLabel = centredLabel(barPage);
        bytesLabel = centredLabel(barPage);
        rateLabel = centredLabel(barPage);
        barLayout->addWidget(bar);
        barLayout->addWidget(percentLabel);
        barLayout->addWidget(bytesLabel);
        barLayout->addWidget(rateLabel);
        barLayout->addStretch();
        progressArea->addWidget(barPage);
    }
    progressArea->setCurrentWidget(barPage);
}

void InitialScreen::State::showApplyingPage()
{
    if (!applyingPage) {
        applyingPage = new QWidget(progressArea);
        auto* applyingLayout = new QVBoxLayout(applyingPage);
        applyingLayout->addWidget(new BusyIndicator(applyingPage), 0, Qt::AlignHCenter);
        applyingLabel = centredLabel(applyingPage);
        applyingLabel->setText(QString::fromUtf8("Применяем обновление..."));
        applyingLabel->setAccessibleName(applyingLabel->text());
        applyingLayout->addWidget(applyingLabel);
        applyingLayout->addStretch();
        progressArea->addWidget(applyingPage);
    }
    progressArea->setCurrentWidget(applyingPage);
}

void InitialScreen::State::rebuild()
{
    const QString text = status.value_or(QString::fromUtf8("Загрузка…"));
    statusLabel->setText(text);
    statusLabel->setAccessibleName(text);
    if (applyingUpdate) {
        showApplyingPage();
    } else if (progress && progress->barTotal() > 0) {
        showBarPage();
        // Once the last byte is in, the package is checked and unpacked:
        // a bar resting at 100 % would look frozen, so it turns busy.
        if (progress->received >= progress->barTotal()) {
            bar->setRange(0, 0);
        } else {
            const double fraction = double(progress->received) / double(progress->barTotal());
            bar->setRange(0, 1000);
            bar->setValue(int(qBound(0.0, fraction, 1.0) * 1000));
        }
        percentLabel->setText(formatPercent(progress->received, progress->barTotal()));
        bytesLabel->setText(formatBytes(progress->received) + QString::fromUtf8(" / ") +
                            formatBytes(progress->barTotal()));
        rateLabel->setText(rate.text().value_or(QString()));
        percentLabel->setAccessibleName(percentLabel->text());
        bytesLabel->setAccessibleName(bytesLabel->text());
        rateLabel->setAccessibleName(rateLabel->text());
    } else {
        progressArea->setCurrentWidget(busyPage);
    }
}

QCoro::Task<> InitialScreen::State::startLauncher()
{
    // The screen may be removed during any wait; after each one, only the
    // guard is touched until it proves the screen (and this state) alive.
    QPointer<InitialScreen> self = m_screen;
    const auto mounted = [&self] { return self && self->isMounted(); };

    const auto onStatus = [self](const QString& text) {
        logLine(QString::fromUtf8("Update: ") + text);
        // A release put back is the one piece of update news the player sees.
        if (MessageBar* bar = self && update::isRolledBackText(text) ? MessageBar::of(self) : nullptr)
            bar->enqueue(text);
    };
    const auto onProgress = [self, this](const update::UpdateProgress& report) {
        if (!self)
            return;
        if (!clock.isValid())
            clock.start();
        rate.add(clock.elapsed(), report.received, report.barTotal());
        setState([&] { progress = report; });
    };
    bool updated = false;
    try {
        updated = co_await m_services.checkAndUpdate(onStatus, onProgress);
    } catch (const std::exception& e) {
        // A broken update check must not keep the player from playing.
        logLine(QString::fromUtf8("🔴 Ошибка проверки обновлений: ") + QString::fromUtf8(e.what()));
    }
    if (!mounted())
        co_return;
    if (updated) {
        setState([&] { applyingUpdate = true; });
        m_services.finishAfterUpdate(m_screen);
        co_return;
    }
    setState([&] {
        status = QString::fromUtf8("Проверяем сессию…");
        progress.reset();
    });

    std::optional<QString> token = m_services.preferenceToken();
    if (!token) {
        try {
            token = co_await m_services.storedSessionToken();
        } catch (const std::exception& e) {
            reportUnhandled(QString::fromUtf8("session check"), QString::fromUtf8(e.what()));
        }
    }
    if (!mounted())
        co_return;
    if (!token) {
        self->navigator()->replace(routes::login());
        co_return;
    }
    const bool valid = co_await m_services.validateToken(*token);
    if (!mounted())
        co_return;
    self->navigator()->replace(valid ? routes::home() : routes::login());
}

InitialScreen::InitialScreen(StartupServices services, QWidget* parent)
    : Screen(QString(), parent), m_state(std::make_unique<State>(this, std::move(services)))
{
    // The first status is set before the first frame; the sequence itself
    // starts once the screen is on the navigation stack.
    m_state->status = QString::fromUtf8("Проверяем обновления…");
    m_state->rebuild();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The first frame comes before the update check, whose network and
            // TLS set-up would hold it back; a screen that is not shown starts
            // at once, one shown but never painted (minimised) after a moment.
            if (!isVisible())
                startOnce();
            else
                QTimer::singleShot(250, this, &InitialScreen::startOnce);
        },
        Qt::QueuedConnection);
}

InitialScreen::~InitialScreen() = default;

void InitialScreen::paintEvent(QPaintEvent* event)
{
    Screen::paintEvent(event);
    // Queued: the frame is flushed to the screen right after painting.
    if (!m_started)
        QMetaObject::invokeMethod(this, &InitialScreen::startOnce, Qt::QueuedConnection);
}

void InitialScreen::startOnce()
{
    if (m_started)
        return;
    m_started = true;
    fireAndForget(m_state->startLauncher(), QString::fromUtf8("start screen"));
}

QString InitialScreen::statusText() const
{
    return m_state->statusLabel->text();
}

QString InitialScreen::progressText() const
{
    const QWidget* page = m_state->progressArea->currentWidget();
    if (page && page == m_state->barPage)
        return m_state->percentLabel->text() + u'\n' + m_state->bytesLabel->text();
    if (page && page == m_state->applyingPage)
        return m_state->applyingLabel->text();
    return QString();
}

} // namespace brimvale::app
