#include "screens/exe_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <qcoro/qcorosignal.h>

namespace brimvale::screens {
namespace {

QFileDialog* makeDialog()
{
    auto* dialog = new QFileDialog(nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Files (*.exe)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::NonModal);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> pickExeFile()
{
    const QString workingDirectory = QDir::currentPath();
    QFileDialog* dialog = makeDialog();
    dialog->show();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    const QStringList files = dialog->selectedFiles();
    // Later: the dialog may still be finishing its close.
    dialog->deleteLater();
    // Some platform dialogs move the process into the folder they showed.
    if (QDir::currentPath() != workingDirectory)
        QDir::setCurrent(workingDirectory);
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    co_return QDir::toNativeSeparators(files.first());
}

} // namespace brimvale::screens
