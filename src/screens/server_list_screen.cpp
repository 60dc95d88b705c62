/*
 * Shows a busy indicator until one fetch of the servers ends, then a list page with the rows or an
 * error line. The screen owns its State, whose constructor builds the widgets and whose
 * fetchServers() runs as a coroutine nobody waits for. Results go into the fields inside
 * setState(), and rebuild() alone copies those fields to the model, the error line and the page
 * stack. The widgets are Qt children of the screen, so State only points at them.
 */
#include "screens/server_list_screen.h"

#include "account/server_list.h"
#include "app/busy_indicator.h"
#include "app/screen_state.h"
#include "core/log.h"
#include "screens/form_parts.h"
#include "screens/server_list_model.h"
#include "screens/server_row_delegate.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brimvale::screens {

class ServerListScreen::State final : public app::ScreenState {
public:
    explicit State(ServerListScreen* screen);

    QCoro::Task<> fetchServers();

private:
    void rebuild() override;

    // The values are indexes into m_pages and follow the order in which the constructor adds the
    // pages: the indicator is 0, the list is 1.
    enum Page { Loading, List };

    ServerListScreen* m_screen;
    QJsonArray m_servers;
    bool m_isLoading = true;
    // Said on the screen as well as in the log: an empty area alone would
    // read as "no servers".
    QString m_failure;
    QStackedWidget* m_pages;
    QLabel* m_failureLine;
    ServerListModel* m_model;
};

ServerListScreen::State::State(ServerListScreen* screen)
    : m_screen(screen), m_pages(new QStackedWidget(screen)), m_model(new ServerListModel(screen))
{
    auto* loading = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new app::BusyIndicator(loading), 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto* listPage = new QWidget(m_pages);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_failureLine = form::errorLine(listPage);
    m_failureLine->setAlignment(Qt::AlignCenter);
    m_failureLine->setContentsMargins(16, 16, 16, 0);
    listLayout->addWidget(m_failureLine);
    auto* list = new QListView(listPage);
    list->setAccessibleName(QString::fromUtf8("Список серверов"));
    list->setModel(m_model);
    list->setItemDelegate(new ServerRowDelegate(list));
    // Rows react to the pointer but carry no action.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    // Holds because the delegate's size hint depends on the font alone; rows of differing heights
    // would need this off.
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listLayout->addWidget(list);
    m_pages->addWidget(listPage);

    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // Comes last, since it uses m_failureLine and both pages, which have to exist by then.
    rebuild();
}

void ServerListScreen::State::rebuild()
{
    m_model->setServers(m_servers);
    form::showError(m_failureLine, m_failure);
    m_pages->setCurrentIndex(m_isLoading ? Loading : List);
}

QCoro::Task<> ServerListScreen::State::fetchServers()
{
    // The screen may be destroyed during the wait and takes this State with it, so self, kept in
    // the coroutine's own frame, is tested before any member is touched.
    QPointer<ServerListScreen> self = m_screen;
    QString failure;
    try {
        auto request = account::fetchServerList();
        std::optional<QJsonArray> servers = co_await std::move(request);
        if (!self || !self->isMounted())
            co_return;
        // Any other status leaves the indicator turning, silently.
        if (!servers)
            co_return;
        setState([&] {
            m_servers = std::move(*servers);
            m_isLoading = false;
        });
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || !self->isMounted())
        co_return;
    logLine(QString::fromUtf8("Ошибка при получении серверов: ") + failure);
    // m_servers is still empty here, so the list page shows the error line above no rows.
    setState([&] {
        m_isLoading = false;
        m_failure = QString::fromUtf8("Ошибка при получении серверов");
    });
}

ServerListScreen::ServerListScreen(QWidget* parent)
    : app::Screen(QString::fromUtf8("Список серверов"), parent), m_state(std::make_unique<State>(this))
{
    fireAndForget(m_state->fetchServers(), QString::fromUtf8("server list"));
}

// Defined here, where State is complete, as unique_ptr needs the full type to delete it.
ServerListScreen::~ServerListScreen() = default;

} // namespace brimvale::screens
