// The self-update run: once per process, before the session check.
#pragma once

#include "update/manifest.h"
#include "update/update_progress.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace brimvale::update {

class UpdateService final {
public:
    UpdateService() = delete;

    // Reads the update record left by an installation and removes it when
    // it still holds the launcher's two-field form. Never fails, and done
    // when it returns: the record is settled before any window exists.
    static void initialize();

    // Called once the window's first frame is up and the start-up checks have
    // passed: a launcher that a swap installed confirms that it starts, so
    // the swap keeps it instead of putting the previous version back. Before
    // any network answer, so a slow service never fails a release. Never fails.
    static void confirmStart();

    // True only when an update has been installed and the swap script
    // started: the caller must end the process. False in every other case.
    // Throws when the executable's own version cannot be read.
    static QCoro::Task<bool> checkAndUpdate(StatusCallback onStatus, ProgressCallback onProgress);

    // Process-wide: an installation has begun and not failed.
    static bool isUpdating();

    // Holds the flag raised for its lifetime, as a running installation
    // would; for tests of the refusal.
    class UpdatingForTesting final {
    public:
        UpdatingForTesting();
        ~UpdatingForTesting();
        Q_DISABLE_COPY_MOVE(UpdatingForTesting)

    private:
        bool m_before;
    };

    // The pieces below are internal steps, public so tests can drive them.
    static QCoro::Task<std::optional<Manifest>> _fetchManifest();
    static bool _isNewer(const QString& serverVersion, const QString& localVersion);
    // The running executable's version without "+build", read once per process.
    static QString _localVersion();
    // Streams the package at `url` (https only) into `path`; see package_download.h.
    static QCoro::Task<bool> _download(QString url, QString path, StatusCallback onStatus,
                                       ProgressCallback onProgress);

private:
    static bool _isUpdating;
};

} // namespace brimvale::update
